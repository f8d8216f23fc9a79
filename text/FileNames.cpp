/*
 * Decides whether a name can be used as it stands for a file that must land in the folder it is
 * given. It refuses folder separators, "." and "..", control characters, the device names Windows
 * reserves, and the characters Windows refuses.
 */
#include "FileNames.h"

#include <QStringList>

bool FileNames::isPlainFileName(const QString &name)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    static const QStringList reserved = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                         QStringLiteral("NUL")};
    // The stem is the part before the first dot, trimmed and upper-cased, so "com1 .html" gives
    // "COM1" and is refused.
    const QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    if (reserved.contains(stem))
        return false;
    if (stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))) &&
        stem.at(3) >= u'1' && stem.at(3) <= u'9')
        return false;
    for (QChar c : QStringLiteral("<>:\"|?*")) {
        if (name.contains(c))
            return false;
    }
    return true;
}
