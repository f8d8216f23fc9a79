/*
 * Keeps the pane sizes of named splitters as comma-separated numbers in the "Splitters" section of
 * the settings text, and reads them back only when they fit. splitterSizes and withSplitterSizes
 * work on the text alone. readSplitterSizes and storeSplitterSizes wrap them with file reading and
 * writing, and every other section passes through IniText unchanged.
 */
#include "LayoutSettings.h"

#include "FileIO.h"
#include "IniText.h"
#include "TextCodec.h"

#include <QFile>
#include <QStringList>

namespace LayoutSettings {

namespace {

const QString kSection = QStringLiteral("Splitters");

} // namespace

QList<int> splitterSizes(const QString &iniText, const QString &name, int count)
{
    const QStringList parts = IniText::value(iniText, kSection, name).split(u',');
    // A count that differs from the one asked for, such as "300,500" for three panes, gives an
    // empty list: nothing stored that fits.
    if (parts.size() != count)
        return {};
    QList<int> sizes;
    for (const QString &part : parts) {
        bool ok = false;
        const int size = part.trimmed().toInt(&ok);
        // Each size must be a whole number from 1 to 100000; a single bad part discards the whole
        // list.
        if (!ok || size < 1 || size > 100000)
            return {};
        sizes << size;
    }
    return sizes;
}

QString withSplitterSizes(const QString &iniText, const QString &name, const QList<int> &sizes)
{
    QStringList written;
    for (const int size : sizes)
        written << QString::number(size);
    QStringList lines = IniText::section(iniText, kSection).value_or(QStringList());
    // The line of this splitter replaced (a second one of the same name dropped), the others kept.
    bool set = false;
    for (QString &line : lines) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && line.left(equals).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            line = set ? QString() : name + u'=' + written.join(u',');
            set = true;
        }
    }
    // The blanked duplicates are dropped here, and with them any blank line the section had.
    lines.removeAll(QString());
    if (!set)
        lines << name + u'=' + written.join(u',');
    return IniText::withSection(iniText, kSection, lines);
}

QList<int> readSplitterSizes(const QString &iniPath, const QString &name, int count)
{
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the first 64 KiB are read. A file that cannot be opened gives no sizes.
    return splitterSizes(IniText::decode(file.read(64 * 1024)), name, count);
}

void storeSplitterSizes(const QString &iniPath, const QString &name, const QList<int> &sizes)
{
    QString text;
    if (QFile::exists(iniPath))
        text = IniText::decode(FileIO::read(iniPath));
    // A missing file starts from empty text, so the text written holds only this section.
    FileIO::write(iniPath, TextCodec::encode(withSplitterSizes(text, name, sizes), {}));
}

} // namespace LayoutSettings
