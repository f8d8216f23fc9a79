// Where the term stands in a stored page: the lines of the history (tags dropped, entities decoded) that hold
// it, those a reader of the page cannot see marked as hidden, each cut to a readable length around it with the
// date that begins the line kept, and how many times it stands there. Compared as the scan compares: the term
// and the text folded as a person reads them (TextFold: full-width letters as plain ones, soft hyphens and
// zero-width characters left out, letter case ignored by the user's locale). When the scan's match lies only in
// the page's mark-up (an attribute, a tag, a script), that is said rather than nothing shown.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace Mentions {

struct Found {
    int count = 0;             // times the term stands in the page's text
    int hidden = 0;            // of them, in parts of the page a reader does not see (display:none, hidden)
    QStringList lines;         // the lines that hold it, cut around it; "(hidden) …" where every one is hidden
    int firstVisibleLine = -1; // the first of them a reader sees; -1 when none
    bool markupOnly = false;   // not in the text, but in the page's mark-up, where the scan found it
    QString unreadable;        // why the page file could not be read (gone, damaged); empty when it was read
};

// The text of an HTML page a line per block (paragraph, entry, line break, list item, row), without scripts,
// styles, templates and comments; each character marked when it stands in an element a reader does not see
// (the hidden attribute, an inline display:none or visibility:hidden). The scan finds the term there too.
struct ReaderLine {
    QString text;
    std::vector<bool> hidden; // per character of text
};
std::vector<ReaderLine> readerLines(const QString &html);
// The lines' texts alone.
QStringList visibleLines(const QString &html);
// Whether the scan takes a page (its mark-up as lines) for a match: term in one line of the mark-up, letter
// case ignored, or folded in a line of the text a reader sees. find() finds by the same rule.
bool holds(const QStringList &pageLines, const QString &term);
// The lines of a stored page's text (its mark-up, as the page file holds it) that hold term.
Found find(const QString &pageText, const QString &term);
// A line cut to about kShownCharacters around the term's first place in it, the date that begins it kept.
QString excerpt(const QString &line, const QString &term);
constexpr int kShownCharacters = 140;

// "3 mentions: 2026-11-20 … Plan: COHAT next month …" (the first line), or what else there is to say.
QString summary(const Found &found, const QString &term);
// Every line, one to a line, for a tooltip and a screen reader.
QString description(const Found &found, const QString &term);

} // namespace Mentions

// The mentions of each patient's stored page, worked out when they are first asked for and kept while the
// page file and the term stay as they are, so a long list costs nothing until its nodes are shown.
class MentionIndex final {
public:
    // The mentions of term in the page file at path; an unreadable page gives none, and why.
    const Mentions::Found &of(const QString &path, const QString &term);
    void clear() { m_found.clear(); }

private:
    struct Entry {
        qint64 size = -1;
        QDateTime modified;
        QString term;
        Mentions::Found found;
    };
    QHash<QString, Entry> m_found;
};
