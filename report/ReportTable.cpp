#include "ReportTable.h"

#include "FileIO.h"
#include "TarvelError.h"
#include "TextCodec.h"

namespace {

// The value of a field that begins with a quote: up to the first quote not doubled, doubled quotes
// giving one, whatever follows the closing quote dropped.
void appendUnquoted(QString &out, const QChar *begin, const QChar *end)
{
    for (const QChar *p = begin + 1; p < end; ++p) {
        if (*p != u'"') {
            out.append(*p);
            continue;
        }
        if (p + 1 < end && p[1] == u'"') {
            out.append(u'"');
            ++p;
            continue;
        }
        return;
    }
}

} // namespace

ReportTable::ReportTable() : m_cellEnd{0}, m_rowFirstCell{0, 1} {}

int ReportTable::fieldCount(int row) const
{
    if (row < 0 || row >= rowCount())
        return 0;
    return static_cast<int>(m_rowFirstCell[row + 1] - m_rowFirstCell[row]);
}

QString ReportTable::cell(int column, int row) const
{
    if (column < 0 || column >= fieldCount(row))
        return {};
    const std::uint32_t index = m_rowFirstCell[row] + column;
    const std::uint32_t start = index == 0 ? 0 : m_cellEnd[index - 1];
    return m_text.mid(start, m_cellEnd[index] - start);
}

ReportTable ReportTable::load(const QString &path)
{
    return fromBytes(FileIO::read(path));
}

ReportTable ReportTable::fromBytes(const QByteArray &bytes)
{
    // A damaged UTF-16 report still loads: its damaged rows then fail one by one, visibly.
    return parse(TextCodec::decodeByBom(bytes, TextCodec::Damage::Replace).text);
}

ReportTable ReportTable::parse(const QString &text)
{
    ReportTable table;
    table.m_cellEnd.clear();
    table.m_rowFirstCell.clear();
    table.m_text.reserve(text.size());
    table.m_cellEnd.reserve(text.size() / 8 + 1);

    const QChar *const begin = text.constData();
    const QChar *const end = begin + text.size();
    const QChar *fieldStart = begin;
    bool inQuotes = false;
    int fields = 0;

    auto endField = [&](const QChar *fieldEnd) {
        if (fieldStart < fieldEnd && *fieldStart == u'"')
            appendUnquoted(table.m_text, fieldStart, fieldEnd);
        else
            table.m_text.append(fieldStart, fieldEnd - fieldStart);
        table.m_cellEnd.push_back(static_cast<std::uint32_t>(table.m_text.size()));
        ++fields;
    };
    auto endRow = [&] {
        table.m_rowFirstCell.push_back(static_cast<std::uint32_t>(table.m_cellEnd.size() - fields));
        table.m_columnCount = std::max(table.m_columnCount, fields);
        fields = 0;
    };

    int line = 1;
    int fieldLine = 1; // the line the open field began on
    const auto skipBreak = [&](const QChar *&p) {
        if (*p == u'\r' && p + 1 < end && p[1] == u'\n')
            ++p;
        ++line;
    };
    // quotedBreaks: a field that begins with a quote holds the line breaks up to its closing quote. oneLine: stop
    // after the first line. Returns where to go on: the start of a field that spans lines and turns out to be a
    // stray quote (never closed, or closed by a quote with more text after it, which only a stray quote
    // meeting a later quoted field gives), the next line after a oneLine read, or nullptr at the end.
    const auto read = [&](const QChar *from, bool quotedBreaks, bool oneLine) -> const QChar * {
        for (const QChar *p = from; p < end; ++p) {
            const char16_t c = p->unicode();
            if (c == u'"') {
                inQuotes = !inQuotes;
                if (!inQuotes && quotedBreaks && *fieldStart == u'"' && fieldLine != line) {
                    const QChar *next = p + 1;
                    const bool escapedQuote = next < end && *next == u'"';
                    const bool fieldEnds = next == end || *next == u',' || *next == u'\r' || *next == u'\n';
                    if (!escapedQuote && !fieldEnds)
                        return fieldStart;
                }
                continue;
            }
            const bool lineBreak = c == u'\r' || c == u'\n';
            if (c < 0x20 && !lineBreak && c != u'\t')
                table.m_binary = true;
            if (inQuotes && (!lineBreak || (quotedBreaks && *fieldStart == u'"'))) {
                // Commas inside quotes belong to the field, and so do line breaks inside a field that began
                // with a quote; a stray quote in the middle of a field never swallows the lines after it.
                if (lineBreak)
                    skipBreak(p);
                continue;
            }
            if (c == u',') {
                endField(p);
                fieldStart = p + 1;
                fieldLine = line;
            } else if (lineBreak) {
                endField(p);
                endRow();
                inQuotes = false; // quotes are counted per line
                skipBreak(p);
                fieldStart = p + 1;
                fieldLine = line;
                if (oneLine)
                    return p + 1;
            }
        }
        if (quotedBreaks && inQuotes && fieldStart < end && *fieldStart == u'"')
            return fieldStart;
        return nullptr;
    };
    for (const QChar *from = begin; from;) {
        const QChar *stray = read(from, true, false);
        if (!stray)
            break;
        // Nothing was stored since the stray field began: its line is read again on its own, its quotes counted
        // on it alone, and the lines after it as before. The status names the first such line.
        if (table.m_unclosedQuoteLine == 0)
            table.m_unclosedQuoteLine = fieldLine;
        inQuotes = false;
        line = fieldLine;
        from = read(stray, false, true);
    }
    // The last line, unless the text ended with its line break; an empty text is one empty line.
    if (fieldStart < end || table.m_rowFirstCell.empty() || fields > 0 || inQuotes) {
        endField(end);
        endRow();
    }
    table.m_rowFirstCell.push_back(static_cast<std::uint32_t>(table.m_cellEnd.size()));
    table.m_text.squeeze();
    table.m_cellEnd.shrink_to_fit();
    return table;
}

