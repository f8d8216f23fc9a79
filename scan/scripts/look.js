// The look at the page: where the view is, what the history element holds, whether the page still loads,
// whether Tarvel asks for a password (a visible password field in the page, in a frame of it or in a part with
// a tree of its own), and what the readiness count (readiness.js) has seen.
// history is "missing", "empty" (nothing a reader would see: no text, nothing drawn), "busy" (a placeholder:
// marked busy, a progress bar or spinner with next to no text, or only a "Loading…"), "unreadable" (drawn in a
// closed tree of a component's, or only inside a frame) or "filled"; the text of open shadow trees counts. text is a fingerprint of the
// history's visible text, so that two looks can tell whether it changed (the readiness count sees any change).
// patientPath is the path of the patient's pages ("/patients/view/6518"): the history's other pages are there.
(function (historyId, patientPath) {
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
  // The first control in the history that only shows more of it (showsMore, controls.js), whether it opens a part
  // once, and the first control whose words and doing tell neither way.
  var controls = showsMore(h, false, true);
  function revealer() {
    for (var i = 0; i < controls.length; i++)
      if (!controls[i].unknown) return controls[i];
    return { said: "", once: false };
  }
  function unknownControl() {
    for (var i = 0; i < controls.length; i++)
      if (controls[i].unknown) return controls[i].said;
    return "";
  }
  // What the history or the part of the page around it says of notes it does not show ("Showing 10 of 42
  // notes"), or "".
  function holdsMore() {
    if (h === null) return "";
    var region = h.parentElement && h.parentElement !== document.body ? h.parentElement : h;
    var all = region.querySelectorAll("*"), best = "";
    for (var i = 0; i < all.length; i++) {
      var e = all[i];
      if (e.children.length > 3 || e.textContent.length > 200) continue;
      var said = (e.innerText || "").replace(/\s+/g, " ").trim();
      if (said.length === 0 || said.length > 80 || (best && said.length >= best.length)) continue;
      var m = /\b(?:showing|shown|displaying)\b\D{0,20}(\d+)(?:\s*[-\u2013]\s*(\d+))?\s*(?:of|\/|out of)\s*(\d+)/i.exec(said) ||
        /\b(\d+)(?:\s*[-\u2013]\s*(\d+))?\s*(?:of|\/)\s*(\d+)\s+(?:notes|entries|records|items)\b/i.exec(said);
      if (m && parseInt(m[2] || m[1], 10) < parseInt(m[3], 10)) best = said; // the words themselves, not around
    }
    return best;
  }
  var scroller = document.scrollingElement || document.documentElement;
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
  // The history's other pages (a history split over pages, each a page of its own at another address): the links
  // of the history and of the part of the page around it that lead to this patient's own pages, the one that says
  // it leads on (rel=next, "Next", "Older", an arrow) and those numbered ("2", "Page 3"); and what the page says
  // of the count ("Page 1 of 3"). A link to anywhere else is no page of the history, whatever it says.
  function pagination() {
    var out = { next: "", numbered: {}, total: 0, said: "" };
    if (h === null) return out;
    var region = h;
    for (var up = 0; up < 2 && region.parentElement && region.parentElement !== document.body &&
         region.parentElement !== document.documentElement; up++)
      region = region.parentElement;
    var here = location.href.split("#")[0];
    var own = (patientPath || "").toLowerCase();
    var links = region.querySelectorAll("a[href]");
    for (var i = 0; i < links.length; i++) {
      var a = links[i];
      var to = a.href.split("#")[0];
      if (to === here || !shown(a) || a.getAttribute("aria-disabled") === "true") continue;
      var path;
      try { path = new URL(to).pathname.toLowerCase(); } catch (x) { continue; } // an address that is no address
      if (own && path !== own && path.indexOf(own + "/") !== 0) continue;
      var said = (a.innerText || "").replace(/\s+/g, " ").trim();
      var label = ((a.getAttribute("aria-label") || "") + " " + (a.getAttribute("title") || "")).trim();
      var rel = " " + (a.getAttribute("rel") || "").toLowerCase() + " ";
      var number = /^\d{1,4}$/.test(said) ? said : ((/\bpage\s+(\d{1,4})\b/i.exec(label + " " + said) || [])[1] || "");
      if (rel.indexOf(" next ") >= 0 || /^(next|next page|older|older notes|[\u203a\u00bb\u2192>]+|next\s*[\u203a\u00bb\u2192>]+)$/i.test(said) ||
          /\bnext\b/i.test(label)) {
        if (!out.next) out.next = to;
      } else if (number) {
        if (!out.numbered[number]) out.numbered[number] = to;
      }
    }
    var count = /\bpage\s+(\d{1,4})\s*(?:of|\/)\s*(\d{1,4})\b/i.exec(region.innerText || "");
    if (count) {
      out.said = count[0];
      out.total = parseInt(count[2], 10);
    }
    return out;
  }
  // What a page's odd mark-up may break is left out, never the look itself.
  function safely(fact, otherwise) {
    try { return fact(); } catch (x) { return otherwise; }
  }
  var reveals = safely(revealer, { said: "", once: false });
  return {
    named: safely(named, { page: "", history: "" }),
    pages: safely(pagination, {}),
    // Answered by a service worker rather than by Tarvel itself.
    controlled: !!(navigator.serviceWorker && navigator.serviceWorker.controller),
    reveal: reveals.said,
    revealOnce: reveals.once,
    unknownControl: safely(unknownControl, ""),
    holdsMore: safely(holdsMore, ""),
    // The page itself scrolls further, and watches its scrolling (more notes may come at its end).
    pageScrolls: !!window.__tarvelWatchesScroll && scroller.scrollHeight > window.innerHeight + 4,
    pageHeight: scroller.scrollHeight,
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
