/*
 * Finds where a search term appears in a saved patient page, as a reader of the page would see it.
 * visibleLines turns the mark-up into shown lines: it drops tags, comments and hidden elements,
 * breaks lines at block elements, decodes entities and collapses white space. find counts the term
 * in those lines, ignoring case by the system locale, and keeps a short excerpt of each line that
 * holds it; with no hit it looks at the raw mark-up, to tell the user the term is there but not
 * shown. summary and description turn a Found into text, and MentionIndex keeps one Found per page
 * file.
 */
#include "Mentions.h"

#include "PageCapture.h"
#include "TarvelError.h"
#include "TextCodec.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace {

// n is the count for plural forms; -1 means the text has no count.
QString tr(const char *text, int n = -1)
{
    return QCoreApplication::translate("Mentions", text, nullptr, n);
}

// Elements that start a new line of text where they begin and end.
bool isBlock(QStringView name)
{
    // Built once on first call; a name is compared against each entry in turn, ignoring case, so
    // "DIV" and "div" both count.
    static const QStringList blocks = {
        QStringLiteral("address"),    QStringLiteral("article"),  QStringLiteral("aside"),
        QStringLiteral("blockquote"), QStringLiteral("body"),     QStringLiteral("br"),
        QStringLiteral("dd"),         QStringLiteral("div"),      QStringLiteral("dl"),
        QStringLiteral("dt"),         QStringLiteral("fieldset"), QStringLiteral("figure"),
        QStringLiteral("footer"),     QStringLiteral("form"),     QStringLiteral("h1"),
        QStringLiteral("h2"),         QStringLiteral("h3"),       QStringLiteral("h4"),
        QStringLiteral("h5"),         QStringLiteral("h6"),       QStringLiteral("header"),
        QStringLiteral("hr"),         QStringLiteral("html"),     QStringLiteral("li"),
        QStringLiteral("main"),       QStringLiteral("nav"),      QStringLiteral("ol"),
        QStringLiteral("p"),          QStringLiteral("pre"),      QStringLiteral("section"),
        QStringLiteral("table"),      QStringLiteral("tbody"),    QStringLiteral("td"),
        QStringLiteral("th"),         QStringLiteral("thead"),    QStringLiteral("tr"),
        QStringLiteral("ul")};
    for (const QString &block : blocks) {
        if (name.compare(block, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Elements whose contents a reader never sees.
bool isHidden(QStringView name)
{
    return name.compare(u"script", Qt::CaseInsensitive) == 0 || name.compare(u"style", Qt::CaseInsensitive) == 0 ||
           name.compare(u"template", Qt::CaseInsensitive) == 0 || name.compare(u"head", Qt::CaseInsensitive) == 0;
}

// The entities a browser writes when it hands out mark-up (&amp; &lt; &gt; &nbsp; &quot;), a few more, and
// numbers; any other stays as written.
QString decodeEntities(const QString &text)
{
    // Without an ampersand no entity can be present, so the text is returned as it is, with no
    // regular expression run.
    if (!text.contains(u'&'))
        return text;
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},       {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},        {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},      {QStringLiteral("nbsp"), QStringLiteral(" ")},
        {QStringLiteral("hellip"), QString(QChar(0x2026))}, {QStringLiteral("ndash"), QString(QChar(0x2013))},
        {QStringLiteral("mdash"), QString(QChar(0x2014))}};
    // The semicolon is required: a decimal number of up to 7 digits, a hex number of up to 6, or a
    // name of 2 to 8 letters. "&copy;" matches, but it is not in the table, so it stays as
    // written.
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z]{2,8});"));
    QString out;
    qsizetype last = 0;
    for (QRegularExpressionMatchIterator it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Copies the plain text between the previous entity and this one.
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const QString name = m.captured(1);
        QString decoded = m.captured(0);
        if (name.startsWith(u'#')) {
            bool ok = false;
            const uint code = name.at(1) == u'x' || name.at(1) == u'X' ? name.mid(2).toUInt(&ok, 16)
                                                                       : name.mid(1).toUInt(&ok, 10);
            // A number of 0 or past the last code point keeps its literal text. "&#x2026;" gives
            // U+2026 and "&#0;" stays "&#0;".
            if (ok && code > 0 && code <= 0x10FFFF)
                decoded = QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        } else if (const auto found = named.constFind(name); found != named.cend()) {
            decoded = *found;
        }
        out += decoded;
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString tidy(const QString &line)
{
    return decodeEntities(line).simplified();
}

} // namespace

namespace Mentions {

// Walks the mark-up one character at a time. Text is copied as it is, and tags are only used to
// place line breaks. Tags that are not blocks vanish without a space, so "<b>a</b><i>b</i>" reads
// "ab".
QStringList visibleLines(const QString &html)
{
    QString text;
    text.reserve(html.size() / 2);
    const qsizetype n = html.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = html.at(i);
        if (c != u'<') {
            // Line breaks and tabs in the mark-up are spaces to a reader.
            text += c == u'\r' || c == u'\n' || c == u'\t' ? QChar(u' ') : c;
            ++i;
            continue;
        }
        // A comment with no "-->" hides the rest of the page.
        if (html.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype close = html.indexOf(QLatin1String("-->"), i + 4);
            i = close < 0 ? n : close + 3;
            continue;
        }
        // The tag's end, past quoted attribute values that may hold a ">".
        qsizetype end = i + 1;
        QChar quote;
        // Quotes are followed so that a ">" inside an attribute value does not end the tag. An
        // unclosed quote or tag runs to the end, and end is then n.
        for (; end < n; ++end) {
            const QChar e = html.at(end);
            if (!quote.isNull()) {
                if (e == quote)
                    quote = QChar();
            } else if (e == u'"' || e == u'\'') {
                quote = e;
            } else if (e == u'>') {
                break;
            }
        }
        qsizetype nameStart = i + 1;
        const bool closing = nameStart < n && html.at(nameStart) == u'/';
        if (closing)
            ++nameStart;
        qsizetype nameEnd = nameStart;
        while (nameEnd < end && (html.at(nameEnd).isLetterOrNumber() || html.at(nameEnd) == u'-'))
            ++nameEnd;
        const QStringView name = QStringView(html).mid(nameStart, nameEnd - nameStart);
        i = end < n ? end + 1 : n;
        // "a < b": no letter follows the "<", so the "<" is kept as text and the scan resumes just
        // past it rather than past the supposed tag.
        if (name.isEmpty()) {
            text += u'<'; // a lone "<" in the text
            i = nameStart;
            continue;
        }
        if (!closing && isHidden(name)) {
            // Skips to the matching close tag, found without regard to case. With no close tag,
            // everything after the opening tag is dropped.
            const qsizetype close = html.indexOf(QStringLiteral("</") + name.toString(), i, Qt::CaseInsensitive);
            const qsizetype closeEnd = close < 0 ? -1 : html.indexOf(u'>', close);
            i = closeEnd < 0 ? n : closeEnd + 1;
            continue;
        }
        // Opening and closing tags of a block each break the line, so empty lines can appear. They
        // are dropped below.
        if (isBlock(name))
            text += u'\n';
    }
    QStringList lines;
    // Entities are decoded only after the line breaks are placed, so a decoded "&lt;" can never be
    // taken for a tag.
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QString shown = tidy(line);
        if (!shown.isEmpty())
            lines << shown;
    }
    return lines;
}

