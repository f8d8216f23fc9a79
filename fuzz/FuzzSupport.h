// Shared by the fuzz targets: a failed property stops the run with a message, like a crash would.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

// Aborting makes the fuzzer record the failure as a crash, with its input kept. The do-while
// wrapper makes the macro one statement even after an unbraced if, and what may be text or a
// QString.
#define FUZZ_CHECK(condition, what)                                                                               \
    do {                                                                                                          \
        if (!(condition)) {                                                                                       \
            std::fprintf(stderr, "property failed: %s\n", qPrintable(QString(what)));                             \
            std::abort();                                                                                         \
        }                                                                                                         \
    } while (false)

// Wraps the fuzzer's buffer in a QByteArray of exactly size bytes, so embedded zero bytes are
// kept.
inline QByteArray fuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}
