// The scripts the scan gives to Tarvel's pages, kept as .js files in the program's resources (scan/scripts/),
// and the one reader of each answer. Each file is a function of the history element's id, named here once.
#pragma once

#include <QString>
#include <QUrl>

namespace PageScripts {

// The element of a patient page that holds the medical history.
inline constexpr char kHistoryElementId[] = "patientHistory";

// The look at the page (look.js).
QString look();
// The history's mark-up, percent-encoded (capture.js); PageCapture::decodeAnswer reads the answer.
QString capture();
// Put into every page in ready mode (readiness.js): timers due within settleMs count as work.
QString readiness(int settleMs);

// The answer to look().
struct Look {
    enum class History { Missing, Empty, Filled };
    QUrl href;
    History history = History::Missing;
    bool password = false; // a password field anywhere in the page
    // What the readiness count saw; only in ready mode.
    bool counted = false;
    int inFlight = 0;
    double sinceRequestMs = 0;
    double sinceChangeMs = 0;
};
Look parseLook(const QString &answerJson);

} // namespace PageScripts
