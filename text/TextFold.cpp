#include "TextFold.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// 2 for a surrogate pair at i, else 1.
qsizetype unitsAt(QStringView text, qsizetype i)
{
    return text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
}

} // namespace

namespace TextFold {

Folded fold(QStringView text, const QLocale &locale)
{
    QString plain; // folded, letter case still as written
    std::vector<qsizetype> from;
    std::vector<qsizetype> to;
    plain.reserve(text.size());
    from.reserve(static_cast<std::size_t>(text.size()));
    to.reserve(static_cast<std::size_t>(text.size()));
    const auto add = [&](QStringView part, qsizetype start, qsizetype end) {
        for (qsizetype i = 0; i < part.size();) {
            const QStringView unit = part.mid(i, unitsAt(part, i));
            i += unit.size();
            const char32_t c =
                unit.size() == 2 ? QChar::surrogateToUcs4(unit.at(0), unit.at(1)) : unit.at(0).unicode();
            if (QChar::category(c) == QChar::Other_Format)
                continue;
            // Blanks, ideographic ones too, as one space: a reader sees one gap.
            const bool space = QChar::isSpace(c);
            if (space && plain.endsWith(u' '))
                continue;
            plain += space ? QStringView(u" ") : unit;
            from.insert(from.end(), static_cast<std::size_t>(space ? 1 : unit.size()), start);
            to.insert(to.end(), static_cast<std::size_t>(space ? 1 : unit.size()), end);
        }
    };
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    // Most text is in its compatibility form already: then each character stands for itself.
    if (ascii || text.toString().normalized(QString::NormalizationForm_KC) == text) {
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype units = unitsAt(text, i);
            add(text.mid(i, units), i, i + units);
            i += units;
        }
    } else {
        // A cluster at a time, so that a letter and its marks compose and every folded character has a source.
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
        for (qsizetype start = 0, end = clusters.toNextBoundary(); end > start;
             start = end, end = clusters.toNextBoundary()) {
            const QStringView cluster = text.mid(start, end - start);
            if (cluster.size() == 1 && cluster.at(0).unicode() < 0x80)
                add(cluster, start, end);
            else
                add(cluster.toString().normalized(QString::NormalizationForm_KC), start, end);
        }
    }
    Folded folded;
    folded.text = locale.toLower(plain);
    if (folded.text.size() == plain.size()) {
        folded.from = std::move(from);
        folded.to = std::move(to);
        return folded;
    }
    // Lower-casing changed the length (a dotted capital I): a character at a time, to keep each one's source.
    folded.text.clear();
    for (qsizetype i = 0; i < plain.size();) {
        const qsizetype units = unitsAt(plain, i);
        const QString lower = locale.toLower(plain.mid(i, units));
        folded.text += lower;
        const auto count = static_cast<std::size_t>(lower.size());
        folded.from.insert(folded.from.end(), count, from[static_cast<std::size_t>(i)]);
        folded.to.insert(folded.to.end(), count, to[static_cast<std::size_t>(i)]);
        i += units;
    }
    return folded;
}

Folded fold(QStringView text, const std::vector<bool> &leftOut, const QLocale &locale)
{
    QString kept;
    std::vector<qsizetype> at; // per character of kept: where it stands in text
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!leftOut[static_cast<std::size_t>(i)]) {
            kept += text.at(i);
            at.push_back(i);
        }
    }
    Folded folded = fold(kept, locale);
    for (std::size_t k = 0; k < folded.from.size(); ++k) {
        folded.from[k] = at[static_cast<std::size_t>(folded.from[k])];
        folded.to[k] = at[static_cast<std::size_t>(folded.to[k] - 1)] + 1;
    }
    return folded;
}

QString folded(QStringView text, const QLocale &locale)
{
    return fold(text, locale).text;
}

Span original(const Folded &text, qsizetype at, qsizetype length)
{
    if (at < 0 || length <= 0 || at + length > text.text.size())
        return {};
    return {text.from[static_cast<std::size_t>(at)], text.to[static_cast<std::size_t>(at + length - 1)]};
}

} // namespace TextFold
