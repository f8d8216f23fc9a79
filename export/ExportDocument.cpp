/*
 * Builds the export as a rich-text document, writes it out as plain text, CSV or RTF, and works
 * out the printer arithmetic for its margins. loadTemplate sets the first paragraph's format, and
 * build reads that format back before it clears the text, so the template has to be loaded first
 * for its font and spacing to carry into every line. rowsOf supplies the rows to both build and
 * csv. save picks the writer from the file name's ending. PrintLayout turns margins into printer
 * dots and then into paper margins in points.
 */
#include "ExportDocument.h"

#include "FileIO.h"
#include "ResultList.h"
#include "TextCodec.h"

#include <QFont>
#include <QPageLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <map>

namespace {

// Layout units of a QTextDocument are pixels at 96 per inch; RTF and printers think in points and twips.
constexpr double kPixelsPerPoint = 96.0 / 72.0;

// Sets only size, weight and slant; build merges this over the template's run format, so the
// template's font family is kept.
QTextCharFormat runFormat(int points, bool bold, bool italic)
{
    QTextCharFormat format;
    format.setFontPointSize(points);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(italic);
    return format;
}

} // namespace

namespace ExportDocument {

void loadTemplate(QTextDocument &document, const QString &html)
{
    document.setHtml(html);
    // Qt's HTML takes margins in whole pixels (13 px would be 9.75 pt): the space after is set exactly.
    QTextCursor cursor(&document);
    QTextBlockFormat paragraph = cursor.blockFormat();
    // 10 pt times 96/72 gives 13.33 px, which is set as is rather than rounded to 13 px.
    paragraph.setBottomMargin(kSpaceAfterPt * kPixelsPerPoint);
    cursor.setBlockFormat(paragraph);
}

void build(QTextDocument &document, const QString &searchTerm, const std::vector<ExportRow> &rows)
{
    // Keep the template's font and spacing: clear the text, not the formats of the first paragraph.
    QTextCursor cursor(&document);
    // Read before the text is removed so the emptied first paragraph, and every run inserted
    // later, can be given the template's formats again.
    const QTextCharFormat base = QTextCursor(document.begin()).charFormat();
    QTextBlockFormat paragraph = document.begin().blockFormat();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    QList<QTextOption::Tab> tabs;
    // Points become layout pixels, so the 75 pt stop sits at 100 px.
    for (double stop : kTabStopsPt)
        tabs.append(QTextOption::Tab(stop * kPixelsPerPoint, QTextOption::LeftTab));
    paragraph.setTabPositions(tabs);
    paragraph.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
    cursor.setBlockFormat(paragraph);
    cursor.setBlockCharFormat(base);

    const auto insert = [&](const QString &text, int points, bool bold, bool italic) {
        QTextCharFormat format = base;
        format.merge(runFormat(points, bold, italic));
        cursor.insertText(text, format);
    };
    // Each block copies the prepared format, so tab stops and space after repeat on every line;
    // only a block that asks for it forces a new page.
    const auto newParagraph = [&](bool pageBreakBefore = false) {
        QTextBlockFormat next = paragraph;
        next.setPageBreakPolicy(pageBreakBefore ? QTextFormat::PageBreak_AlwaysBefore
                                                : QTextFormat::PageBreak_Auto);
        cursor.insertBlock(next);
    };

    insert(QStringLiteral("Tarvel Report"), 18, true, false);
    newParagraph();
    insert(QStringLiteral("searching for "), 12, false, false);
    insert(searchTerm, 12, false, true);
    newParagraph();
    newParagraph(true); // the form feed after the search line: the list starts on a page of its own
    insert(QStringLiteral("Patient ID\tPatient Name\tClient Name"), 12, true, false);
    for (const ExportRow &row : rows) {
        newParagraph();
        insert(row.patientId + u'\t' + row.patientName + u'\t' + row.clientName, 12, false, false);
    }
}

QString plainText(const QTextDocument &document)
{
    QString text;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            text += QLatin1String("\r\n");
        // The form feed comes after the CR LF, at the start of the line the break precedes.
        if (block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            text += u'\f';
        text += block.text();
    }
    return text;
}

std::vector<ExportRow> rowsOf(const ResultList &list)
{
    std::vector<ExportRow> rows;
    for (int patient : list.children(-1)) {
        const ListNode &node = list.node(patient);
        if (!node.checkable || !node.checked)
            continue;
        // A patient with no children still gets a row with both names empty; with a single child,
        // that child's text fills both names.
        const std::vector<int> &children = list.children(patient);
        // The names as a reader expects them: without the space a missing first name leaves in front.
        rows.push_back({node.text, children.empty() ? QString() : list.node(children.back()).text.trimmed(),
                        children.empty() ? QString() : list.node(children.front()).text.trimmed()});
    }
    return rows;
}

std::unique_ptr<QTextDocument> forPrinting(const QTextDocument &document, const QSizeF &pageSize)
{
    // The caller owns the clone. A zero document margin leaves the page size alone to set the text
    // area.
    std::unique_ptr<QTextDocument> copy(document.clone());
    copy->setDocumentMargin(0);
    copy->setPageSize(pageSize);
    // A ligature ("ti" in Carlito) is one glyph the PDF's text layer cannot map back to its letters.
    QFont font = copy->defaultFont();
    font.setStyleStrategy(QFont::PreferNoShaping);
    copy->setDefaultFont(font);
    QTextCursor all(copy.get());
    all.select(QTextCursor::Document);
    QTextCharFormat plainGlyphs;
    plainGlyphs.setFontStyleStrategy(QFont::PreferNoShaping);
    // The strategy is also merged into every run's own format, so it holds on runs as well as on
    // the default font.
    all.mergeCharFormat(plainGlyphs);
    return copy;
}

QByteArray csv(const std::vector<ExportRow> &rows)
{
    const auto field = [](QString value) {
        // For example, -5 becomes '-5, and =a"b becomes "'=a""b": the apostrophe is added first
        // and then lands inside the quotes.
        if (!value.isEmpty() && QStringLiteral("=+-@").contains(value.front()))
            value.prepend(u'\'');
        if (value.contains(u',') || value.contains(u'"') || value.contains(u'\r') || value.contains(u'\n'))
            value = u'"' + value.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
        return value;
    };
    QString text = QStringLiteral("Patient ID,Patient Name,Client Name\r\n");
    for (const ExportRow &row : rows)
        text += field(row.patientId) + u',' + field(row.patientName) + u',' + field(row.clientName) +
                QStringLiteral("\r\n");
    // The true asks for the UTF-8 mark the header comment promises.
    return TextCodec::encode(text, {Encoding::Utf8, true});
}

void save(const QTextDocument &document, const std::vector<ExportRow> &rows, const QString &path)
{
    // Endings are checked in order, so "list.txt.csv" is written as CSV and ".CSV" matches too.
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        FileIO::write(path, csv(rows));
    else if (path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        FileIO::write(path, TextCodec::encode(plainText(document), {}));
    else
        FileIO::write(path, Rtf::write(document));
}

} // namespace ExportDocument

namespace Rtf {
namespace {

void appendText(QByteArray &out, const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == u'\t') {
            out += "\\tab ";
        } else if (u == u'\f' || u == QChar::LineSeparator) {
            out += "\\line ";
        } else if (u >= 0x20 && u < 0x80) {
            out += static_cast<char>(u);
        } else if (u >= 0x80) {
            // RTF's \u takes a signed 16-bit number; each half of a surrogate pair goes on its own.
            out += "\\u" + QByteArray::number(static_cast<qint16>(u)) + '?';
        }
    }
}

int halfPoints(const QTextCharFormat &format)
{
    // Falls back from the run's own size to its font's, and then to 12 pt; 12 pt gives \fs24.
    const double points = format.fontPointSize() > 0 ? format.fontPointSize() : format.font().pointSizeF();
    return static_cast<int>(std::lround((points > 0 ? points : 12) * 2));
}

int twips(double pixels)
{
    // 1440 twips over 96 px gives 15 twips a pixel, so the 13.33 px space after becomes 200 twips,
    // which is 10 pt.
    return static_cast<int>(std::lround(pixels * 15.0));
} // 96 px an inch, 1440 twips

} // namespace

