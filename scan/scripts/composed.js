// The mark-up of node as a person sees it, percent-encoded by the browser's own encoder so the answer is plain
// ASCII (a half of a character pair on its own, which the encoder refuses, becomes the replacement character).
// What a component draws in its open shadow tree is put in the component's place, with the content the page slots
// into it where its slots are; a <template>'s content is never part of a page and is left out; a text field holds
// what it shows now. A node with none of these is its own mark-up as it stands. outer: the node itself, else its
// content. swap, when given, is {node, markup}: that node's content is taken as markup instead (the rows a scroll
// through a list has seen). plain: the mark-up as it is, not encoded (a row kept to be put in the list later).
// capture.js and scroll.js both store a history by this one rule.
(function (node, outer, swap, plain) {
  function encode(markup) {
    if (plain) return markup;
    return encodeURI(markup.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(^|[^\uD800-\uDBFF])[\uDC00-\uDFFF]/g,
      function (m, before) { return (before || "") + "\uFFFD"; }));
  }
  // A text field shows what it holds now, which the page may have put there after its mark-up said otherwise.
  function holdsOther(e) {
    return (e.localName === "textarea" || e.localName === "input") && e.value !== e.defaultValue;
  }
  var composed = node.shadowRoot || node.localName === "template" || holdsOther(node) ||
    Array.prototype.some.call(node.querySelectorAll("*"), function (e) {
      return e.shadowRoot || e.localName === "template" || holdsOther(e);
    });
  if (!composed && !swap) return encode(outer ? node.outerHTML : node.innerHTML);
  function composeInto(parent, n) {
    if (n.nodeType === 1 && n.localName === "slot") {
      rules.seenChildren(n).forEach(function (s) { composeInto(parent, s); });
      return;
    }
    if (n.nodeType === 1 && n.localName === "template") return;
    var copy = n.cloneNode(false);
    if (n.nodeType === 1 && holdsOther(n)) {
      if (n.localName === "textarea") copy.textContent = n.value;
      else copy.setAttribute("value", n.value);
      parent.appendChild(copy);
      return;
    }
    if (swap && n === swap.node) {
      copy.innerHTML = swap.markup;
    } else {
      rules.seenChildren(n).forEach(function (c) { composeInto(copy, c); });
    }
    parent.appendChild(copy);
  }
  var top = node.cloneNode(false);
  if (outer) {
    top = document.createElement("div");
    composeInto(top, node);
  } else {
    rules.seenChildren(node).forEach(function (c) { composeInto(top, c); });
  }
  return encode(top.innerHTML);
})
