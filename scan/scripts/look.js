// The look at the page: where the view is, whether the history is there and filled, whether Tarvel asks
// for a password, and what the readiness count (readiness.js, in ready mode only) has seen.
(function (historyId) {
  var h = document.getElementById(historyId);
  return {
    href: location.href,
    history: h === null ? "missing" : (h.innerHTML.trim() === "" ? "empty" : "filled"),
    password: document.querySelector("input[type=password]") !== null,
    ready: typeof window.__tarvelReadiness === "function" ? window.__tarvelReadiness() : null
  };
})
