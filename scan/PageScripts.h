// The scripts the scan gives to Tarvel's pages, kept as .js files in the program's resources (scan/scripts/),
// and the one reader of each answer. Each file is a function of the history element's id, named here once.
#pragma once

#include <QString>
#include <QUrl>

namespace PageScripts {

// The element of a patient page that holds the medical history.
inline constexpr char kHistoryElementId[] = "patientHistory";

// The look at the page (look.js); withMarkup adds a fingerprint of the history's mark-up, which costs a
// serialisation of it (a long history takes a while).
QString look(bool withMarkup = false);
// The history's mark-up, percent-encoded (capture.js); PageCapture::decodeAnswer reads the answer.
QString capture();
// Put into every page in ready mode (readiness.js): timers due within settleMs count as work, those due within
// this many settle delays (the time a history may stay empty) as a reason to wait for an empty history.
inline constexpr int kEmptyHistorySettleDelays = 5;
QString readiness(int settleMs);

// The answer to look().
struct Look {
    // Busy: a placeholder (marked busy, a progress bar, a spinner alone, a short "Loading…"). Unreadable: mark-up
    // without text of its own (drawn in a component's shadow tree, or only inside a frame).
    enum class History { Missing, Empty, Busy, Unreadable, Filled };
    QUrl href;
    History history = History::Missing;
    QString text;          // a fingerprint of the history's visible text: equal for the same text
    QString markup;        // of its mark-up, when asked for
    bool loading = false;  // the page's document is still arriving
    bool password = false; // a password field anywhere in the page
    // What the readiness count saw; only in ready mode.
    bool counted = false;
    int inFlight = 0;
    int waiting = 0; // timers due later than the settle delay, within the history's time limit
    double sinceRequestMs = 0;
    double sinceChangeMs = 0;
};
Look parseLook(const QString &answerJson);

} // namespace PageScripts
