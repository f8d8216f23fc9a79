// Printing the export: the printer's margins for the page area the user set, and one job per copy.
#pragma once

#include <QRect>

#include <functional>

class QPrinter;
class QTextDocument;

namespace Printing {

// Prints shown on printer within pageRect (printer pixels), copies times, one job a copy numbered downwards (the
// last one printed is copy 1, as print queues have always shown them). afterEach runs after every job. Throws
// TarvelError when the printer reports an error.
void printCopies(QPrinter &printer, const QTextDocument &shown, const QRect &pageRect, int copies,
                 const std::function<void()> &afterEach = {});

} // namespace Printing
