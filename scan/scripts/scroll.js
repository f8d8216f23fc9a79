// A step through the history's virtualised list (a scroll area whose rows are drawn only while in view), as a
// person scrolls it: each call notes the rows drawn now, told apart by where they stand in the scrolled content
// (each kept once, the first time seen), and scrolls on by most of a screen. At the end (or after maxSteps) it
// answers the history's mark-up with every row seen put into the list in order, as the capture takes it;
// until then {done: false, rows: N}. The page itself is only scrolled, never changed.
(function (historyId, maxSteps) {
  var h = document.getElementById(historyId);
  if (h === null) return null;
  var s = window.__tarvelScroll;
  if (!s || s.history !== h) {
    var box = rules.virtualList(h); // the one look.js found
    if (box === null) return { done: true, markup: null, rows: 0 };
    s = window.__tarvelScroll = { history: h, box: box, rows: {}, keys: [], steps: 0 };
    box.scrollTop = 0;
    return { done: false, rows: 0 };
  }
  var holder = rules.rowsOf(s.box);
  var top = s.box.getBoundingClientRect().top - s.box.scrollTop;
  for (var k = 0; k < holder.children.length; k++) {
    var row = holder.children[k];
    var at = Math.round(row.getBoundingClientRect().top - top);
    if (!(at in s.rows)) {
      s.rows[at] = composed(row, true, null, true);
      s.keys.push(at);
    }
  }
  var end = s.box.scrollTop + s.box.clientHeight >= s.box.scrollHeight - 2;
  if (!end && s.steps < maxSteps) {
    s.steps++;
    s.box.scrollTop = s.box.scrollTop + Math.max(20, Math.floor(s.box.clientHeight * 0.8));
    return { done: false, rows: s.keys.length };
  }
  // The history as stored (composed, composed.js): the list holds every row seen, in the order they stand.
  s.keys.sort(function (a, b) { return a - b; });
  var rows = s.keys.map(function (key) { return s.rows[key]; }).join("");
  delete window.__tarvelScroll;
  return { done: true, markup: composed(h, false, { node: holder, markup: rows }), rows: s.keys.length, whole: end };
})
