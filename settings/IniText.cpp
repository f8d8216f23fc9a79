/*
 * Reads and rewrites an INI-style text line by line. A line whose trimmed form is wrapped in
 * square brackets opens a section, and every other line belongs to the section opened last.
 * section and value only read the text. withSection rebuilds the whole text, copying other
 * sections and unknown lines unchanged and replacing one section's body. decode turns the file's
 * bytes into the text these functions work on.
 */
#include "IniText.h"

#include "TarvelError.h"
#include "TextCodec.h"

namespace IniText {

namespace {

// The name inside the brackets is trimmed, so "[ Splitters ]" matches Splitters.
bool isHeader(const QString &line, QString *name = nullptr)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(u'[') || !trimmed.endsWith(u']'))
        return false;
    if (name)
        *name = trimmed.mid(1, trimmed.size() - 2).trimmed();
    return true;
}

} // namespace

std::optional<QStringList> section(const QString &text, const QString &name)
{
    std::optional<QStringList> found;
    bool inside = false;
    for (const QString &line : TextCodec::splitLines(text)) {
        QString header;
        if (isHeader(line, &header)) {
            // A name that appears more than once is merged: the body lines under each of its
            // headers are collected into one list, in file order.
            inside = header.compare(name, Qt::CaseInsensitive) == 0;
            if (inside && !found)
                found = QStringList();
            continue;
        }
        if (inside)
            found->append(line);
    }
    return found;
}

QString value(const QString &text, const QString &sectionName, const QString &key)
{
    QString result;
    for (const QString &line : section(text, sectionName).value_or(QStringList())) {
        const qsizetype equals = line.indexOf(u'=');
        // equals > 0 skips lines with no '=' and lines that start with one. A later matching line
        // overwrites an earlier one.
        if (equals > 0 && line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            result = line.mid(equals + 1).trimmed();
    }
    return result;
}

QString decode(const QByteArray &bytes)
{
    const bool utf8Mark = bytes.startsWith("\xEF\xBB\xBF");
    try {
        if (utf8Mark || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
            return TextCodec::decodeByBom(bytes, TextCodec::Damage::Replace).text;
        return TextCodec::decodeUtf8(bytes);
    } catch (const TarvelError &) {
        // When decoding fails, the ANSI code page takes the bytes, without the UTF-8 mark if there
        // was one.
        return TextCodec::decodeAnsi(utf8Mark ? bytes.mid(3) : bytes);
    }
}

QString withSection(const QString &text, const QString &name, const QStringList &lines)
{
    QStringList out;
    bool inside = false;
    bool written = false;
    const QString header = QStringLiteral("[%1]").arg(name);
    // An empty text gives no lines, so the result holds only the new section.
    for (const QString &line : text.isEmpty() ? QStringList() : TextCodec::splitLines(text)) {
        QString found;
        if (isHeader(line, &found)) {
            inside = found.compare(name, Qt::CaseInsensitive) == 0;
            if (inside) {
                if (written)
                    continue; // a second section of the same name is taken into the first
                written = true;
                out << header << lines;
            } else {
                out << line;
            }
            continue;
        }
        if (!inside)
            out << line;
    }
    if (!written) {
        // A blank line is put before an appended section, unless the text already ends with one.
        if (!out.isEmpty() && !out.constLast().trimmed().isEmpty())
            out << QString();
        out << header << lines;
    }
    // Every line, the last one too, ends in CR LF.
    return out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

} // namespace IniText
