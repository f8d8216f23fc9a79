// The controls in the history h that only show more of it, each as {control, said, once}, in the page's order:
// by what they say (their text, or an aria-label or title that says it shows more), or by what they do (a closed
// disclosure whose part of the page lies in the history, through aria-expanded and aria-controls; the summary of a
// closed <details>), and never one that could change the record or lead away. A control in a form is passed over
// unless its type says it is a plain button (a misspelt type is a submit), as is a link to another address, a
// control inside such a link, one that opens a menu, and one the user cannot see. once: it opens a part once,
// rather than fetching more each time. look.js names the first of them, reveal.js presses the first that says the
// same: both go by this one rule. With idleToo, the ones that cannot be pressed now (disabled, busy) are in the list
// as well, marked idle: a page that is still fetching what one of them asked for. With unknownToo, the controls of
// the history whose words tell neither way, and that do nothing the rule can tell, come as well, marked unknown:
// part of the notes may be behind them.
(function (h, idleToo, unknownToo) {
  var more = /\b(show|load|view|see|display|expand|read)\b.*\b(older|earlier|previous|more|all|full|rest)\b|^(more|older notes|earlier notes)$/i;
  if (h === "words") return more; // the words that say a control shows more, for look.js's links
  var found = [];
  if (h === null) return found;
  var shown = rules.shown;
  function leadsAway(a) {
    var to = a.getAttribute("href");
    if (to === null) return false;
    to = to.trim();
    // A place in the page ("#notes" of an element there) is no control either.
    if (/^#./.test(to)) return document.getElementById(decodeURIComponent(to.slice(1))) !== null;
    return !/^(#|javascript:)/i.test(to);
  }
  var never = /\b(delete|remove|discard|save|submit|send|sign|log ?out|cancel|archive|edit|new|add|create|print|e-?mail|book|pay|merge)\b/i;
  // Words of controls that are known to show nothing more of the notes.
  var other = /\b(less|fewer|hide|collapse|close|dismiss|cop(y|ies)|share|repl(y|ies)|sort\w*|filter\w*|search|help|top|back|menu|options?|actions?|settings?|download\w*|attach\w*|open|pin|flag\w*|star\w*)\b/i;
  var controls = h.querySelectorAll("button, a, summary, [role=button]");
  for (var i = 0; i < controls.length; i++) {
    var e = controls[i];
    var idle = e.disabled === true || e.getAttribute("aria-disabled") === "true" || e.getAttribute("aria-busy") === "true";
    if ((idle && !idleToo) || !shown(e)) continue;
    var text = (e.innerText || e.textContent || "").replace(/\s+/g, " ").trim();
    var label = ((e.getAttribute("aria-label") || "") + " " + (e.getAttribute("title") || "")).replace(/\s+/g, " ").trim();
    if (text.length > 60) continue; // a note, not a control
    if (never.test(text) || never.test(label)) continue;
    if (e.tagName === "INPUT" || e.hasAttribute("aria-haspopup")) continue;
    // A button of a form submits it, whatever its type says (a misspelt type is a submit): never pressed. One that
    // says it shows more is said, as part of the notes may be behind it.
    var inForm = e.closest("form") !== null || (e.form !== undefined && e.form !== null);
    if (inForm && e.tagName === "BUTTON" && e.type !== "button") {
      if (unknownToo && !idle && (more.test(text) || (!text && more.test(label))))
        found.push({ control: e, said: text || label, idle: false, unknown: true });
      continue;
    }
    var link = e.closest("a");
    if (link !== null && leadsAway(link)) continue;
    if (e.querySelector("a[href]") !== null) continue;
    var target = (e.getAttribute("aria-controls") || "").trim().split(/\s+/)[0];
    var part = target ? document.getElementById(target) : null;
    var disclosure = e.getAttribute("aria-expanded") === "false" && part !== null && (h.contains(part) || part.contains(h));
    var summary = e.localName === "summary" && e.parentElement !== null && e.parentElement.localName === "details" &&
      !e.parentElement.open;
    var said = text || label || (target ? "#" + target : "");
    if (more.test(text) || (!text && more.test(label)) || disclosure || summary) {
      found.push({ control: e, said: said, idle: idle, once: disclosure || summary });
      continue;
    }
    // Open already, or opening a part of the page outside the history: nothing more of the notes.
    if (e.getAttribute("aria-expanded") === "true" || (part !== null && !h.contains(part) && !part.contains(h))) continue;
    if (!unknownToo || idle || other.test(text + " " + label)) continue;
    found.push({ control: e, said: said || e.localName, idle: false, unknown: true });
  }
  return found;
})
