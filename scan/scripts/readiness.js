// Ready mode: runs in every page of the scan view and in its frames as their document is created, before any
// script of theirs. Counts as work still to do the page's own requests until their body has come, script
// elements and frames until they have loaded, timers due within shortTimer (the settle delay) until they have
// fired, animation-frame and idle callbacks until they have run, workers, event streams and sockets until they
// have said something and then while they keep talking, and running CSS transitions and animations; each step
// of a message loop marks the page busy for the quiet time. It watches the history element for any change.
// Times are the page's own clock, so no poll interval blurs them. look.js reads the counts through
// __tarvelReadiness. What none of this sees (a module being fetched by import(), a loop on another thread that
// never talks to the page) the scan's own check of sampled pages catches.
(function (historyId, shortTimer, longTimer) {
 if (window.__tarvelWork) return;
 var start = performance.now(), inFlight = 0, lastRequest = -1, lastChange = -1;
 // Timers due later than the settle delay but within the history's time limit are not work the page waits
 // for, but a page with one is not yet known to stay empty.
 var waiting = 0;
 // A talker (a worker, an event stream, a socket) that has said nothing for this long is taken to be done.
 var talkQuietMs = 1000, talkers = [];
 function ownStir() { lastRequest = performance.now(); }
 function ownTalker() {
  var t = { open: true, heard: -1 };
  talkers.push(t);
  return t;
 }
 function ownWork() {
  inFlight++; lastRequest = performance.now();
  var done = false;
  return function () { if (!done) { done = true; inFlight = Math.max(0, inFlight - 1); lastRequest = performance.now(); } };
 }
 // A frame of the page counts its work with the page's own count, where it may reach it.
 var shared = null;
 try { if (window.top !== window && window.top.__tarvelWork) shared = window.top.__tarvelWork; } catch (e) {}
 var work = shared || ownWork;
 var stir = (shared && window.top.__tarvelStir) || ownStir;
 var talker = (shared && window.top.__tarvelTalker) || ownTalker;
 window.__tarvelWork = work;
 window.__tarvelStir = stir;
 window.__tarvelTalker = talker;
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
  if (delay > longTimer) return originalSetTimeout.apply(window, arguments);
  if (delay > shortTimer) {
   var laterRest = Array.prototype.slice.call(arguments, 2), laterId, over = false;
   function settle() { if (!over) { over = true; waiting = Math.max(0, waiting - 1); } }
   waiting++;
   laterId = originalSetTimeout.call(window, function () {
    delete pending[laterId];
    settle();
    if (typeof callback === "function") callback.apply(window, laterRest); else (0, eval)(String(callback));
   }, delay);
   pending[laterId] = settle;
   return laterId;
  }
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
 // Callbacks the browser runs at the next frame or when it is idle: work until they have run, so a chain of
 // them (an animation, an await loop over frames) keeps the page busy for as long as it goes on.
 function untilCalled(name, cancelName) {
  var original = window[name], originalCancel = window[cancelName], waiting = {};
  if (!original) return;
  window[name] = function (callback) {
   var done = work(), id, rest = Array.prototype.slice.call(arguments, 1);
   id = original.apply(window, [function () {
    delete waiting[id];
    try { return callback.apply(this, arguments); } finally { done(); }
   }].concat(rest));
   waiting[id] = done;
   return id;
  };
  if (originalCancel) {
   window[cancelName] = function (id) {
    var done = waiting[id];
    if (done) { delete waiting[id]; done(); }
    return originalCancel.apply(window, arguments);
   };
  }
 }
 untilCalled("requestAnimationFrame", "cancelAnimationFrame");
 untilCalled("requestIdleCallback", "cancelIdleCallback");
 // Message loops between ports and windows: each message marks the page busy.
 if (window.MessagePort) {
  var portPost = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function () { stir(); return portPost.apply(this, arguments); };
 }
 var windowPost = window.postMessage;
 window.postMessage = function () { stir(); return windowPost.apply(this, arguments); };
 // Workers, event streams and sockets: busy until they have said something, then while they keep talking.
 function talking(Original, name, closeName) {
  if (!Original) return;
  var Wrapped = function () {
   var made = new (Function.prototype.bind.apply(Original, [null].concat(Array.prototype.slice.call(arguments))))();
   var t = talker();
   made.addEventListener("message", function () { t.heard = performance.now(); stir(); });
   made.addEventListener("error", function () { t.open = false; stir(); });
   if (name !== "Worker") made.addEventListener("close", function () { t.open = false; stir(); });
   var close = made[closeName];
   made[closeName] = function () { t.open = false; return close.apply(made, arguments); };
   if (made.postMessage) {
    var post = made.postMessage;
    made.postMessage = function () { stir(); if (t.heard >= 0) t.heard = performance.now(); return post.apply(made, arguments); };
   }
   return made;
  };
  Wrapped.prototype = Original.prototype;
  Object.keys(Original).forEach(function (k) { try { Wrapped[k] = Original[k]; } catch (e) {} });
  try { Object.defineProperty(Wrapped, "name", { value: name }); } catch (e) {}
  window[name] = Wrapped;
 }
 talking(window.Worker, "Worker", "terminate");
 talking(window.EventSource, "EventSource", "close");
 talking(window.WebSocket, "WebSocket", "close");
 // Anything the page fetched that no wrapper saw (a module for import(), an image, a style sheet) marks the page
 // busy when it has come.
 try {
  new PerformanceObserver(function () { stir(); }).observe({ type: "resource", buffered: false });
 } catch (e) {}
 document.addEventListener("transitionend", stir, true);
 document.addEventListener("animationend", stir, true);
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
  var now = performance.now(), talkingNow = 0, animating = 0;
  for (var i = 0; i < talkers.length; i++) {
   var t = talkers[i];
   if (t.open && (t.heard < 0 || now - t.heard < talkQuietMs)) talkingNow++;
  }
  try {
   if (document.getAnimations)
    animating = document.getAnimations().filter(function (a) { return a.playState === "running"; }).length;
  } catch (e) {}
  return { inflight: inFlight + talkingNow + animating, waiting: waiting,
   sinceRequest: lastRequest < 0 ? now - start : now - lastRequest,
   sinceChange: lastChange < 0 ? now - start : now - lastChange };
 };
})