void ReportTableModel::setTable(std::shared_ptr<const ReportTable> table)
{
    beginResetModel();
    m_table = table ? std::move(table) : std::make_shared<const ReportTable>();
    m_notes.clear();
    m_outcomes.clear();
    m_inHand = 0;
    endResetModel();
}

int ReportTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_table->dataRowCount();
}

int ReportTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_table->columnCount();
}

QVariant ReportTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == kOutcomeRole)
        return static_cast<int>(m_outcomes.value(index.row() + 1, RowOutcome::None));
    if (role == kInHandRole)
        return index.row() + 1 == m_inHand;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    // A cell of megabytes would take the grid seconds to measure and paint: it shows its beginning.
    const QString text = m_table->cell(index.column(), index.row() + 1);
    const qsizetype limit = role == Qt::DisplayRole ? kShownCharacters : kTooltipCharacters;
    const QString shown = text.size() <= limit ? text : QStringView(text).left(limit).toString() + QChar(0x2026);
    QString note = role == Qt::ToolTipRole ? m_notes.value(index.row() + 1) : QString();
    if (role == Qt::ToolTipRole) {
        // What the scan made of the row, said in words as well as shown by its mark.
        static const char *const said[] = {
            nullptr, QT_TRANSLATE_NOOP("ReportTableModel", "Scan: a match"),
            QT_TRANSLATE_NOOP("ReportTableModel", "Scan: no match"),
            QT_TRANSLATE_NOOP("ReportTableModel", "Scan: failed (see the failed rows)"),
            QT_TRANSLATE_NOOP("ReportTableModel", "Scan: an empty history")};
        const int outcome = static_cast<int>(m_outcomes.value(index.row() + 1, RowOutcome::None));
        if (said[outcome])
            note = note.isEmpty() ? tr(said[outcome]) : tr(said[outcome]) + u'\n' + note;
    }
    return note.isEmpty() ? QVariant(shown)
                          : QVariant(shown.isEmpty() ? note : shown + QStringLiteral("\n\n") + note);
}

void ReportTableModel::setRowNote(int row, const QString &note)
{
    if (note.isEmpty())
        m_notes.remove(row);
    else
        m_notes.insert(row, note);
    if (row >= 1 && row <= rowCount())
        emit dataChanged(index(row - 1, 0), index(row - 1, columnCount() - 1), {Qt::ToolTipRole});
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return m_table->cell(section, 0);
    return section + 1;
}

void ReportTableModel::setRowOutcome(int row, RowOutcome outcome)
{
    if (outcome == RowOutcome::None)
        m_outcomes.remove(row);
    else
        m_outcomes.insert(row, outcome);
    if (row >= 1 && row <= rowCount())
        emit dataChanged(index(row - 1, 0), index(row - 1, columnCount() - 1));
}

void ReportTableModel::setRowInHand(int row)
{
    const int before = std::exchange(m_inHand, row);
    for (const int changed : {before, row}) {
        if (changed >= 1 && changed <= rowCount())
            emit dataChanged(index(changed - 1, 0), index(changed - 1, columnCount() - 1));
    }
}
