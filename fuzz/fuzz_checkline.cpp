// The check-line parser: whatever it accepts is a 32-bit integer that reads back the same in decimal, and a
// plain decimal within range is always accepted.
#include "FuzzSupport.h"
#include "ListFile.h"

#include <algorithm>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromUtf8(fuzzBytes(data, size));
    const std::optional<qint32> value = ListFile::parseInteger(line);
    if (value) {
        FUZZ_CHECK(ListFile::parseInteger(QString::number(*value)) == value, line);
        if (*value >= 0)
            FUZZ_CHECK(ListFile::parseInteger(QStringLiteral(" $%1").arg(*value, 0, 16)) == value, line);
    }
    bool ok = false;
    const qlonglong reference = line.toLongLong(&ok, 10);
    const bool plainDecimal =
        !line.isEmpty() && line.front().isDigit() &&
        std::all_of(line.begin(), line.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (plainDecimal && ok && reference <= std::numeric_limits<qint32>::max())
        FUZZ_CHECK(value == std::optional<qint32>(static_cast<qint32>(reference)), line);
    return 0;
}
