/*
 * Builds the status line's text from a scan's progress, with the time left rounded up to whole
 * minutes.
 */
#include "ScanStatus.h"

#include "ScanPass.h"

#include <QCoreApplication>

namespace ScanStatus {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ScanStatus", text);
}

} // namespace

QString timeLeft(qint64 msLeft)
{
    if (msLeft < 0)
        return {};
    // Rounds up: 61000 ms gives 2, "about 2 min left"; 30000 ms gives 1 and 0 ms gives 0, both
    // "about a minute left".
    const qint64 minutes = (msLeft + 59999) / 60000;
    return minutes > 1 ? tr("about %1 min left").arg(minutes) : tr("about a minute left");
}

QString progressText(const ScanProgress &progress)
{
    QString text = tr("Row %1 of %2").arg(progress.row).arg(progress.reportRows);
    text += progress.matches == 1 ? tr(" \u00b7 1 match") : tr(" \u00b7 %1 matches").arg(progress.matches);
    text += tr(" \u00b7 %1 failed").arg(progress.failures);
    const QString left = timeLeft(progress.msLeft);
    if (!left.isEmpty())
        text += tr(" \u00b7 ") + left;
    return text;
}

} // namespace ScanStatus
