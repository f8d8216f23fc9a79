// Bytes to text and back for every file the tool reads or writes: byte-order marks, strict UTF-8, the
// 8-bit ANSI code page (Windows-1252 here) and line breaks. Nothing else converts bytes by hand.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

enum class Encoding { Ansi, Utf8, Utf16LE, Utf16BE };

struct TextFormat {
    Encoding encoding = Encoding::Ansi;
    bool byteOrderMark = false;
    friend bool operator==(const TextFormat &a, const TextFormat &b)
    {
        return a.encoding == b.encoding && a.byteOrderMark == b.byteOrderMark;
    }
};

struct DecodedText {
    QString text;
    TextFormat format;
};

namespace TextCodec {

// The message of every text that is not what its encoding says.
QString noMappingMessage();

// What to do with damaged UTF-16: refuse the text, or read each damaged code unit as U+FFFD.
enum class Damage { Refuse, Replace };

// A byte-order mark selects UTF-8 or UTF-16; without one the bytes are read in the ANSI code page.
// Throws TarvelError(noMappingMessage()) for invalid UTF-8 after a mark, and for damaged UTF-16 unless
// told to replace what is damaged.
DecodedText decodeByBom(const QByteArray &bytes, Damage utf16Damage = Damage::Refuse);

QString decodeAnsi(const QByteArray &bytes);
// Strict: throws TarvelError(noMappingMessage()) on any invalid sequence.
QString decodeUtf8(QByteArrayView bytes);
bool ansiCanHold(const QString &text);

// Writes text in format, mark first when the format has one. Text that the ANSI code page cannot hold
// exactly is written as UTF-8 with a mark instead, so no character is lost; formatUsed tells which.
QByteArray encode(const QString &text, TextFormat format, TextFormat *formatUsed = nullptr);

// Splits at CR LF, LF or CR. A break at the very end makes no extra empty line; an empty text is one
// empty line.
QStringList splitLines(const QString &text);

} // namespace TextCodec
