// Deterministic synthetic practice data for the stand-in web application: clients, patients, their
// histories and the dispensing report. The same options always give the same bytes, so tests and
// benchmarks can rely on exact contents.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace practice {

enum class Fault {
    None,
    MissingElement, // the page has no patientHistory element
    NotFound,       // 404
    ServerError,    // 500
    Slow,           // the answer itself is delayed
    LateFill,       // the page answers at once but fills the history late
    Flaky,          // the first visit has no history element, later visits do
    Drop,           // the connection closes before the page is sent
    Redirect,       // the page moves to another patient's (a merged record): 301 to 9xxx for 6xxx
    SignInForm,     // the sign-in form at the patient's own address, without a redirect
    SlowResource,   // the history is there, but an image on the page takes --slow-resource-ms to load
    SteppedFill,    // as --stepped-fill, for this patient alone
    TimerFill,      // a "Loading…" placeholder, the history put in by a timer 900 ms after load, no request
    SlowBody,       // the placeholder, then a fetch whose headers come at once and its body 1 s later
    FrameFill,      // the placeholder, then the history fetched by a frame of the page and put in from there
    // A first part without the history's entries, then, about 600 ms later, the whole history added to it,
    // the pause made by: an await loop over animation frames, an idle-callback chain, a MessageChannel loop,
    // a worker's message, a second server-sent event, a module loaded by import(), a CSS transition's end,
    // an image (not in the document) that takes 600 ms, a timer of a frame the script made itself.
    ChunkFrames,
    ChunkIdle,
    ChunkChannel,
    ChunkWorker,
    ChunkEvents,
    ChunkImport,
    ChunkTransition,
    ChunkImage,
    ChunkBlankFrame,
    SignInOverlay,   // a request answers 401 and the page lays a sign-in form over itself, "Loading…" left
    SignInFrame,     // the same, the sign-in form in a frame of the page's own
    HiddenPassword,  // the history as usual; a "change password" form on the page, hidden
    Placeholder,     // "Loading…" (marked busy) for ever
    QueryAdded,      // the history as usual; the page puts "?tab=history" on its own address
    FragmentChanged, // the same with "#notes"
    Elsewhere,       // 302 to the dashboard, which asks for no password
    EmptyHistory,    // the history element stays empty and the page idle: a patient without notes
    ShadowHistory,   // the history drawn in a component's own shadow tree: the element holds only the tag
    FrameCounted,    // the history put in after 30 animation frames; the page counts its frames and the
                     // visibility states it went through (window.__frames, window.__states)
    // Filled after the settle delay, as front-end frameworks do it: "No notes recorded for this patient." until
    // two requests in a row have answered (about 2.5 s); recent notes at once and the older ones by a second
    // request started 700 ms after the first (about 2.3 s). The term only in what comes late.
    SentenceUntilTwoRequests,
    OlderNotesLater,
    // What pages do to a visitor: refuse as busy the first time (429 with Retry-After: 2), open alert, confirm and
    // prompt boxes on load, hold a "beforeunload" handler, ask for HTTP Basic authentication, send the browser
    // round in circles, open a pop-up, start a download.
    BusyOnce,
    Dialogs,
    BeforeUnload,
    BasicAuth,
    RedirectLoop,
    Popup,
    Download,
    // What today's front-end frameworks put in a history: notes without the term and a <template> that holds it
    // (never shown); the history in a component's closed shadow tree; in an open one with the notes slotted into
    // it; recent notes and a "Show older notes" button that fetches the rest (beside a "Delete note" button that
    // must never be pressed); 200 notes in a 320 px list that keeps only the rows in view in the document, the
    // term in note 151 only.
    TemplateTerm,
    ClosedShadow,
    SlottedShadow,
    OlderButton,
    VirtualList,
    // Pages that show another patient's history first: a service worker answering the history's request from its
    // cache, which holds the last patient's (stale while it revalidates: the fresh history reaches the page from
    // the worker about 2.6 s later); a copy of the last patient's history the page keeps itself (its heading
    // names that patient), shown until the page's own, 2.6 s after load.
    ServiceWorker,
    KeptCopy,
    // A user name and password asked for this patient's page alone, whatever is given.
    BasicAuthAlways,
    // One more note, the term in it whole on the screen but split in the mark-up (a soft hyphen, a zero-width
    // space, <wbr>, a tag inside the word, full-width letters, by the patient's number); or split over two blocks,
    // where a reader sees two words.
    SplitTerm,
    SplitBlocks,
    // Nine notes over three pages of their own (the patient's address with ?page=2, ?page=3), the term in note 8
    // only: a "Next page" link and "Page 1 of 3"; numbered links alone, in a pager labelled in another language;
    // or "Page 1 of 3" with its "Next page" leading away from the patient's pages.
    Paged,
    PagedNumbers,
    PagedAway,
    // The same nine notes: the pager in the page's footer, far from the history; three notes and "View all notes"
    // leading to all nine at the patient's /all; three notes and a "Next page" inside the history that leads to an
    // archive, not the patient's pages.
    PagedFar,
    AllNotes,
    NextAway,
    // 160 notes that come 40 at a time as the page is scrolled to its end, watched through window.onscroll; or as
    // the history itself, a box of 300 px, is scrolled to its end (by the patient's place in the kind).
    ScrollMore,
    // Older notes behind a control that says nothing a word rule knows: an icon whose label says it shows older
    // notes; a disclosure in another language whose part (aria-controls) lies in the history; a "Mehr" button that
    // tells nothing. A history that says "Showing 3 of 9 notes" with nothing to press. 160 notes that come 40 at a
    // time as the page itself is scrolled to its end (the term in note 151).
    // 301 to another patient's page (9xxx for 6xxx), cacheable for a day, until /patients/redirects-off is asked
    // for; then the patient's own page.
    RedirectCached,
    OlderIcon,
    OlderForeign,
    OlderUnknown,
    PartShown,
    InfinitePage,
    // The history filled by a real front-end library from the JSON of /api/patients/ID/history, as apps made with
    // it do (the bundles in zoo/): Svelte (an address store, onMount, a lazily loaded part), Solid (its router, a
    // resource, a lazy route), Preact (preact-iso's router, a lazy route, an effect, a signal), jQuery ($.getJSON
    // into the page's template), Backbone (a router, a collection fetched, a view with an underscore template).
    ZooSvelte,
    ZooSolid,
    ZooPreact,
    ZooJquery,
    ZooBackbone,
};

