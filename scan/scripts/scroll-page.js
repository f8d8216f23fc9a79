// Scrolls the page itself, and every box of the history that scrolls, to its end, as a person does to see whether
// more notes come there; the answer is how far they all reach then. What the page does next (a fetch of more
// notes) is waited for as any of its work: the scroll counts as a stir of the page, so the next look does not find
// it quiet before that work has begun.
(function (historyId) {
  var reach = 0;
  function toEnd(box) {
    box.scrollTop = box.scrollHeight;
    reach += box.scrollHeight;
  }
  toEnd(document.scrollingElement || document.documentElement);
  rules.scrollBoxes(document.getElementById(historyId)).forEach(toEnd);
  if (typeof window.__tarvelStir === "function") window.__tarvelStir();
  return reach;
})
