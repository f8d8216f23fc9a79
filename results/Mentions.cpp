#include "Mentions.h"

#include "PageCapture.h"
#include "TarvelError.h"
#include "TextCodec.h"
#include "TextFold.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {

QString tr(const char *text, int n = -1)
{
    return QCoreApplication::translate("Mentions", text, nullptr, n);
}

// Elements that start a new line of text where they begin and end.
bool isBlock(QStringView name)
{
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
        QStringLiteral("ul"),         QStringLiteral("details"),  QStringLiteral("summary"),
        QStringLiteral("legend"),     QStringLiteral("option"),   QStringLiteral("caption"),
        QStringLiteral("figcaption"), QStringLiteral("textarea"), QStringLiteral("optgroup")};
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

// The entities a browser writes when it hands out mark-up (&amp; &lt; &gt; &nbsp; &quot;), a few more (the
// invisible ones an editor puts inside words among them), and numbers; any other stays as written.
QString decodeEntities(const QString &text)
{
    if (!text.contains(u'&'))
        return text;
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},
        {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},
        {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},
        {QStringLiteral("nbsp"), QStringLiteral(" ")},
        {QStringLiteral("hellip"), QString(QChar(0x2026))},
        {QStringLiteral("ndash"), QString(QChar(0x2013))},
        {QStringLiteral("mdash"), QString(QChar(0x2014))},
        {QStringLiteral("shy"), QString(QChar(0x00AD))},
        {QStringLiteral("zwj"), QString(QChar(0x200D))},
        {QStringLiteral("zwnj"), QString(QChar(0x200C))},
        {QStringLiteral("lrm"), QString(QChar(0x200E))},
        {QStringLiteral("rlm"), QString(QChar(0x200F))},
        {QStringLiteral("NoBreak"), QString(QChar(0x2060))},
        {QStringLiteral("ZeroWidthSpace"), QString(QChar(0x200B))},
        {QStringLiteral("NegativeVeryThinSpace"), QString(QChar(0x200B))},
        {QStringLiteral("NegativeThinSpace"), QString(QChar(0x200B))},
        {QStringLiteral("NegativeMediumSpace"), QString(QChar(0x200B))},
        {QStringLiteral("NegativeThickSpace"), QString(QChar(0x200B))}};
    static const QRegularExpression entity(
        QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});"));
    QString out;
    qsizetype last = 0;
    for (QRegularExpressionMatchIterator it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const QString name = m.captured(1);
        QString decoded = m.captured(0);
        if (name.startsWith(u'#')) {
            bool ok = false;
            const uint code = name.at(1) == u'x' || name.at(1) == u'X' ? name.mid(2).toUInt(&ok, 16)
                                                                       : name.mid(1).toUInt(&ok, 10);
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

} // namespace

namespace Mentions {

namespace {

// Elements without contents or an end tag.
bool isVoid(QStringView name)
{
    static const QStringList voids = {QStringLiteral("area"), QStringLiteral("base"),   QStringLiteral("br"),
                                      QStringLiteral("col"),  QStringLiteral("embed"),  QStringLiteral("hr"),
                                      QStringLiteral("img"),  QStringLiteral("input"),  QStringLiteral("link"),
                                      QStringLiteral("meta"), QStringLiteral("source"), QStringLiteral("track"),
                                      QStringLiteral("wbr")};
    for (const QString &v : voids) {
        if (name.compare(v, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Whether a start tag's attributes hide the element from a reader: the hidden attribute, or an inline style of
// display:none or visibility:hidden. Read as a browser reads them, quoted or not (the stored mark-up has lost
// its double quotes, so an unquoted value ends at the first blank).
bool hidesElement(QStringView attributes)
{
    static const QRegularExpression attribute(
        QStringLiteral("([^\\s=/>]+)(?:\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]*)))?"));
    static const QRegularExpression hiding(
        QStringLiteral(
            "(?:^|;)\\s*(?:display\\s*:\\s*none|visibility\\s*:\\s*hidden)\\s*(?:!important\\s*)?(?:;|$)"),
        QRegularExpression::CaseInsensitiveOption);
    for (QRegularExpressionMatchIterator it = attribute.globalMatch(attributes); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QStringView name = m.capturedView(1);
        if (name.compare(u"hidden", Qt::CaseInsensitive) == 0)
            return true;
        if (name.compare(u"style", Qt::CaseInsensitive) == 0) {
            const QStringView value = !m.capturedView(2).isNull()   ? m.capturedView(2)
                                      : !m.capturedView(3).isNull() ? m.capturedView(3)
                                                                    : m.capturedView(4);
            if (hiding.match(value).hasMatch())
                return true;
        }
    }
    return false;
}

// Whether a start tag of name ends the open element open as a browser reads it (an end tag it implies): a new
// list item ends the one before, a cell the cell before, a row the row before, a block a paragraph.
bool endsImplicitly(QStringView name, QStringView open)
{
    const auto is = [](QStringView a, const char16_t *b) {
        return a.compare(QStringView(b), Qt::CaseInsensitive) == 0;
    };
    if (is(open, u"p"))
        return isBlock(name) && !is(name, u"br");
    if (is(open, u"li"))
        return is(name, u"li");
    if (is(open, u"dt") || is(open, u"dd"))
        return is(name, u"dt") || is(name, u"dd");
    if (is(open, u"td") || is(open, u"th"))
        return is(name, u"td") || is(name, u"th") || is(name, u"tr");
    if (is(open, u"tr"))
        return is(name, u"tr");
    if (is(open, u"option"))
        return is(name, u"option");
    return false;
}

// A line's text as a reader would read it (blanks folded, ends trimmed), each character's mark kept.
ReaderLine folded(QStringView text, const std::vector<bool> &hidden, qsizetype from)
{
    ReaderLine line;
    bool pendingSpace = false;
    bool spaceHidden = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool isHidden = hidden[static_cast<std::size_t>(from + i)];
        if (c.isSpace()) {
            if (!pendingSpace)
                spaceHidden = isHidden;
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && !line.text.isEmpty()) {
            line.text += u' ';
            line.hidden.push_back(spaceHidden);
        }
        pendingSpace = false;
        line.text += c;
        line.hidden.push_back(isHidden);
    }
    return line;
}

} // namespace

std::vector<ReaderLine> readerLines(const QString &html)
{
    QString text;
    std::vector<bool> hidden; // per character of text: inside an element a reader does not see
    text.reserve(html.size() / 2);
    hidden.reserve(static_cast<std::size_t>(html.size() / 2));
    struct Open {
        QString name;
        bool hides = false;
    };
    std::vector<Open> open;
    int hiding = 0; // open elements that hide what is in them
    const auto append = [&](QStringView run) {
        for (const QChar c : decodeEntities(run.toString())) {
            // Line breaks and tabs in the mark-up are spaces to a reader.
            text += c == u'\r' || c == u'\n' || c == u'\t' ? QChar(u' ') : c;
            hidden.push_back(hiding > 0);
        }
    };
    const qsizetype n = html.size();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < n;) {
        if (html.at(i) != u'<') {
            ++i;
            continue;
        }
        if (html.mid(i, 4) == QLatin1String("<!--")) {
            append(QStringView(html).mid(runStart, i - runStart));
            const qsizetype close = html.indexOf(QLatin1String("-->"), i + 4);
            i = close < 0 ? n : close + 3;
            runStart = i;
            continue;
        }
        // The tag's end, past quoted attribute values that may hold a ">".
        qsizetype end = i + 1;
        QChar quote;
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
        if (name.isEmpty()) {
            ++i; // a lone "<" in the text
            continue;
        }
        append(QStringView(html).mid(runStart, i - runStart));
        i = end < n ? end + 1 : n;
        runStart = i;
        if (!closing && isHidden(name)) {
            const qsizetype close = html.indexOf(QStringLiteral("</") + name.toString(), i, Qt::CaseInsensitive);
            const qsizetype closeEnd = close < 0 ? -1 : html.indexOf(u'>', close);
            i = closeEnd < 0 ? n : closeEnd + 1;
            runStart = i;
            continue;
        }
        if (isBlock(name)) {
            text += u'\n';
            hidden.push_back(false);
        }
        if (closing) {
            // Up to the element it closes; an end tag of nothing open is passed over.
            for (auto at = open.rbegin(); at != open.rend(); ++at) {
                if (name.compare(at->name, Qt::CaseInsensitive) != 0)
                    continue;
                for (auto gone = open.rbegin(); gone != std::next(at); ++gone)
                    hiding -= gone->hides;
                open.erase(std::next(at).base(), open.end());
                break;
            }
            continue;
        }
        // End tags the browser would imply (stored mark-up has them all; a hand-made page may not).
        while (!open.empty() && endsImplicitly(name, open.back().name)) {
            hiding -= open.back().hides;
            open.pop_back();
        }
        const bool selfClosing = end > nameEnd && html.at(end - 1) == u'/';
        if (isVoid(name) || selfClosing)
            continue;
        const bool hides = hidesElement(QStringView(html).mid(nameEnd, end - nameEnd));
        open.push_back({name.toString(), hides});
        hiding += hides;
    }
    append(QStringView(html).mid(runStart));
    std::vector<ReaderLine> lines;
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype to = text.indexOf(u'\n', from);
        if (to < 0)
            to = text.size();
        ReaderLine line = folded(QStringView(text).mid(from, to - from), hidden, from);
        if (!line.text.isEmpty())
            lines.push_back(std::move(line));
        from = to + 1;
    }
    return lines;
}

QStringList visibleLines(const QString &html)
{
    QStringList lines;
    for (const ReaderLine &line : readerLines(html))
        lines << line.text;
    return lines;
}

namespace {

// The line cut around span, the date that begins it kept.
QString cut(const QString &line, TextFold::Span span)
{
    if (line.size() <= kShownCharacters)
        return line;
    const qsizetype at = span.from;
    const qsizetype length = span.to - span.from;
    const qsizetype around = std::max<qsizetype>(20, (kShownCharacters - length) / 2);
    qsizetype from = std::max<qsizetype>(0, at - around);
    qsizetype to = std::min(line.size(), at + length + around);
    // Whole words at the cuts.
    while (from > 0 && !line.at(from - 1).isSpace() && at - from < around + 15)
        --from;
    while (to < line.size() && !line.at(to).isSpace() && to - at < around + length + 15)
        ++to;
    QString shown = line.mid(from, to - from).trimmed();
    if (to < line.size())
        shown += QChar(0x2026);
    if (from > 0) {
        static const QRegularExpression date(
            QStringLiteral("^\\s*(\\d{4}-\\d{2}-\\d{2}|\\d{1,2}[./]\\d{1,2}[./]\\d{2,4})"));
        const QRegularExpressionMatch m = date.match(line);
        shown = (m.hasMatch() ? m.captured(1) + u' ' : QString()) + QChar(0x2026) + u' ' + shown;
    }
    return shown;
}

} // namespace

QString excerpt(const QString &line, const QString &term)
{
    if (line.size() <= kShownCharacters)
        return line;
    const TextFold::Folded text = TextFold::fold(line);
    const QString needle = TextFold::folded(term);
    const qsizetype at = needle.isEmpty() ? -1 : text.text.indexOf(needle);
    return cut(line, at < 0 ? TextFold::Span{} : TextFold::original(text, at, needle.size()));
}

namespace {

struct Place {
    TextFold::Span span; // in the line's text
    bool hidden = false;
};

// Where the folded term stands in a line, in the order of the line. A place with any part of it hidden is not one
// a reader can read; only the characters it is folded from count, not an invisible one beside them. Found again
// with the hidden parts left out, a place is one a reader reads (a hidden element inside a word leaves the word
// whole on the screen), and it stands for what it overlaps.
std::vector<Place> placesIn(const ReaderLine &line, const QString &needle, const QLocale &locale)
{
    std::vector<Place> places;
    const auto hiddenIn = [&](qsizetype from, qsizetype to) {
        return std::any_of(line.hidden.cbegin() + from, line.hidden.cbegin() + to, [](bool h) { return h; });
    };
    const TextFold::Folded text = TextFold::fold(line.text, locale);
    for (qsizetype at = text.text.indexOf(needle); at >= 0; at = text.text.indexOf(needle, at + needle.size())) {
        bool hidden = false;
        for (qsizetype k = at; k < at + needle.size() && !hidden; ++k)
            hidden = hiddenIn(text.from[static_cast<std::size_t>(k)], text.to[static_cast<std::size_t>(k)]);
        places.push_back({TextFold::original(text, at, needle.size()), hidden});
    }
    if (!hiddenIn(0, line.text.size()))
        return places;
    const TextFold::Folded shown = TextFold::fold(line.text, line.hidden, locale);
    for (qsizetype at = shown.text.indexOf(needle); at >= 0; at = shown.text.indexOf(needle, at + needle.size())) {
        const TextFold::Span span = TextFold::original(shown, at, needle.size());
        places.erase(
            std::remove_if(places.begin(), places.end(),
                           [&](const Place &p) { return p.span.from < span.to && span.from < p.span.to; }),
            places.end());
        places.push_back({span, false});
    }
    std::sort(places.begin(), places.end(),
              [](const Place &a, const Place &b) { return a.span.from < b.span.from; });
    return places;
}

} // namespace

bool holds(const QStringList &pageLines, const QString &term)
{
    if (PageCapture::anyLineHolds(pageLines, term))
        return true;
    const QLocale locale = QLocale::system();
    const QString needle = TextFold::folded(term, locale);
    if (needle.isEmpty())
        return false;
    const std::vector<ReaderLine> lines = readerLines(pageLines.join(u'\n'));
    return std::any_of(lines.cbegin(), lines.cend(),
                       [&](const ReaderLine &line) { return !placesIn(line, needle, locale).empty(); });
}

Found find(const QString &pageText, const QString &term)
{
    Found found;
    if (term.isEmpty())
        return found;
    const QLocale locale = QLocale::system();
    const QString needle = TextFold::folded(term, locale);
    for (const ReaderLine &line : needle.isEmpty() ? std::vector<ReaderLine>() : readerLines(pageText)) {
        const std::vector<Place> places = placesIn(line, needle, locale);
        if (places.empty())
            continue;
        const auto times = static_cast<int>(places.size());
        const auto hiddenTimes = static_cast<int>(
            std::count_if(places.cbegin(), places.cend(), [](const Place &p) { return p.hidden; }));
        found.count += times;
        found.hidden += hiddenTimes;
        const QString shown = cut(line.text, places.front().span);
        found.lines << (hiddenTimes == times ? tr("(hidden) %1").arg(shown) : shown);
        if (hiddenTimes < times && found.firstVisibleLine < 0)
            found.firstVisibleLine = static_cast<int>(found.lines.size()) - 1;
    }
    // The scan looks at the mark-up a line at a time, as the page file holds it.
    if (found.count == 0)
        found.markupOnly = PageCapture::anyLineHolds(TextCodec::splitLines(pageText), term);
    return found;
}

namespace {

// "3 mentions", "3 mentions (1 hidden in the page)", "1 mention, hidden in the page".
QString counted(const Found &found)
{
    const QString mentions = found.count == 1 ? tr("1 mention") : tr("%1 mentions").arg(found.count);
    if (found.hidden == 0)
        return mentions;
    if (found.hidden == found.count)
        return found.count == 1 ? tr("%1, hidden in the page").arg(mentions)
                                : tr("%1, all hidden in the page").arg(mentions);
    return tr("%1 (%2 hidden in the page)").arg(mentions).arg(found.hidden);
}

} // namespace

QString summary(const Found &found, const QString &term)
{
    if (!found.unreadable.isEmpty())
        return found.unreadable;
    if (found.count > 0) {
        // The line a reader can find in the page first.
        const QString &line = found.lines.value(std::max(0, found.firstVisibleLine));
        return counted(found) + QStringLiteral(": ") + line;
    }
    if (found.markupOnly)
        return tr("\u201c%1\u201d is found in the page's mark-up only (a tag, an attribute or a script), not in "
                  "the text shown.")
            .arg(term);
    return tr("No mention of \u201c%1\u201d in this page.").arg(term);
}

QString description(const Found &found, const QString &term)
{
    if (found.count == 0)
        return summary(found, term);
    QString text = found.count == 1 ? tr("1 mention of \u201c%1\u201d").arg(term)
                                    : tr("%1 mentions of \u201c%2\u201d").arg(found.count).arg(term);
    if (found.hidden > 0)
        text += found.hidden == found.count ? tr(", hidden in the page")
                                            : tr(" (%1 hidden in the page)").arg(found.hidden);
    text += u':';
    constexpr int kMostLines = 12;
    for (int i = 0; i < found.lines.size() && i < kMostLines; ++i)
        text += QStringLiteral("\n") + found.lines[i];
    if (found.lines.size() > kMostLines)
        text += QStringLiteral("\n") + tr("\u2026 and %1 more lines").arg(found.lines.size() - kMostLines);
    return text;
}

} // namespace Mentions

const Mentions::Found &MentionIndex::of(const QString &path, const QString &term)
{
    const QFileInfo file(path);
    Entry &entry = m_found[path];
    if (entry.size == file.size() && entry.modified == file.lastModified() && entry.term == term)
        return entry.found;
    entry = Entry{file.size(), file.lastModified(), term, {}};
    PageBuffer page;
    try {
        page.loadFile(path);
        entry.found = Mentions::find(page.lines().join(u'\n'), term);
    } catch (const TarvelError &error) {
        // A page that is missing or cannot be read has nothing to show but why.
        entry.found.unreadable = error.message();
    }
    return entry.found;
}
