// The page as jQuery sites write it: on ready, the history asked for with $.getJSON and each entry put into the
// page's own template.
import $ from "jquery";

$(function () {
  var $history = $("#patientHistory");
  var template = $("#entryTemplate").html();
  var id = decodeURIComponent(location.pathname.split("/").pop());
  $history.html('<p class="loading">Loading…</p>');
  $.getJSON("/api/patients/" + encodeURIComponent(id) + "/history")
    .done(function (data) {
      $history.empty();
      $.each(data.entries, function (i, entry) {
        // A function, so that a "$" in a note is never read as a pattern of replace().
        $history.append(template.replace("{{entry}}", function () { return entry; }));
      });
    })
    .fail(function () {
      $history.html('<p class="error" role="alert">The history could not be loaded.</p>');
    });
});
