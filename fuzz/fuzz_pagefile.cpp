// The stored-page reader: any bytes read or fail with our error; a page read from a file with a byte-order
// mark is written and read back with the same lines (a trailing empty line aside: no break follows the last).
#include "FuzzSupport.h"
#include "PageCapture.h"
#include "TarvelError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PageBuffer buffer;
    try {
        buffer.setFileBytes(fuzzBytes(data, size));
    } catch (const TarvelError &) {
        return 0;
    }
    QStringList lines = buffer.lines();
    FUZZ_CHECK(!lines.isEmpty(), "no lines");
    if (!buffer.format().byteOrderMark)
        return 0; // without a mark, a file's first high byte decides how it reads: not a round trip
    PageBuffer again;
    again.setFileBytes(buffer.fileBytes());
    if (lines.size() > 1 && lines.constLast().isEmpty())
        lines.removeLast();
    FUZZ_CHECK(again.lines() == lines, "lines changed on the way through a file");
    return 0;
}
