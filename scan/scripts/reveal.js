// Presses the first control in the history that only shows more of it (showsMore, controls.js) and says said, the
// one look.js named: true when it was there to press. A control the rule passes over is never pressed, whatever it
// says.
(function (historyId, said) {
  var found = showsMore(document.getElementById(historyId));
  for (var i = 0; i < found.length; i++) {
    if (found[i].said === said) {
      found[i].control.click();
      return true;
    }
  }
  return false;
})
