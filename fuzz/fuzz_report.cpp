// The report reader: any bytes load or fail with our error; a table written back with every field quoted
// reads back the same.
#include "FuzzSupport.h"
#include "ReportTable.h"
#include "TarvelError.h"
#include "TextCodec.h"

// Decodes the fuzzer's bytes by their byte-order mark and parses them as a report. It then
// rebuilds the text with every field in double quotes, inner quotes doubled, fields joined by
// commas and rows by CRLF. It parses that text again and compares the row counts, each row's field
// count and every cell.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString text;
    try {
        text = TextCodec::decodeByBom(fuzzBytes(data, size)).text;
    } catch (const TarvelError &) {
        return 0;
    }
    const ReportTable table = ReportTable::parse(text);
    // Even an empty text parses as one row of one empty cell, so a table that passes this check is
    // never empty.
    FUZZ_CHECK(table.rowCount() >= 1 && table.columnCount() >= 1, "empty table");
    QStringList lines;
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList fields;
        // Each row is walked by its own field count rather than by the column count, so short rows
        // are written back short.
        for (int c = 0; c < table.fieldCount(r); ++c)
            fields << u'"' + table.cell(c, r).replace(u'"', QStringLiteral("\"\"")) + u'"';
        lines << fields.join(u',');
    }
    const ReportTable again = ReportTable::parse(lines.join(QStringLiteral("\r\n")));
    FUZZ_CHECK(again.rowCount() == table.rowCount(), "row count changed");
    for (int r = 0; r < table.rowCount(); ++r) {
        FUZZ_CHECK(again.fieldCount(r) == table.fieldCount(r), QStringLiteral("field count of row %1").arg(r));
        for (int c = 0; c < table.fieldCount(r); ++c)
            FUZZ_CHECK(again.cell(c, r) == table.cell(c, r), QStringLiteral("cell %1,%2").arg(c).arg(r));
    }
    return 0;
}
