// Runs in every page of the scan views and in their frames as their document is created, before any script of
// theirs (and is put by the page into the frames it makes itself, which have no address). Counts as work still
// to do the page's own requests until their body has come, script elements, frames and images until they have
// loaded, timers due within shortTimer (the settle delay) until they have fired, animation-frame, idle and
// scheduled-task callbacks until they have run, workers, event streams and sockets while they talk, and CSS
// transitions and animations until their end event; each step of a message loop, and anything fetched that no
// wrapper saw, marks the page busy for the quiet time. Work open for longer than shortTimer (a long poll, an event
// stream, a live clock's interval) is told apart as old: it does not keep a page whose history holds still from
// being read. Timers due later, within longTimer (the time a history may stay empty), are counted apart: a page
// with one is not known to stay empty. It watches the history element for any change. Times are the page's own
// clock. look.js reads the counts through __tarvelReadiness.
(function (historyId, shortTimer, longTimer) {
 if (window.__tarvelWork) return;
 var start = performance.now(), lastRequest = -1, lastChange = -1, waiting = 0, talkers = [];
 var open = {}, nextWork = 0; // the work in flight, by number: when it began
 function ownStir() { lastRequest = performance.now(); }
 function ownTalker() {
  var t = { open: true, heard: -1, since: performance.now() };
  talkers.push(t);
  return t;
 }
 function ownWork() {
  var id = ++nextWork;
  open[id] = lastRequest = performance.now();
  var done = false;
  // Its end may bring what the history is filled with, whatever its age.
  return function () { if (!done) { done = true; delete open[id]; lastRequest = performance.now(); } };
 }
 function ownWait() {
  waiting++;
  var done = false;
  return function () { if (!done) { done = true; waiting = Math.max(0, waiting - 1); } };
 }
 // A frame of the page counts its work with the page's own count, where it may reach it.
 var top = null;
 try { if (window.top !== window && window.top.__tarvelWork) top = window.top; } catch (e) {}
 var work = top ? top.__tarvelWork : ownWork;
 var stir = top ? top.__tarvelStir : ownStir;
 var talker = top ? top.__tarvelTalker : ownTalker;
 var wait = top ? top.__tarvelWait : ownWait;

 function install(win) {
  // A page the scan visits is left without a question, whatever it would like to say first.
  var addListener = win.EventTarget.prototype.addEventListener;
  win.EventTarget.prototype.addEventListener = function (type) {
   if (this === win && String(type).toLowerCase() === "beforeunload") return undefined;
   if (String(type).toLowerCase() === "scroll") window.__tarvelWatchesScroll = true;
   return addListener.apply(this, arguments);
  };
  try {
   Object.defineProperty(win, "onbeforeunload", { configurable: true, get: function () { return null; },
    set: function () {} });
  } catch (e) {}
  // Nor does it start a service worker: one answering from its cache can show another patient's notes first.
  // (Workers the user's own Tarvel page started are the browser's to keep; the scan goes round them.)
  try {
   if (win.ServiceWorkerContainer) {
    win.ServiceWorkerContainer.prototype.register = function () {
     return Promise.reject(new win.DOMException("The scan starts no service workers.", "SecurityError"));
    };
   }
  } catch (e) {}
  // Whether the page watches its scrolling (an observer of its elements in view, a scroll listener or handler of
  // the page or of a box of it): more may come when it is scrolled to its end.
  [win, win.HTMLElement && win.HTMLElement.prototype, win.Document && win.Document.prototype].forEach(function (on) {
   try {
    var owner = on, kept = null;
    while (owner && !(kept = Object.getOwnPropertyDescriptor(owner, "onscroll"))) owner = Object.getPrototypeOf(owner);
    if (!kept || !kept.set) return;
    Object.defineProperty(on, "onscroll", { configurable: true, enumerable: kept.enumerable,
     get: function () { return kept.get.call(this); },
     set: function (v) { if (v) window.__tarvelWatchesScroll = true; kept.set.call(this, v); } });
   } catch (e) {}
  });
  try {
   var observe = win.IntersectionObserver && win.IntersectionObserver.prototype.observe;
   if (observe) {
    win.IntersectionObserver.prototype.observe = function () {
     window.__tarvelWatchesScroll = true;
     return observe.apply(this, arguments);
    };
   }
  } catch (e) {}
  win.__tarvelWork = work;
  win.__tarvelStir = stir;
  win.__tarvelTalker = talker;
  win.__tarvelWait = wait;
  var originalFetch = win.fetch;
  if (originalFetch) {
   win.fetch = function () {
    var done = work();
    try {
     var p = originalFetch.apply(this, arguments);
     p.then(function (r) { try { r.clone().arrayBuffer().then(done, done); } catch (e) { done(); } }, done);
     return p;
    } catch (e) { done(); throw e; }
   };
  }
  var send = win.XMLHttpRequest.prototype.send;
  win.XMLHttpRequest.prototype.send = function () {
   var done = work();
   this.addEventListener("loadend", done);
   try { return send.apply(this, arguments); } catch (e) { done(); throw e; }
  };
  var originalSetTimeout = win.setTimeout, originalClearTimeout = win.clearTimeout, pending = {};
  win.setTimeout = function (callback, ms) {
   var delay = Number(ms) || 0;
   if (delay > longTimer) return originalSetTimeout.apply(win, arguments);
   var done = delay > shortTimer ? wait() : work(), rest = Array.prototype.slice.call(arguments, 2), id;
   id = originalSetTimeout.call(win, function () {
    delete pending[id];
    try {
     if (typeof callback === "function") callback.apply(win, rest); else (0, win.eval)(String(callback));
    } finally { done(); }
   }, delay);
   pending[id] = done;
   return id;
  };
  // A short interval is work until it is cleared: one that never is leaves the page to the settle delay.
  var originalSetInterval = win.setInterval;
  win.setInterval = function (callback, ms) {
   var id = originalSetInterval.apply(win, arguments);
   if ((Number(ms) || 0) <= shortTimer) pending[id] = work();
   return id;
  };
  function cancelling(original) {
   return function (id) {
    var done = pending[id];
    if (done) { delete pending[id]; done(); }
    return original.apply(win, arguments);
   };
  }
  // Timers and intervals share their numbers: either call cancels either.
  win.clearTimeout = cancelling(originalClearTimeout);
  win.clearInterval = cancelling(win.clearInterval);
  // Callbacks the browser runs at the next frame, when it is idle or when a scheduled task's turn comes: work
  // until they have run, so a chain of them (an animation, an await loop over frames) keeps the page busy.
  function untilCalled(name, cancelName) {
   var original = win[name], originalCancel = win[cancelName], waitingFor = {};
   if (!original) return;
   win[name] = function (callback) {
    var done = work(), id, rest = Array.prototype.slice.call(arguments, 1);
    id = original.apply(win, [function () {
     delete waitingFor[id];
     try { return callback.apply(this, arguments); } finally { done(); }
    }].concat(rest));
    waitingFor[id] = done;
    return id;
   };
   if (originalCancel) {
    win[cancelName] = function (id) {
     var done = waitingFor[id];
     if (done) { delete waitingFor[id]; done(); }
     return originalCancel.apply(win, arguments);
    };
   }
  }
  untilCalled("requestAnimationFrame", "cancelAnimationFrame");
  untilCalled("requestIdleCallback", "cancelIdleCallback");
  if (win.scheduler && win.scheduler.postTask) {
   var postTask = win.scheduler.postTask.bind(win.scheduler);
   win.scheduler.postTask = function (callback) {
    var done = work(), rest = Array.prototype.slice.call(arguments, 1);
    var p = postTask.apply(null, [function () {
     try { return callback.apply(this, arguments); } finally { done(); }
    }].concat(rest));
    p.then(done, done);
    return p;
   };
  }
  // Message loops between ports and windows: each message marks the page busy.
  if (win.MessagePort) {
   var portPost = win.MessagePort.prototype.postMessage;
   win.MessagePort.prototype.postMessage = function () { stir(); return portPost.apply(this, arguments); };
  }
  var windowPost = win.postMessage;
  win.postMessage = function () { stir(); return windowPost.apply(win, arguments); };
  // Workers, event streams and sockets: busy until they have said something, then while they keep talking
  // (silent for less than the settle delay).
  function talking(name, closeName) {
   var Original = win[name];
   if (!Original) return;
   var Wrapped = function () {
    var made = new (Function.prototype.bind.apply(Original, [null].concat(Array.prototype.slice.call(arguments))))();
    var t = talker();
    // A stream talking for longer than the settle delay (news, a clock) is no step of the page's filling.
    made.addEventListener("message", function () {
     t.heard = performance.now();
     if (t.heard - t.since < shortTimer) stir();
    });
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
   win[name] = Wrapped;
  }
  talking("Worker", "terminate");
  talking("EventSource", "close");
  talking("WebSocket", "close");
  // An image is work from the moment it is given an address until it has loaded, in the page or not.
  var imageSource = Object.getOwnPropertyDescriptor(win.HTMLImageElement.prototype, "src");
  if (imageSource && imageSource.set) {
   Object.defineProperty(win.HTMLImageElement.prototype, "src", {
    configurable: true, enumerable: imageSource.enumerable,
    get: imageSource.get,
    set: function (value) {
     var done = work();
     this.addEventListener("load", done, { once: true });
     this.addEventListener("error", done, { once: true });
     imageSource.set.call(this, value);
     if (this.complete) done();
    }
   });
  }
  // Anything the page fetched that no wrapper saw (a module for import(), a style sheet) marks the page busy
  // when it has come.
  try {
   new win.PerformanceObserver(function () { stir(); }).observe({ type: "resource", buffered: false });
  } catch (e) {}
  // A frame the page makes itself (no address) is used at once, before any observer hears of it: the
  // counting goes into it the moment the page reaches for it.
  ["contentWindow", "contentDocument"].forEach(function (name) {
   var d = Object.getOwnPropertyDescriptor(win.HTMLIFrameElement.prototype, name);
   if (!d || !d.get) return;
   Object.defineProperty(win.HTMLIFrameElement.prototype, name, {
    configurable: true, enumerable: d.enumerable,
    get: function () {
     var value = d.get.call(this);
     try {
      var w = name === "contentWindow" ? value : value && value.defaultView;
      if (w && !w.__tarvelWork) install(w);
     } catch (e) {}
     return value;
    }
   });
  });
  // A CSS transition or animation is work from its start to its end event, which a page may fill the history
  // from: the end is only told a frame after the animation stops running.
  var animating = new WeakMap();
  function animationKey(e) { return e.type.indexOf("transition") === 0 ? "t:" + e.propertyName : "a:" + e.animationName; }
  function animationStarted(e) {
   var open = animating.get(e.target);
   if (!open) { open = {}; animating.set(e.target, open); }
   var k = animationKey(e);
   if (open[k]) open[k]();
   open[k] = work();
  }
  function animationEnded(e) {
   var open = animating.get(e.target), k = animationKey(e);
   if (open && open[k]) { var done = open[k]; delete open[k]; done(); } else stir();
  }
  win.document.addEventListener("transitionrun", animationStarted, true);
  win.document.addEventListener("animationstart", animationStarted, true);
  ["transitionend", "transitioncancel", "animationend", "animationcancel"].forEach(function (name) {
   win.document.addEventListener(name, animationEnded, true);
  });
  // The wrappers look like what they replace to a page that asks.
  [["setTimeout", 1], ["setInterval", 1], ["clearTimeout", 0], ["clearInterval", 0]].forEach(function (f) {
   try {
    Object.defineProperty(win[f[0]], "name", { value: f[0] });
    Object.defineProperty(win[f[0]], "length", { value: f[1] });
   } catch (e) {}
  });
 }

 install(window);
 if (top) return; // the history, and the answers about it, are the page's
 function watchLoads(node) {
  var loading = /^(SCRIPT|IFRAME|IMG)$/.test(node.tagName || "") ? [node]
   : (node.querySelectorAll ? node.querySelectorAll("script[src], iframe, img") : []);
  for (var i = 0; i < loading.length; i++) {
   var e = loading[i];
   var address = e.getAttribute("src");
   if (e.tagName === "IFRAME" && (!address || /^about:/i.test(address))) {
    // A frame without an address has loaded as it was put in, and no script was given to it: the page's
    // counting goes into it now.
    try { if (e.contentWindow && !e.contentWindow.__tarvelWork) install(e.contentWindow); } catch (x) {}
    continue;
   }
   // A script without an address runs at once; an image already there has nothing more to load.
   if (!address || (e.tagName === "IMG" && e.complete)) continue;
   var done = work();
   e.addEventListener("load", done);
   e.addEventListener("error", done);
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
  var now = performance.now(), inFlight = 0, young = 0;
  for (var id in open) {
   inFlight++;
   if (now - open[id] < shortTimer) young++;
  }
  for (var i = 0; i < talkers.length; i++) {
   var t = talkers[i];
   if (!t.open || (t.heard >= 0 && now - t.heard >= shortTimer)) continue;
   inFlight++;
   if (now - t.since < shortTimer) young++;
  }
  try {
   if (document.getAnimations) {
    var timeline = document.timeline ? document.timeline.currentTime : null;
    document.getAnimations().forEach(function (a) {
     if (a.playState !== "running") return;
     inFlight++;
     if (a.startTime === null || timeline === null || timeline - a.startTime < shortTimer) young++;
    });
   }
  } catch (e) {}
  return { inflight: inFlight, young: young, waiting: waiting,
   sinceRequest: lastRequest < 0 ? now - start : now - lastRequest,
   sinceChange: lastChange < 0 ? now - start : now - lastChange };
 };
})