QString excerpt(const QString &line, const QString &term)
{
    // Short lines are shown whole. Longer ones get a window around the first place the term
    // appears, or around the line's start if it is not found, since at is clamped to 0.
    if (line.size() <= kShownCharacters)
        return line;
    const QLocale locale = QLocale::system();
    const qsizetype at = std::max<qsizetype>(0, locale.toLower(line).indexOf(locale.toLower(term)));
    // At least 20 characters on each side. With the term at 100 and around 40, the window is 60 to
    // 100+size+40.
    const qsizetype around = std::max<qsizetype>(20, (kShownCharacters - term.size()) / 2);
    qsizetype from = std::max<qsizetype>(0, at - around);
    qsizetype to = std::min(line.size(), at + term.size() + around);
    // Whole words at the cuts.
    while (from > 0 && !line.at(from - 1).isSpace() && at - from < around + 15)
        --from;
    while (to < line.size() && !line.at(to).isSpace() && to - at < around + term.size() + 15)
        ++to;
    QString shown = line.mid(from, to - from).trimmed();
    if (to < line.size())
        shown += QChar(0x2026);
    // When the start is cut off, a date that opens the line (year-month-day, or day and month with
    // dots or slashes) is kept in front of the ellipsis, so that the excerpt still shows which
    // entry it came from.
    if (from > 0) {
        static const QRegularExpression date(
            QStringLiteral("^\\s*(\\d{4}-\\d{2}-\\d{2}|\\d{1,2}[./]\\d{1,2}[./]\\d{2,4})"));
        const QRegularExpressionMatch m = date.match(line);
        shown = (m.hasMatch() ? m.captured(1) + u' ' : QString()) + QChar(0x2026) + u' ' + shown;
    }
    return shown;
}

