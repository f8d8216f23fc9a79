// Presses the control in the history that says said (found by look.js as one that only shows more of the
// history): true when it was there to press.
(function (historyId, said) {
  var h = document.getElementById(historyId);
  if (h === null) return false;
  var controls = h.querySelectorAll("button, a, summary, [role=button]");
  for (var i = 0; i < controls.length; i++) {
    var e = controls[i];
    if ((e.innerText || e.textContent || e.getAttribute("aria-label") || "").replace(/\s+/g, " ").trim() === said) {
      e.click();
      return true;
    }
  }
  return false;
})
