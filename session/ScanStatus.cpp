#include "ScanStatus.h"

#include "ScanValues.h"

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
    const qint64 minutes = (msLeft + 59999) / 60000;
    return minutes > 1 ? tr("about %1 min left").arg(minutes) : tr("about a minute left");
}

QString failingAlikeText(int row, FailureRun kind, const QString &example)
{
    const QString what = kind == FailureRun::OtherPatient
                             ? tr("Tarvel showed another patient's page for three patients in a row")
                         : kind == FailureRun::Elsewhere
                             ? tr("Tarvel showed another page than the patients' for three patients in a row")
                         : kind == FailureRun::HttpError
                             ? tr("Tarvel refused or could not give the page for three patients in a row")
                         : kind == FailureRun::NoAnswer
                             ? tr("the patient pages gave the scan no answer for three patients in a row")
                             : tr("three patients in a row had no history to read");
    if (kind == FailureRun::HttpError)
        return tr("Paused at row %1: %2 (%3). Tarvel may be busy or may have signed you out: look at the "
                  "\"Tarvel\" page, sign in if it asks, wait a minute, then press Resume.")
            .arg(row)
            .arg(what, example);
    return tr("Paused at row %1: %2 (%3). Tarvel may have signed you out: look at the \"Tarvel\" page, sign in "
              "if it asks, then press Resume.")
        .arg(row)
        .arg(what, example);
}

QString progressText(const ScanProgress &progress)
{
    QString text = tr("Row %1 of %2").arg(progress.row).arg(progress.reportRows);
    text += progress.matches == 1 ? tr(" \u00b7 1 match") : tr(" \u00b7 %1 matches").arg(progress.matches);
    text += tr(" \u00b7 %1 failed").arg(progress.failures);
    if (progress.emptyHistories > 0)
        text += tr(" \u00b7 %1 with an empty history").arg(progress.emptyHistories);
    if (progress.pagesAtOnce > 1)
        text += tr(" \u00b7 %1 pages at once").arg(progress.pagesAtOnce);
    if (progress.msWaiting > 0)
        text += tr(" \u00b7 Tarvel asked the scan to wait: the next page in %1 s")
                    .arg((progress.msWaiting + 999) / 1000);
    const QString left = timeLeft(progress.msLeft);
    if (!left.isEmpty())
        text += tr(" \u00b7 ") + left;
    return text;
}

} // namespace ScanStatus
