// Whole-file reads and writes with the program's error messages.
//
// A write never destroys the file it replaces: the new bytes go to a temporary file beside the target,
// unbuffered, each write checked, flushed to the disk, and only then renamed over the target. A full disk,
// a file-size limit or a kill during the write leaves the earlier file as it was. A target that is a
// symbolic link is refused rather than written through to a file somewhere else.
#pragma once

#include <QByteArray>
#include <QFile>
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
// A failure leaves every earlier file unchanged (one already replaced is put back). A kill between the
// replacements leaves a note beside the first file, which finishInterruptedWrite() acts on.
using NamedBytes = std::pair<QString, QByteArray>;
void writeAll(const std::vector<NamedBytes> &files);

// Finishes a writeAll() of files whose first is firstTarget that was killed while it put them in place,
// so that they are a pair again (all new). Nothing happens when no such write was interrupted. Run it
// before reading files that are saved together.
void finishInterruptedWrite(const QString &firstTarget);

// A second name for the file at from (a hard link, so no space is taken), or a copy where the file system
// has no links. False when neither could be made.
bool keepAs(const QString &from, const QString &to);

// The temporary files of ours that an interrupted write of path left beside it. Every write of path
// removes them first.
QStringList leftoverTemporaries(const QString &path);

// A file that grows a line at a time (a journal): each append is written whole, checked and pushed to the
// disk before it returns, so a kill or a power cut loses at most the line being written.
class AppendFile final {
public:
    // Opens path for appending, cut back to its first keepBytes bytes (a torn last line is dropped);
    // keepBytes -1 keeps it whole. A symbolic link is refused. Throws "Cannot write file ...".
    void open(const QString &path, qint64 keepBytes = -1);
    void append(const QByteArray &bytes);
    void close() { m_file.close(); }
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }

private:
    [[noreturn]] void fail(const QString &reason);
    QFile m_file;
};

} // namespace FileIO
