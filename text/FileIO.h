// Whole-file reads and writes with the program's error messages. Writes go through a temporary file that
// replaces the old one only when complete, so a failed write never destroys the file it would replace.
#pragma once

#include <QByteArray>
#include <QString>

namespace FileIO {

// Throws TarvelError "Cannot open file "<full path>". <reason>".
QByteArray read(const QString &path);
// Throws TarvelError "Cannot create file "<full path>". <reason>".
void write(const QString &path, const QByteArray &bytes);

} // namespace FileIO
