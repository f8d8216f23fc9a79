// The capture: the history's mark-up, percent-encoded by the browser's own encoder so the answer is plain
// ASCII. A half of a character pair on its own (which the encoder refuses) becomes the replacement character.
// A page without the history throws, and the answer is null.
// The mark-up is the history as a person sees it: what a component draws in its open shadow tree is put in the
// component's place, with the content the page slots into it where its slots are; a <template>'s content is never
// part of a page and is left out. A history with neither is its own mark-up as it stands.
(function (historyId) {
  var h = document.getElementById(historyId);
  var composed = h.shadowRoot || Array.prototype.some.call(h.querySelectorAll("*"), function (e) {
    return e.shadowRoot || e.localName === "template";
  });
  function composeInto(parent, node) {
    if (node.nodeType === 1 && node.localName === "slot") {
      var assigned = node.assignedNodes({ flatten: true });
      var shown = assigned.length ? assigned : Array.prototype.slice.call(node.childNodes);
      shown.forEach(function (n) { composeInto(parent, n); });
      return;
    }
    if (node.nodeType === 1 && node.localName === "template") return;
    var copy = node.cloneNode(false);
    var from = node.nodeType === 1 && node.shadowRoot ? node.shadowRoot : node;
    for (var c = from.firstChild; c; c = c.nextSibling) composeInto(copy, c);
    parent.appendChild(copy);
  }
  var markup = h.innerHTML;
  if (composed) {
    var top = h.cloneNode(false);
    for (var c = (h.shadowRoot || h).firstChild; c; c = c.nextSibling) composeInto(top, c);
    markup = top.innerHTML;
  }
  return encodeURI(markup.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(^|[^\uD800-\uDBFF])[\uDC00-\uDFFF]/g,
    function (m, before) { return (before || "") + "\uFFFD"; }));
})