// The fault --fault-every gives the patient with this 1-based number: every interval-th patient has one,
// the kinds taking turns (missing, 404, 500, slow, drop, redirect, slow resource).
Fault cyclicFault(int patientNumber, int interval);
// Whether a scan must report the patient's row as failed: every fault but the ones a patient page can
// carry and still show its history.
bool failsRow(Fault fault);

struct Patient {
    std::string id;
    std::string name;
    std::string clientId;
    std::string clientFirst;
    std::string clientLast;
    std::string historyHtml; // inner mark-up of the patientHistory element
};

struct Options {
    int patients = 40;
    int rows = 0; // 0: about three rows for every two patients
    std::uint32_t seed = 1;
    bool reportBom = true;
};

class PracticeData final {
public:
    explicit PracticeData(const Options &options);

    const std::vector<Patient> &patients() const { return m_patients; }
    const Patient *find(const std::string &id) const;

    // The "Dispensed products by day (no grouping, client details)" report, 17 columns, CR LF lines.
    std::string reportCsv() const;
    int reportRowCount() const { return static_cast<int>(m_rowPatients.size()); }

private:
    Options m_options;
    std::vector<Patient> m_patients;
    std::map<std::string, std::size_t> m_byId;
    std::vector<std::size_t> m_rowPatients; // patient index of every report row, in report order
};

std::string csvField(const std::string &value);

} // namespace practice