// An empty term finds nothing. Its count is 0 and it has no lines.
Found find(const QString &pageText, const QString &term)
{
    Found found;
    if (term.isEmpty())
        return found;
    const QLocale locale = QLocale::system();
    const QString needle = locale.toLower(term);
    for (const QString &line : visibleLines(pageText)) {
        const QString lower = locale.toLower(line);
        int times = 0;
        // The search resumes past each hit, so the hits never overlap. "aa" in "aaa" counts once.
        for (qsizetype at = lower.indexOf(needle); at >= 0; at = lower.indexOf(needle, at + needle.size()))
            ++times;
        if (times > 0) {
            found.count += times;
            // One excerpt for each line, however many times the term appears in it.
            found.lines << excerpt(line, term);
        }
    }
    // The scan looks at the mark-up a line at a time, as the page file holds it.
    if (found.count == 0)
        found.markupOnly = PageCapture::anyLineHolds(TextCodec::splitLines(pageText), term);
    return found;
}

QString summary(const Found &found, const QString &term)
{
    // Order of precedence: an unreadable page, then mentions, then a hit in the mark-up only, then
    // nothing.
    if (!found.unreadable.isEmpty())
        return found.unreadable;
    if (found.count > 0) {
        return (found.count == 1 ? tr("1 mention") : tr("%1 mentions").arg(found.count)) + QStringLiteral(": ") +
               found.lines.constFirst();
    }
    if (found.markupOnly)
        return tr("\u201c%1\u201d is found in the page's mark-up only (a tag, an attribute or a script), not in "
                  "the text shown.")
            .arg(term);
    return tr("No mention of \u201c%1\u201d in this page.").arg(term);
}

QString description(const Found &found, const QString &term)
{
    // With no mentions the description is the same as the summary.
    if (found.count == 0)
        return summary(found, term);
    QString text = found.count == 1 ? tr("1 mention of \u201c%1\u201d:").arg(term)
                                    : tr("%1 mentions of \u201c%2\u201d:").arg(found.count).arg(term);
    constexpr int kMostLines = 12;
    // At most 12 excerpt lines. The rest are counted in one closing line.
    for (int i = 0; i < found.lines.size() && i < kMostLines; ++i)
        text += QStringLiteral("\n") + found.lines[i];
    if (found.lines.size() > kMostLines)
        text += QStringLiteral("\n") + tr("\u2026 and %1 more lines").arg(found.lines.size() - kMostLines);
    return text;
}

} // namespace Mentions

// Keyed by path. The term, size and modification time must all match for the stored result to be
// reused, so a changed file or a new term reads the page again.
const Mentions::Found &MentionIndex::of(const QString &path, const QString &term)
{
    const QFileInfo file(path);
    Entry &entry = m_found[path];
    if (entry.size == file.size() && entry.modified == file.lastModified() && entry.term == term)
        return entry.found;
    // Reset before loading, so that a failed load leaves a result with only unreadable set. It is
    // not searched again until the file or the term changes.
    entry = Entry{file.size(), file.lastModified(), term, {}};
    PageBuffer page;
    try {
        page.loadFile(path);
        // The page's lines are joined with "\n", so find sees one text and can split it again for
        // the mark-up check.
        entry.found = Mentions::find(page.lines().join(u'\n'), term);
    } catch (const TarvelError &error) {
        // A page that is missing or cannot be read has nothing to show but why.
        entry.found.unreadable = error.message();
    }
    return entry.found;
}
