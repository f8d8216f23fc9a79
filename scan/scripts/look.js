// The look at the page: where the view is, what the history element holds, whether Tarvel asks for a
// password anywhere in the page, and what the readiness count (readiness.js, in ready mode only) has seen.
// history is "missing", "empty", "busy" (a placeholder: marked busy, a progress bar, a spinner with no text,
// or a short "Loading…"), "unreadable" (mark-up without text of its own: drawn in a component's shadow tree or
// only inside a frame) or "filled". text is a short fingerprint of the history's visible text, so two looks can
// tell whether it changed.
(function (historyId) {
  var h = document.getElementById(historyId);
  function fingerprint(text) {
    var hash = 2166136261;
    for (var i = 0; i < text.length; i++) {
      hash ^= text.charCodeAt(i);
      hash = Math.imul(hash, 16777619) >>> 0;
    }
    return text.length + ":" + hash.toString(16);
  }
  function kind() {
    if (h === null) return "missing";
    if (h.innerHTML.trim() === "") return "empty";
    var text = h.textContent.replace(/\s+/g, " ").trim();
    if (h.closest("[aria-busy=true]") || h.querySelector("[aria-busy=true], [role=progressbar], progress"))
      return "busy";
    if (text.length < 40 && /^(loading|please wait|fetching|retrieving)\b/i.test(text)) return "busy";
    if (text === "") {
      var drawnElsewhere = Array.prototype.some.call(h.querySelectorAll("*"), function (e) {
        return e.shadowRoot || e.tagName.indexOf("-") > 0 || /^(IFRAME|FRAME|OBJECT|EMBED)$/.test(e.tagName);
      });
      return drawnElsewhere ? "unreadable" : "busy";
    }
    return "filled";
  }
  return {
    href: location.href,
    history: kind(),
    text: h === null ? "" : fingerprint(h.textContent.replace(/\s+/g, " ").trim()),
    password: document.querySelector("input[type=password]") !== null,
    ready: typeof window.__tarvelReadiness === "function" ? window.__tarvelReadiness() : null
  };
})
