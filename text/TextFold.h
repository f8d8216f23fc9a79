// Text as a person reads it, for finding a term in it: each cluster (a character and the marks on it) in its
// compatibility form (NFKC: full-width letters, ligatures and other look-alike forms become the plain letters),
// invisible format characters (Unicode category Cf: soft hyphen, zero-width space and joiners, word joiner,
// direction marks) left out, a run of blanks as one space, letter case ignored by the user's locale. The term and
// the text are folded alike; every folded character knows the cluster of the text it came from, so a place
// found in the folded text can be shown, and judged, in the text itself.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

#include <vector>

namespace TextFold {

struct Folded {
    QString text;
    // Per character of text: where the cluster it came from begins in the original, and where it ends.
    std::vector<qsizetype> from;
    std::vector<qsizetype> to;
};

Folded fold(QStringView text, const QLocale &locale = QLocale::system());
// The same with the characters marked in leftOut (one mark per character of text) left out, as if not there.
Folded fold(QStringView text, const std::vector<bool> &leftOut, const QLocale &locale = QLocale::system());
// The folded text alone, as a term is searched for.
QString folded(QStringView text, const QLocale &locale = QLocale::system());

// The part of the original text that the folded characters from at, length of them, came from.
struct Span {
    qsizetype from = 0;
    qsizetype to = 0;
};
Span original(const Folded &text, qsizetype at, qsizetype length);

} // namespace TextFold
