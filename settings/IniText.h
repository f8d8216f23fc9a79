// The settings file's own text: sections of "key=value" lines. Each part of the program writes its own section
// and keeps every other one, and any line it does not know, as it found them.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace IniText {

// The file's bytes as text, never refused: a byte-order mark decides, unless the bytes after it are not of that
// encoding; without a mark, UTF-8 when the bytes are valid UTF-8 (as editors on Linux save), else the ANSI code
// page. A refused file would lose every section at the next write.
QString decode(const QByteArray &bytes);

// The lines of the section (its name matched without regard to letter case), or nothing when it is absent.
std::optional<QStringList> section(const QString &text, const QString &name);
// The value of key in the section (the last one wins), empty when absent.
QString value(const QString &text, const QString &sectionName, const QString &key);
// text with the section's lines replaced (the section added at the end when absent); CR LF line breaks.
QString withSection(const QString &text, const QString &name, const QStringList &lines);

} // namespace IniText
