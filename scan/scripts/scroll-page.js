// Scrolls the page itself to its end, as a person does to see whether more notes come there; the answer is the
// page's height then. What the page does next (a fetch of more notes) is waited for as any of its work: the scroll
// counts as a stir of the page, so the next look does not find it quiet before that work has begun.
(function () {
  var page = document.scrollingElement || document.documentElement;
  page.scrollTop = page.scrollHeight;
  if (typeof window.__tarvelStir === "function") window.__tarvelStir();
  return page.scrollHeight;
})
