// The capture: the history's mark-up, percent-encoded by the browser's own encoder so the answer is plain
// ASCII. A page without the history throws, and the answer is null.
(function (historyId) {
  return encodeURI(document.getElementById(historyId).innerHTML);
})
