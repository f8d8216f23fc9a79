// Ready mode: runs in every page of the scan view and in its frames as their document is created, before any
// script of theirs. Counts as work still to do the page's own requests until their body has come, script
// elements and frames until they have loaded, and timers due within shortTimer (the settle delay) until they
// have fired (a history filled by a timer); and watches the history element for any change. Times are the
// page's own clock, so no poll interval blurs them. look.js reads the counts through __tarvelReadiness.
(function (historyId, shortTimer) {
 if (window.__tarvelWork) return;
 var start = performance.now(), inFlight = 0, lastRequest = -1, lastChange = -1;
 function ownWork() {
  inFlight++; lastRequest = performance.now();
  var done = false;
  return function () { if (!done) { done = true; inFlight = Math.max(0, inFlight - 1); lastRequest = performance.now(); } };
 }
 // A frame of the page counts its work with the page's own count, where it may reach it.
 var shared = null;
 try { if (window.top !== window && window.top.__tarvelWork) shared = window.top.__tarvelWork; } catch (e) {}
 var work = shared || ownWork;
 window.__tarvelWork = work;
 var originalFetch = window.fetch;
 if (originalFetch) {
  window.fetch = function () {
   var done = work();
   try {
    var p = originalFetch.apply(this, arguments);
    p.then(function (r) { try { r.clone().arrayBuffer().then(done, done); } catch (e) { done(); } }, done);
    return p;
   } catch (e) { done(); throw e; }
  };
 }
 var send = XMLHttpRequest.prototype.send;
 XMLHttpRequest.prototype.send = function () {
  var done = work();
  this.addEventListener("loadend", done);
  try { return send.apply(this, arguments); } catch (e) { done(); throw e; }
 };
 var originalSetTimeout = window.setTimeout, originalClearTimeout = window.clearTimeout, pending = {};
 window.setTimeout = function (callback, ms) {
  var delay = Number(ms) || 0;
  if (delay > shortTimer) return originalSetTimeout.apply(window, arguments);
  var done = work(), rest = Array.prototype.slice.call(arguments, 2), id;
  id = originalSetTimeout.call(window, function () {
   delete pending[id];
   try {
    if (typeof callback === "function") callback.apply(window, rest); else (0, eval)(String(callback));
   } finally { done(); }
  }, delay);
  pending[id] = done;
  return id;
 };
 // A short interval is work until it is cleared: one that never is leaves the page to the settle delay.
 var originalSetInterval = window.setInterval;
 window.setInterval = function (callback, ms) {
  var id = originalSetInterval.apply(window, arguments);
  if ((Number(ms) || 0) <= shortTimer) pending[id] = work();
  return id;
 };
 function cancelling(original) {
  return function (id) {
   var done = pending[id];
   if (done) { delete pending[id]; done(); }
   return original.apply(window, arguments);
  };
 }
 // Timers and intervals share their numbers: either call cancels either.
 window.clearTimeout = cancelling(originalClearTimeout);
 window.clearInterval = cancelling(window.clearInterval);
 // The wrappers look like what they replace to a page that asks.
 [["setTimeout", 1], ["setInterval", 1], ["clearTimeout", 0], ["clearInterval", 0]].forEach(function (f) {
  try {
   Object.defineProperty(window[f[0]], "name", { value: f[0] });
   Object.defineProperty(window[f[0]], "length", { value: f[1] });
  } catch (e) {}
 });
 if (shared) return; // the history, and the answers about it, are the page's
 function watchLoads(node) {
  var loading = node.tagName === "SCRIPT" || node.tagName === "IFRAME" ? [node]
   : (node.querySelectorAll ? node.querySelectorAll("script[src], iframe") : []);
  for (var i = 0; i < loading.length; i++) {
   // A script without an address runs at once; a frame without one has loaded as it was put in.
   var address = loading[i].getAttribute("src");
   if (!address || (loading[i].tagName === "IFRAME" && /^about:/i.test(address))) continue;
   var done = work();
   loading[i].addEventListener("load", done);
   loading[i].addEventListener("error", done);
  }
 }
 new MutationObserver(function (records) {
  var h = document.getElementById(historyId);
  for (var i = 0; i < records.length; i++) {
   var r = records[i];
   if (r.type === "childList") Array.prototype.forEach.call(r.addedNodes, watchLoads);
   var inside = h !== null && (r.target === h || h.contains(r.target));
   var moved = h !== null && Array.prototype.some.call(r.addedNodes, function (n) { return n === h || (n.contains && n.contains(h)); });
   if (inside || moved || (r.removedNodes.length > 0 && h === null)) lastChange = performance.now();
  }
 }).observe(document, { childList: true, subtree: true, characterData: true, attributes: true });
 window.__tarvelReadiness = function () {
  var now = performance.now();
  return { inflight: inFlight, sinceRequest: lastRequest < 0 ? now - start : now - lastRequest,
   sinceChange: lastChange < 0 ? now - start : now - lastChange };
 };
})
