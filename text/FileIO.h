// Whole-file reads and writes with the program's error messages.
//
// A write never destroys the file it replaces: the new bytes go to a temporary file beside the target,
// unbuffered, each write checked, flushed to the disk, and only then renamed over the target. A full disk,
// a file-size limit or a kill during the write leaves the earlier file as it was. A target that is a
// symbolic link is refused rather than written through to a file somewhere else.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace FileIO {

// Throws TarvelError "Cannot open file "<full path>". <reason>".
QByteArray read(const QString &path);

// Throws TarvelError "Cannot create file "<full path>". <reason>"; the earlier file is then unchanged.
void write(const QString &path, const QByteArray &bytes);

// Files that belong together (a list and its check file): all are written and flushed to temporary files
// first, and only when every one of them is complete are the targets replaced, one right after the other.
// A failure before that point leaves every earlier file unchanged.
using NamedBytes = std::pair<QString, QByteArray>;
void writeAll(const std::vector<NamedBytes> &files);

// The temporary files of ours that an interrupted write of path left beside it. Every write of path
// removes them first.
QStringList leftoverTemporaries(const QString &path);

} // namespace FileIO
