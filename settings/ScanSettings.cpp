/*
 * Reads and writes the SeveralAtOnce switch in the [Scan] section of the settings file's text. The
 * file functions wrap the text ones: the reader decodes at most 64 KiB of the file, and the writer
 * rewrites the whole file around the changed section.
 */
#include "ScanSettings.h"

#include "FileIO.h"
#include "IniText.h"
#include "TextCodec.h"

#include <QFile>

namespace ScanSettings {

namespace {

const QString kSection = QStringLiteral("Scan");
const QString kKey = QStringLiteral("SeveralAtOnce");

} // namespace

bool severalAtOnce(const QString &iniText)
{
    // A missing section or key gives an empty value, which matches none of the words below, so the
    // switch reads as on.
    const QString value = IniText::value(iniText, kSection, kKey).trimmed();
    for (const char *no : {"FALSE", "NO", "N", "0", "OFF"}) {
        if (value.compare(QLatin1String(no), Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

QString withSeveralAtOnce(const QString &iniText, bool several)
{
    QStringList lines = IniText::section(iniText, kSection).value_or(QStringList());
    bool set = false;
    for (QString &line : lines) {
        const qsizetype equals = line.indexOf(u'=');
        // The first SeveralAtOnce line, in any letter case, takes the new value and each later
        // duplicate is blanked. The blanks are then removed along with any line that was already
        // empty. When no such line is found, the key goes first in the section.
        if (equals > 0 && line.left(equals).trimmed().compare(kKey, Qt::CaseInsensitive) == 0) {
            line = set ? QString() : kKey + u'=' + (several ? u'1' : u'0');
            set = true;
        }
    }
    lines.removeAll(QString());
    if (!set)
        lines.prepend(kKey + u'=' + (several ? u'1' : u'0'));
    return IniText::withSection(iniText, kSection, lines);
}

bool readSeveralAtOnce(const QString &iniPath)
{
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    return severalAtOnce(IniText::decode(file.read(64 * 1024)));
}

void storeSeveralAtOnce(const QString &iniPath, bool several)
{
    QString text;
    // A missing file starts from empty text, so the written file holds only the [Scan] section.
    if (QFile::exists(iniPath))
        text = IniText::decode(FileIO::read(iniPath));
    FileIO::write(iniPath, TextCodec::encode(withSeveralAtOnce(text, several), {}));
}

} // namespace ScanSettings
