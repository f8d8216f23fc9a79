// The words of the scan's status line, apart from the window so they can be checked on their own.
#pragma once

#include <QString>

struct ScanProgress;
enum class FailureRun;

namespace ScanStatus {

// "Row 8 of 36 · 2 matches · 1 failed · 4 with an empty history · about 3 min left".
QString progressText(const ScanProgress &progress);
// The time left, in whole minutes rounded up: "about a minute left", "about 3 min left"; empty before there
// is an estimate.
QString timeLeft(qint64 msLeft);
// Why a pass paused after rows failing alike, and what the user should do; row is the first of them.
QString failingAlikeText(int row, FailureRun kind, const QString &example);

} // namespace ScanStatus
