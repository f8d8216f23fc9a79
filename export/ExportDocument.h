// The export: a short rich-text list of the ticked patients, its RTF form and the page arithmetic of
// printing it with margins.
#pragma once

#include <QByteArray>
#include <QMarginsF>
#include <QRect>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

class QPageLayout;
class ResultList;
class QTextDocument;

struct ExportRow {
    QString patientId;
    QString patientName;
    QString clientName;
};

namespace ExportDocument {

// Tab stops of every export paragraph, in points from the left margin.
constexpr double kTabStopsPt[] = {75, 175, 400};
// Space after each paragraph, in points.
constexpr double kSpaceAfterPt = 10;

// Loads the export template (font, paragraph spacing) into document, replacing what it held.
void loadTemplate(QTextDocument &document, const QString &html);

// Each ticked patient of list (a ticked top-level node) with its last child as the patient's name and its
// first as the client's, in list order.
std::vector<ExportRow> rowsOf(const ResultList &list);

// Clears document and writes the export: title, search line, headings (after a page break), one line per row.
void build(QTextDocument &document, const QString &searchTerm, const std::vector<ExportRow> &rows);

// The document as plain text with CR LF breaks and a form feed at each page break.
QString plainText(const QTextDocument &document);

// A copy of the document laid out for pages of pageSize (in the document's pixels), drawn without
// ligatures so that the printed text can be searched and copied as it was written.
std::unique_ptr<QTextDocument> forPrinting(const QTextDocument &document, const QSizeF &pageSize);

// The ticked patients as CSV for spreadsheets: the header "Patient ID,Patient Name,Client Name", one line per
// row, a field with a comma, quote or line break quoted (quotes doubled), a field starting with "=", "+",
// "-" or "@" led by an apostrophe so it is never taken for a formula; UTF-8 with a mark, CR LF line ends.
QByteArray csv(const std::vector<ExportRow> &rows);

// Saves the export to path, replacing any file of that name, by the name's ending (letter case ignored):
// ".csv" the rows as CSV, ".txt" the document as plain text, anything else the document as RTF. Throws
// "Cannot create file ..." with the earlier file unchanged.
void save(const QTextDocument &document, const std::vector<ExportRow> &rows, const QString &path);

} // namespace ExportDocument

namespace Rtf {

// The document as RTF: font table, sizes, bold, italic, tab stops, paragraph spacing, page breaks, and text
// outside ASCII as \u escapes with a "?" for readers that know none.
QByteArray write(const QTextDocument &document);

} // namespace Rtf

namespace PrintLayout {

enum MarginUnits { Unchanged = 0, Inches = 1, Centimetres = 2 };

struct PrinterMetrics {
    int dpiX = 0, dpiY = 0;       // dots per inch across and down
    int offsetX = 0, offsetY = 0; // physical offset of the printable area, in dots
    int printableWidth = 0, printableHeight = 0;
    int paperWidth = 0, paperHeight = 0;
};

// The page rectangle for margins (left, right, top, bottom) in units, relative to the printable area, in
// printer dots; halves round to the even neighbour. Units 0 leave current as it is.
QRect pageRect(const PrinterMetrics &printer, double left, double right, double top, double bottom, int units,
               const QRect &current);

// What a printer's page layout says at dpi: the paper, and the printable area within it (its unprintable
// edges are the layout's minimum margins).
PrinterMetrics metrics(const QPageLayout &layout, int dpi);
// Where the document is laid out: the page rectangle, or the whole printable area while none is set.
QRect layoutArea(const PrinterMetrics &printer, const QRect &pageRect);
// The paper's margins, in points, that leave exactly area (relative to the printable area) to print in.
QMarginsF paperMarginsPt(const PrinterMetrics &printer, const QRect &area);

} // namespace PrintLayout
