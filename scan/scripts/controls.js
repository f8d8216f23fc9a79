// The controls in the history h that only show more of it, each as {control, said}, in the page's order: by what
// they say, and never one that could change the record or lead away. A control in a form is passed over whatever
// its type says (a browser submits a form for a misspelt type), as is a link to another address, a control inside
// such a link, and one the user cannot see. look.js names the first of them, reveal.js presses the first that says
// the same: both go by this one rule. With idleToo, the ones that cannot be pressed now (disabled, busy) are in
// the list as well, marked idle: a page that is still fetching what one of them asked for.
(function (h, idleToo) {
  var found = [];
  if (h === null) return found;
  function shown(e) {
    return e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden";
  }
  function leadsAway(a) {
    var to = a.getAttribute("href");
    return to !== null && !/^(#|javascript:)/i.test(to.trim());
  }
  var controls = h.querySelectorAll("button, a, summary, [role=button]");
  for (var i = 0; i < controls.length; i++) {
    var e = controls[i];
    var idle = e.disabled === true || e.getAttribute("aria-disabled") === "true" || e.getAttribute("aria-busy") === "true";
    if ((idle && !idleToo) || !shown(e)) continue;
    var said = (e.innerText || e.textContent || e.getAttribute("aria-label") || "").replace(/\s+/g, " ").trim();
    if (said.length === 0 || said.length > 60) continue;
    if (!/\b(show|load|view|see|display|expand|read)\b.*\b(older|earlier|previous|more|all|full|rest)\b|^(more|older notes|earlier notes)$/i.test(said))
      continue;
    if (/\b(delete|remove|discard|save|submit|send|sign|log ?out|cancel|archive|edit|new|add|create|print|e-?mail|book|pay|merge)\b/i.test(said))
      continue;
    if (e.closest("form") || (e.form !== undefined && e.form !== null)) continue;
    if (e.tagName === "INPUT") continue;
    var link = e.closest("a");
    if (link !== null && leadsAway(link)) continue;
    if (e.querySelector("a[href]") !== null) continue;
    found.push({ control: e, said: said, idle: idle });
  }
  return found;
})