QByteArray write(const QTextDocument &document)
{
    std::map<QString, int> fonts;
    const auto fontIndex = [&](const QTextCharFormat &format) {
        QString family = format.fontFamilies().toStringList().value(0);
        if (family.isEmpty())
            family = format.font().family();
        if (family.isEmpty())
            family = document.defaultFont().family();
        // emplace keeps an existing entry, so each family keeps the index it got when first seen.
        // With \deff0, the first family met becomes the default.
        return fonts.emplace(family, static_cast<int>(fonts.size())).first->second;
    };

    QByteArray body;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        // The page break is written before \pard, so it ends the previous page rather than
        // belonging to the new paragraph.
        if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            body += "\\page\n";
        body += "\\pard\\plain";
        for (const QTextOption::Tab &tab : format.tabPositions())
            body += "\\tx" + QByteArray::number(twips(tab.position));
        if (format.bottomMargin() > 0)
            body += "\\sa" + QByteArray::number(twips(format.bottomMargin()));
        if (format.lineHeightType() == QTextBlockFormat::ProportionalHeight)
            body += "\\sl" + QByteArray::number(std::lround(240 * format.lineHeight() / 100.0)) + "\\slmult1";
        body += ' ';
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat run = fragment.charFormat();
            body += "{\\f" + QByteArray::number(fontIndex(run)) + "\\fs" + QByteArray::number(halfPoints(run));
            if (run.fontWeight() >= QFont::Bold)
                body += "\\b";
            if (run.fontItalic())
                body += "\\i";
            body += ' ';
            appendText(body, fragment.text());
            body += '}';
        }
        if (block.begin().atEnd()) // an empty paragraph still carries its size
            body += "{\\fs" + QByteArray::number(halfPoints(block.charFormat())) + "}";
        body += "\\par\n";
    }

    // The header is assembled after the body because the font table is only known once every run
    // has been visited.
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    std::vector<QString> byIndex(fonts.size());
    // The map is ordered by family name, not by index, so it is inverted to list fonts in index
    // order.
    for (const auto &[family, index] : fonts)
        byIndex[index] = family;
    for (std::size_t i = 0; i < byIndex.size(); ++i) {
        out += "{\\f" + QByteArray::number(static_cast<int>(i)) + "\\fswiss\\fcharset0 ";
        appendText(out, byIndex[i]);
        out += ";}";
    }
    out += "}\n\\viewkind4\n" + body + "}\n";
    return out;
}

} // namespace Rtf

