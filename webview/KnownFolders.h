// Where downloads go and where the report dialog opens: the user's Downloads folder, else Documents,
// else the local application-data folder, else empty (the dialog's own default).
#pragma once

#include <QStandardPaths>
#include <QString>

#include <functional>

using LocationLookup = std::function<QString(QStandardPaths::StandardLocation)>;

QString downloadsFolder(const LocationLookup &lookup);
QString downloadsFolder();

// A path in folder for fileName that names no existing file: "report.csv", "report (1).csv", ...
QString uniqueFilePath(const QString &folder, const QString &fileName);
