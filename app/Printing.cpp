/*
 * Sets the printer's margins to the page area chosen by the user, lays out a print copy of the
 * shown document to that area's size, and prints it once for each requested copy. If the printer
 * reports an error, the loop stops by throwing.
 */
#include "Printing.h"

#include "ExportDocument.h"
#include "TarvelError.h"

#include <QCoreApplication>
#include <QPrinter>
#include <QTextDocument>

namespace Printing {

void printCopies(QPrinter &printer, const QTextDocument &shown, const QRect &pageRect, int copies,
                 const std::function<void()> &afterEach)
{
    const int dpi = printer.resolution();
    const PrintLayout::PrinterMetrics metrics = PrintLayout::metrics(printer.pageLayout(), dpi);
    const QRect area = PrintLayout::layoutArea(metrics, pageRect);
    printer.setFullPage(false);
    printer.setPageMargins(PrintLayout::paperMarginsPt(metrics, area), QPageLayout::Point);
    const std::unique_ptr<QTextDocument> document =
        ExportDocument::forPrinting(shown, QSizeF(area.size()) * 96.0 / dpi);
    // A count of zero or less prints nothing.
    for (; copies > 0; --copies) {
        // The job title users' print queues have always shown, kept as it is.
        printer.setDocName(QStringLiteral("MyApp: Copy %1").arg(copies));
        document->print(&printer);
        // The check comes before afterEach, so afterEach does not run for the job that failed.
        if (printer.printerState() == QPrinter::Error)
            throw TarvelError(
                QCoreApplication::translate("Printing", "The printer reported an error while printing."));
        if (afterEach)
            afterEach();
    }
}

} // namespace Printing
