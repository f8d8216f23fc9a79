// The scripts the scan gives to Tarvel's pages, kept as .js files in the program's resources (scan/scripts/),
// and the one reader of each answer. Each file is a function of the history element's id, named here once.
#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace PageScripts {

// The element of a patient page that holds the medical history.
inline constexpr char kHistoryElementId[] = "patientHistory";

// The look at the page (look.js); the history's other pages are sought under patientPath (the path of the
// patient's pages; empty: anywhere).
QString look(const QString &patientPath = {});
// The history's mark-up, percent-encoded (capture.js); PageCapture::decodeAnswer reads the answer.
QString capture();
// The captures of a history's pages, in order, as one capture of the whole.
QString joinCaptures(const QStringList &answersJson);
// Put into every page of the scan views (readiness.js): timers due within settleMs count as work, and work open
// for longer than that as old work; timers due within this many settle delays (the time a history may stay
// empty) are a reason to wait for an empty history.
inline constexpr int kEmptyHistorySettleDelays = 5;
QString readiness(int settleMs);
// How long a page that refused to be shown (429, 503) asks to be left alone (retry-after.js): parseRetryAfter
// reads the answer (seconds, or an HTTP date counted from the answer's own date, else from now), -1 when it
// says nothing that can be read.
QString retryAfter();
qint64 parseRetryAfter(const QString &answerJson, const QDateTime &now = QDateTime::currentDateTimeUtc());
// Presses the control of the history that says said (reveal.js); the answer is true when it was there.
QString reveal(const QString &said);
// One step through the history's virtualised list (scroll.js), at most maxSteps in all; parseScrollStep reads
// the answer.
QString scrollStep(int maxSteps);
struct ScrollStep {
    bool done = false;
    QString captureJson; // when done: the history with every row seen, as the capture answers it ("null": no list)
    int rows = 0;        // rows seen so far
    bool whole = false;  // when done: it came to the list's end
};
ScrollStep parseScrollStep(const QString &answerJson);
// Scrolls the page itself to its end (scroll-page.js); the answer is the page's height then.
QString scrollPage();

// The answer to look().
struct Look {
    // Busy: a placeholder (marked busy, a progress bar, a spinner alone, a short "Loading…"). Unreadable: mark-up
    // without text of its own (drawn in a component's shadow tree, or only inside a frame).
    enum class History { Missing, Empty, Busy, Unreadable, Filled };
    QUrl href;
    History history = History::Missing;
    QString text;            // a fingerprint of the history's visible text: equal for the same text
    bool loading = false;    // the page's document is still arriving
    bool password = false;   // a password field anywhere in the page
    QString reveal;          // what a control in the history that only shows more of it says (empty: none)
    bool revealOnce = false; // that control opens a part of the history (a disclosure), rather than fetching more
    // What a control of the history says whose words and doing tell neither way: part of the notes may be behind
    // it (empty: none).
    QString unknownControl;
    QString holdsMore; // what the page says of notes it does not show ("Showing 10 of 42 notes"; empty: nothing)
    bool pageScrolls = false; // the page itself scrolls further and watches its scrolling
    qint64 pageHeight = 0;
    QString unfinished;    // what in the history says part of it has not come ("Loading…"; empty: nothing)
    bool scroller = false; // the history holds a list whose rows are drawn only while in view
    // Where the page names its patient: its title and main headings, its text outside the history and outside
    // menus and side bars, and the history's start.
    QString namedInHeading;
    QString namedOnPage;
    QString namedInHistory;
    bool controlled = false; // a service worker answered the page, not Tarvel
    // The history's other pages: the link that says it leads on, the numbered ones, and the count the page
    // gives ("Page 1 of 3": 3, said so; 0 when it gives none).
    QString nextPage;
    QMap<int, QString> numberedPages;
    QString allPage;  // a page of the patient's own that shows all of the history ("View all notes")
    QString awayPage; // what a link says, and where it leads, that goes on with the history elsewhere

    int pageCount = 0;
    QString pageCountSaid;
    // What the readiness count saw (nothing when it is not in the page).
    bool counted = false;
    int inFlight = 0;
    int young = 0;   // of the work in flight, what began within the settle delay
    int waiting = 0; // timers due later than the settle delay, within the history's time limit
    double sinceRequestMs = 0;
    double sinceChangeMs = 0;
};
Look parseLook(const QString &answerJson);

} // namespace PageScripts
