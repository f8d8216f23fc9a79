// Tarvel refused the page (429, 503): how long it asks to be left alone, from its Retry-After header, in
// milliseconds (a number of seconds or a date); null when it says nothing. The error page is Tarvel's own, so
// the header is asked for again with a request for the head of the same address, which the page may make.
(function () {
  try {
    var request = new XMLHttpRequest();
    request.open("HEAD", location.href, false);
    request.send();
    var value = request.getResponseHeader("Retry-After");
    if (value === null) return null;
    value = value.trim();
    if (/^\d+$/.test(value)) return Number(value) * 1000;
    var at = Date.parse(value);
    return isNaN(at) ? null : Math.max(0, at - Date.now());
  } catch (e) {
    return null;
  }
})
