// A report of one row per distinct patient of the stand-in's data, for the benchmarks that time visits.
#pragma once

#include "practice_data.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>

inline QString writePatientReport(const QString &path, int patients)
{
    practice::Options options;
    options.patients = patients;
    QString csv = QStringLiteral("Client ID,First Name,Last Name,Patient ID,Patient Name\r\n");
    const practice::PracticeData data(options);
    for (const practice::Patient &p : data.patients())
        csv += QStringLiteral("1,A,B,%1,C\r\n").arg(QString::fromStdString(p.id));
    QFile report(path);
    if (!report.open(QIODevice::WriteOnly) || report.write(csv.toUtf8()) < 0 || !report.flush()) {
        std::fprintf(stderr, "cannot write the report %s\n", qPrintable(path));
        std::exit(1);
    }
    return report.fileName();
}
