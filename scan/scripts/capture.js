// The capture: the history's mark-up as a person sees it, percent-encoded (composed, composed.js). A page without
// the history throws, and the answer is null.
(function (historyId) {
  var h = document.getElementById(historyId);
  if (h === null) throw new Error("no history");
  return composed(h, false);
})
