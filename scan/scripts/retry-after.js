// Tarvel refused the page (429, 503): what its Retry-After header says, as written, with the Date header of the
// same answer (a wait given as a date is counted from Tarvel's own clock); null when it names no wait. The error
// page is Tarvel's own and the browser shows no page its headers, so the header is asked for again with a request
// for the head of the same address; the scan makes it only after a careful wait of its own (PageVisit).
(function () {
  try {
    var request = new XMLHttpRequest();
    request.open("HEAD", location.href, false);
    request.send();
    var value = request.getResponseHeader("Retry-After");
    if (value === null) return null;
    return { value: value.trim(), date: request.getResponseHeader("Date") || "" };
  } catch (e) {
    return null;
  }
})
