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
  var shown = rules.shown;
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
    // A text field shows what it holds now.
    if (node.localName === "textarea" || (node.localName === "input" && /^(text|search|url|email|tel|number)$/.test(node.type)))
      return " " + node.value + " ";
    return rules.seenChildren(node).map(composedText).join("");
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
  var showsMoreWords = showsMore("words");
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
  // What the page says of notes it does not show ("Showing 10 of 42 notes", "3 most recent notes shown (9 in
  // total)"), or "": a short text that says so with two counts, the first the smaller.
  function holdsMore() {
    if (h === null || !document.body) return "";
    var all = document.body.querySelectorAll("*"), best = "";
    for (var i = 0; i < all.length; i++) {
      var e = all[i];
      if (e.children.length > 3 || e.textContent.length > 200) continue;
      var said = (e.innerText || "").replace(/\s+/g, " ").trim();
      if (said.length === 0 || said.length > 80 || (best && said.length >= best.length)) continue;
      if (!/\b(showing|shown|displaying|displayed|most recent|latest|first|last)\b/i.test(said)) continue;
      if (!/\b(of|out of|total|notes?|entries|entry|records?|items?)\b/i.test(said)) continue;
      var counts = said.match(/\d+/g);
      if (counts && counts.length >= 2 && parseInt(counts[counts.length - 2], 10) < parseInt(counts[counts.length - 1], 10))
        best = said; // the words themselves, not what is around them
    }
    return best;
  }
  var scroller = document.scrollingElement || document.documentElement;
  function boxes() {
    return rules.scrollBoxes(h);
  }
  function scrollsFurther() {
    return scroller.scrollHeight > window.innerHeight + 4 || boxes().length > 0;
  }
  function reach() {
    return boxes().reduce(function (sum, box) { return sum + box.scrollHeight; }, scroller.scrollHeight);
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
    return rules.virtualList(h) !== null;
  }
  // Where the page names whose it is: its title and main headings; the text a reader sees outside the history and
  // outside the parts that lead elsewhere (menus, side bars of recent patients); and the start of the history
  // itself (a copy the page keeps, or a worker's, may name its own patient there).
  function named() {
    var aside = "nav, aside, footer, [role=navigation], [role=complementary], [role=menu], [role=menubar]";
    var heading = document.title;
    var headings = document.querySelectorAll("h1");
    for (var i = 0; i < headings.length && i < 3; i++)
      if (!headings[i].closest(aside)) heading += "\n" + (headings[i].innerText || "");
    var outside = "";
    if (document.body) {
      var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, {
        acceptNode: function (t) {
          var e = t.parentElement;
          if (e === null || (h !== null && h.contains(e)) || e.closest(aside + ", script, style, template, noscript"))
            return NodeFilter.FILTER_REJECT;
          return NodeFilter.FILTER_ACCEPT;
        }
      });
      for (var t = walker.nextNode(); t !== null && outside.length < 6000; t = walker.nextNode()) {
        var e = t.parentElement;
        if (t.data.trim() !== "" && e.getClientRects().length > 0) outside += t.data + " ";
      }
    }
    return { heading: heading, page: outside, history: text.slice(0, 2000) };
  }
  // The history's other pages (a history split over pages, each a page of its own at another address): the links
  // of the page that lead to this patient's own pages, the one that says it leads on (rel=next, "Next", "Older",
  // an arrow), those numbered ("2", "Page 3") and one that shows all of the history there ("View all notes"); and
  // what the page says of the count ("Page 1 of 3"). A link that says the history goes on but leads anywhere else
  // is never followed: said as away, where it stands in the history or among numbered pages.
  function pagination() {
    var out = { next: "", numbered: {}, all: "", away: "", total: 0, said: "" };
    if (h === null || !document.body) return out;
    var here = location.href.split("#")[0];
    var own = (patientPath || "").toLowerCase();
    var links = document.body.querySelectorAll("a[href]");
    for (var i = 0; i < links.length; i++) {
      var a = links[i];
      var to = a.href.split("#")[0];
      if (to === here || !shown(a) || a.getAttribute("aria-disabled") === "true") continue;
      var path;
      try { path = new URL(to).pathname.toLowerCase(); } catch (x) { continue; } // an address that is no address
      var said = (a.innerText || "").replace(/\s+/g, " ").trim();
      var label = ((a.getAttribute("aria-label") || "") + " " + (a.getAttribute("title") || "")).trim();
      var rel = " " + (a.getAttribute("rel") || "").toLowerCase() + " ";
      var number = /^\d{1,4}$/.test(said) ? said : ((/\bpage\s+(\d{1,4})\b/i.exec(label + " " + said) || [])[1] || "");
      var next = rel.indexOf(" next ") >= 0 || (said.length <= 40 &&
        /^(next|older|earlier)\b|^more( notes| entries)?$|^[\u203a\u00bb\u2192>]+$|\bnext\s*(page|notes|entries)?\s*[\u203a\u00bb\u2192>]*$/i.test(said)) ||
        /\bnext\b/i.test(label);
      var all = !next && !number && said.length <= 60 && showsMoreWords.test(said);
      if (!next && !number && !all) continue;
      var ours = own === "" || path === own || path.indexOf(own + "/") === 0;
      if (!ours) {
        // Where the history goes on, not where the page leads elsewhere (the next patient, another list).
        if (!out.away && (h.contains(a) || (number && a.closest("nav, [role=navigation], [class*=pag]"))))
          out.away = (said || label) + ": " + to;
        continue;
      }
      if (next) {
        if (!out.next || rel.indexOf(" next ") >= 0) out.next = to;
      } else if (number) {
        if (!out.numbered[number]) out.numbered[number] = to;
      } else if (!out.all) {
        out.all = to;
      }
    }
    var count = /\bpage\s+(\d{1,4})\s*(?:of|\/)\s*(\d{1,4})\b/i.exec(document.body.innerText || "");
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
    named: safely(named, { heading: "", page: "", history: "" }),
    pages: safely(pagination, {}),
    // Answered by a service worker rather than by Tarvel itself.
    controlled: !!(navigator.serviceWorker && navigator.serviceWorker.controller),
    reveal: reveals.said,
    revealOnce: reveals.once,
    unknownControl: safely(unknownControl, ""),
    holdsMore: safely(holdsMore, ""),
    // The page, or a box of the history, scrolls further, and the page watches its scrolling (more notes may come
    // at its end); how far they all reach (scroll-page.js counts it alike).
    pageScrolls: !!window.__tarvelWatchesScroll && safely(scrollsFurther, false),
    pageHeight: safely(reach, 0),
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
