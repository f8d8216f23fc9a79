// The look at the page: where the view is, what the history element holds, whether the page still loads,
// whether Tarvel asks for a password (a visible password field in the page, in a frame of it or in a part with
// a tree of its own), and what the readiness count (readiness.js) has seen.
// history is "missing", "empty" (nothing a reader would see: no text, nothing drawn), "busy" (a placeholder:
// marked busy, a progress bar or spinner with next to no text, or only a "Loading…"), "unreadable" (drawn in a
// closed tree of a component's, or only inside a frame) or "filled"; the text of open shadow trees counts. text is a fingerprint of the
// history's visible text, so that two looks can tell whether it changed (the readiness count sees any change).
(function (historyId) {
  var h = document.getElementById(historyId);
  function fingerprint(text) {
    var hash = 2166136261;
    for (var i = 0; i < text.length; i++) {
      hash ^= text.charCodeAt(i);
      hash = Math.imul(hash, 16777619) >>> 0;
    }
    return text.length + ":" + hash.toString(16);
  }
  function shown(e) {
    return e.type !== "hidden" && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden";
  }
  // A password field a user could type into, in the page, its same-origin frames and its open shadow trees.
  function asksPassword(root, depth) {
    var fields = root.querySelectorAll("input[type=password]");
    for (var i = 0; i < fields.length; i++)
      if (shown(fields[i])) return true;
    if (depth > 3) return false;
    var all = root.querySelectorAll("*");
    for (var k = 0; k < all.length; k++) {
      var e = all[k];
      if (e.shadowRoot && asksPassword(e.shadowRoot, depth + 1)) return true;
      if (e.tagName === "IFRAME" || e.tagName === "FRAME") {
        try {
          if (e.contentDocument && shown(e) && asksPassword(e.contentDocument, depth + 1)) return true;
        } catch (x) {}
      }
    }
    return false;
  }
  // The text a person reads: what components draw in their open shadow trees included, slotted content in its
  // slot, a <template>'s content and scripts left out.
  function composedText(node) {
    if (node.nodeType === 3) return node.data;
    if (node.nodeType !== 1 && node.nodeType !== 11) return "";
    if (node.localName === "template" || node.localName === "script" || node.localName === "style") return "";
    if (node.localName === "slot") {
      var assigned = node.assignedNodes({ flatten: true });
      if (assigned.length) return assigned.map(composedText).join("");
    }
    var from = node.shadowRoot || node, out = "";
    for (var c = from.firstChild; c; c = c.nextSibling) out += composedText(c);
    return out;
  }
  var text = h === null ? "" : composedText(h).replace(/\s+/g, " ").trim();
  function kind() {
    if (h === null) return "missing";
    if (h.closest("[aria-busy=true]")) return "busy";
    var drawing = h.querySelector("img, svg, canvas, video, picture, object, embed, iframe, frame, [class*=spin], [class*=load]");
    // A component with no tree the scan can open (a closed one, or one not drawn yet).
    var component = Array.prototype.some.call(h.querySelectorAll("*"), function (e) {
      return !e.shadowRoot && e.tagName.indexOf("-") > 0;
    });
    if (text === "") {
      if (component || (drawing && /^(IFRAME|FRAME|OBJECT|EMBED)$/.test(drawing.tagName))) return "unreadable";
      return drawing ? "busy" : "empty";
    }
    if (text.length < 40) {
      if (h.querySelector("[aria-busy=true], [role=progressbar], progress")) return "busy";
      if (/^(loading|please wait|fetching|retrieving)(\s*(\u2026|\.{1,3}))?$/i.test(text)) return "busy";
    }
    return "filled";
  }
  // The first control in the history that only shows more of it (showsMore, controls.js).
  function revealer() {
    var found = showsMore(h);
    return found.length ? found[0].said : "";
  }
  // What in a filled history says part of it has not come (the words a person reads, or ""): a control that shows
  // more which cannot be pressed while it fetches, a line that says more is loading, or an alert that some of it
  // could not be loaded. A note that merely starts with "Loading" (a loading dose) is no such line.
  function unfinished() {
    if (h === null) return "";
    var idle = showsMore(h, true).filter(function (c) { return c.idle; });
    if (idle.length) return idle[0].said;
    var all = h.querySelectorAll("*");
    for (var i = 0; i < all.length; i++) {
      var e = all[i];
      var said = (e.innerText || "").replace(/\s+/g, " ").trim();
      if (said.length === 0 || said.length > 80 || !shown(e)) continue;
      if (e.children.length === 0 &&
          /^loading( (more|older|earlier|previous|the rest|all)?\s*(notes|history|records|entries|items)?)?\s*(\u2026|\.{2,3})?$/i.test(said))
        return said;
      var alert = e.matches("[role=alert], [role=status], [aria-live]") || /error|alert|fail/i.test(e.getAttribute("class") || "");
      if (alert && /\b(could ?n[o']t|cannot|can't|failed to|unable to)\b.{0,30}\bload/i.test(said)) return said;
    }
    return "";
  }
  // A scroll area of the history whose rows are drawn only while in view (a virtualised list).
  function virtualList() {
    if (h === null) return false;
    var all = h.querySelectorAll("*");
    for (var i = 0; i < all.length; i++) {
      var box = all[i];
      if (box.scrollHeight <= box.clientHeight + 4) continue;
      var overflow = getComputedStyle(box).overflowY;
      if (overflow !== "auto" && overflow !== "scroll") continue;
      var holder = box;
      while (holder.children.length === 1 && holder.firstElementChild.children.length > 0) holder = holder.firstElementChild;
      var drawn = 0;
      for (var k = 0; k < holder.children.length; k++) drawn += holder.children[k].offsetHeight;
      if (box.scrollHeight > 1.2 * Math.max(drawn, 1)) return true;
    }
    return false;
  }
  // Where the page names whose it is: its title and the text a reader sees outside the history, and the start of
  // the history itself (a copy the page keeps, or a worker's, may name its own patient there).
  function named() {
    var all = document.body ? document.body.innerText || "" : "";
    var own = h === null ? "" : h.innerText || "";
    var at = own.length > 0 ? all.indexOf(own) : -1;
    var outside = at < 0 ? all : all.slice(0, at) + "\n" + all.slice(at + own.length);
    if (outside.length > 6000) outside = outside.slice(0, 3000) + "\n" + outside.slice(-3000);
    return { page: document.title + "\n" + outside, history: text.slice(0, 2000) };
  }
  return {
    named: named(),
    // Answered by a service worker rather than by Tarvel itself.
    controlled: !!(navigator.serviceWorker && navigator.serviceWorker.controller),
    reveal: revealer(),
    unfinished: unfinished(),
    scroller: virtualList(),
    href: location.href,
    history: kind(),
    loading: document.readyState === "loading",
    text: fingerprint(text),
    password: asksPassword(document, 0),
    ready: typeof window.__tarvelReadiness === "function" ? window.__tarvelReadiness() : null
  };
})
