// The rules the scripts given to a page share, each written once: what a reader can see, which boxes of the
// history scroll further and which of them draw only the rows in view, and the children of a node as a person
// sees them (what a component draws in its open shadow tree, with the content the page slots into it). Every
// other script has them as rules.
(function () {
  var list = function (nodes) { return Array.prototype.slice.call(nodes); };
  // Drawn, and not made invisible: a reader could see it.
  function shown(e) {
    return e.type !== "hidden" && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden";
  }
  function scrolls(box) {
    var overflow = getComputedStyle(box).overflowY;
    return (overflow === "auto" || overflow === "scroll") && box.scrollHeight > box.clientHeight + 4;
  }
  // The history and the boxes in it that scroll further.
  function scrollBoxes(h) {
    return h === null ? [] : [h].concat(list(h.querySelectorAll("*"))).filter(scrolls);
  }
  // The element of a box that holds its rows: past wrappers of one child each.
  function rowsOf(box) {
    var holder = box;
    while (holder.children.length === 1 && holder.firstElementChild.children.length > 0) holder = holder.firstElementChild;
    return holder;
  }
  // The box of the history that draws only the rows in view (its content far taller than the rows it holds), or
  // null.
  function virtualList(h) {
    var boxes = scrollBoxes(h).filter(function (box) { return box !== h; });
    for (var i = 0; i < boxes.length; i++) {
      var drawn = 0, rows = rowsOf(boxes[i]).children;
      for (var k = 0; k < rows.length; k++) drawn += rows[k].offsetHeight;
      if (boxes[i].scrollHeight > 1.2 * Math.max(drawn, 1)) return boxes[i];
    }
    return null;
  }
  // The children of node as a person sees them: a slot's assigned content (else its own), a component's shadow
  // tree where it has an open one, else its own children.
  function seenChildren(node) {
    if (node.nodeType === 1 && node.localName === "slot") {
      var assigned = node.assignedNodes({ flatten: true });
      if (assigned.length) return assigned;
    }
    return list((node.nodeType === 1 && node.shadowRoot ? node.shadowRoot : node).childNodes);
  }
  return { shown: shown, scrollBoxes: scrollBoxes, rowsOf: rowsOf, virtualList: virtualList, seenChildren: seenChildren };
})