namespace PrintLayout {

QRect pageRect(const PrinterMetrics &printer, double left, double right, double top, double bottom, int units,
               const QRect &current)
{
    // Unchanged ignores all four margins.
    if (units == Unchanged)
        return current;
    if (units == Centimetres) {
        left /= 2.54;
        right /= 2.54;
        top /= 2.54;
        bottom /= 2.54;
    }
    // std::nearbyint rounds halves to the even neighbour in the default rounding mode.
    const auto dots = [](int dpi, double inches) { return static_cast<int>(std::nearbyint(dpi * inches)); };
    // Margins are measured from the paper edge, and the offset makes them relative to the
    // printable area: 1 inch at 600 dpi with an offset of 25 dots gives l = 575. An exact 2.5 dots
    // rounds to 2.
    const int l = dots(printer.dpiX, left) - printer.offsetX;
    const int t = dots(printer.dpiY, top) - printer.offsetY;
    const int r = printer.printableWidth - dots(printer.dpiX, right) - printer.offsetX;
    const int b = printer.printableHeight - dots(printer.dpiY, bottom) - printer.offsetY;
    return QRect(QPoint(l, t), QPoint(r, b));
}

PrinterMetrics metrics(const QPageLayout &layout, int dpi)
{
    // Gives the whole paper in dots at dpi.
    const QRect paper = layout.fullRectPixels(dpi);
    QPageLayout inPoints = layout;
    // The minimum margins are read in points and then rounded to dots: 18 pt at 600 dpi is 150
    // dots.
    inPoints.setUnits(QPageLayout::Point);
    const QMarginsF unprintable = inPoints.minimumMargins();
    const auto dots = [dpi](qreal points) { return static_cast<int>(std::lround(points * dpi / 72.0)); };
    PrinterMetrics printer;
    printer.dpiX = printer.dpiY = dpi;
    printer.offsetX = dots(unprintable.left());
    printer.offsetY = dots(unprintable.top());
    printer.paperWidth = paper.width();
    printer.paperHeight = paper.height();
    printer.printableWidth = paper.width() - printer.offsetX - dots(unprintable.right());
    printer.printableHeight = paper.height() - printer.offsetY - dots(unprintable.bottom());
    return printer;
}

QRect layoutArea(const PrinterMetrics &printer, const QRect &pageRect)
{
    // An empty rectangle means none has been set, and the area then starts at the printable
    // origin.
    return pageRect.isEmpty() ? QRect(0, 0, printer.printableWidth, printer.printableHeight) : pageRect;
}

QMarginsF paperMarginsPt(const PrinterMetrics &printer, const QRect &area)
{
    // Adding the offsets turns the area's printable-relative edges into paper coordinates. All
    // four edges are scaled by dpiX, which metrics sets equal to dpiY.
    const QMarginsF dots(printer.offsetX + area.left(), printer.offsetY + area.top(),
                         printer.paperWidth - printer.offsetX - area.right(),
                         printer.paperHeight - printer.offsetY - area.bottom());
    return dots * 72.0 / printer.dpiX;
}

} // namespace PrintLayout
