// The downloaded dispensing report as a table of strings. Row 0 is the header line. All cell text is kept
// in one string with an end offset per cell, so a report of 100,000 rows loads fast and stays small.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

class ReportTable final {
public:
    // Columns the scan reads.
    static constexpr int kFirstName = 1;
    static constexpr int kLastName = 2;
    static constexpr int kPatientId = 3;
    static constexpr int kPatientName = 4;

    ReportTable(); // one row with one empty cell, like an empty file

    // Reads a report file; throws TarvelError "Cannot open file ..." or the no-mapping error.
    static ReportTable load(const QString &path);
    // The same from a report file's bytes, for a caller that needs them for more than the table.
    static ReportTable fromBytes(const QByteArray &bytes);
    // Parses decoded text: comma-separated, double quotes; a field that begins with a quote may hold line
    // breaks, any other field ends at the end of its line. A quoted field still open at the end of the text
    // ends with its line instead, and every line after it is a row of its own.
    static ReportTable parse(const QString &text);

    int rowCount() const { return static_cast<int>(m_rowFirstCell.size()) - 1; }
    // The rows after the header line: the patients' rows, numbered from 1.
    int dataRowCount() const { return std::max(0, rowCount() - 1); }
    int columnCount() const { return m_columnCount; }
    int fieldCount(int row) const;
    // Empty outside the table.
    QString cell(int column, int row) const;
    // The line (from 1) on which a quoted field began that was never closed; 0 if none.
    int unclosedQuoteLine() const { return m_unclosedQuoteLine; }
    // Control characters other than tabs and line breaks: a binary file, not a text report.
    bool holdsBinaryData() const { return m_binary; }
    // The scan reads the first five columns; a report has them, and is text.
    static constexpr int kColumnsRead = 5;
    bool looksLikeReport() const { return !m_binary && m_columnCount >= kColumnsRead; }

private:
    QString m_text;
    std::vector<std::uint32_t> m_cellEnd;      // end of each cell in m_text; a cell starts where the last ended
    std::vector<std::uint32_t> m_rowFirstCell; // index of each row's first cell, plus one past the last row
    int m_columnCount = 1;
    int m_unclosedQuoteLine = 0;
    bool m_binary = false;
};

// The grid's view of a report: the header line as column titles, the data rows below.
class ReportTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    // How much of a long cell the grid shows, and its tooltip; the table keeps the whole text.
    static constexpr qsizetype kShownCharacters = 500;
    static constexpr qsizetype kTooltipCharacters = 2000;
    // What the scan made of a row, and the row it has in hand, for the grid to show.
    enum class RowOutcome { None, Match, NoMatch, Failed, EmptyHistory };
    static constexpr int kOutcomeRole = Qt::UserRole + 1; // a RowOutcome, as an int
    static constexpr int kInHandRole = Qt::UserRole + 2;  // true for the cells of the row in hand

    using QAbstractTableModel::QAbstractTableModel;

    // A new table forgets the notes of the one before.
    void setTable(std::shared_ptr<const ReportTable> table);
    const ReportTable &table() const { return *m_table; }
    // What the scan has to say of a report row (1 for the first data row), shown in the tooltip of its cells;
    // empty: nothing.
    void setRowNote(int row, const QString &note);
    // What the scan made of a row (1 for the first data row); None: not decided (yet, or again).
    void setRowOutcome(int row, RowOutcome outcome);
    // The row the scan has in hand; 0: none.
    void setRowInHand(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const ReportTable> m_table = std::make_shared<const ReportTable>();
    QHash<int, QString> m_notes;
    QHash<int, RowOutcome> m_outcomes;
    int m_inHand = 0;
};
