// The capture: the history's mark-up, percent-encoded by the browser's own encoder so the answer is plain
// ASCII. A half of a character pair on its own (which the encoder refuses) becomes the replacement character.
// A page without the history throws, and the answer is null.
(function (historyId) {
  var markup = document.getElementById(historyId).innerHTML;
  return encodeURI(markup.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(^|[^\uD800-\uDBFF])[\uDC00-\uDFFF]/g,
    function (m, before) { return (before || "") + "\uFFFD"; }));
})
