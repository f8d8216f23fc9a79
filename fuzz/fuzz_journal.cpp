// The scan journal's reader: any bytes a damaged disk may leave are read without harm, refused with a message or
// read up to the last whole line; what it reads, written again with the journal's own lines, reads back the same.
#include "FuzzSupport.h"
#include "ReportTable.h"
#include "ScanJournal.h"
#include "TarvelError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    ScanJournal::Contents contents;
    try {
        contents = ScanJournal::parse(bytes);
    } catch (const TarvelError &) {
        return 0; // not a journal: refused, with a message
    }
    FUZZ_CHECK(contents.wholeLength <= bytes.size(), "whole length past the end");
    // Progress against a small report never reads outside it.
    const ReportTable table =
        ReportTable::parse(QStringLiteral("h,a,b,Patient ID,n\r\n1,A,B,11,R\r\n1,A,B,12,S\r\n"));
    const ScanJournal::Progress progress =
        ScanJournal::progressOf(contents, table, [](const QString &) { return true; });
    FUZZ_CHECK(progress.rowsDone <= progress.rowsTotal && progress.resumeRow <= table.dataRowCount(),
               "progress outside the report");
    // What was read, written again, reads back the same.
    QByteArray again = ScanJournal::headerLines(contents.header);
    for (const ScanJournal::Record &record : contents.records)
        again += ScanJournal::outcomeLine(record);
    for (auto tick = contents.ticks.cbegin(); tick != contents.ticks.cend(); ++tick)
        again += ScanJournal::tickLine(tick.key(), tick.value());
    const ScanJournal::Contents reread = ScanJournal::parse(again);
    FUZZ_CHECK(reread.header.term == contents.header.term && reread.header.report == contents.header.report &&
                   reread.records.size() == contents.records.size() && reread.ticks == contents.ticks,
               "a journal changed on the way through its own lines");
    return 0;
}
