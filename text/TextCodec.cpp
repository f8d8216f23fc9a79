/*
 * Converts between a file's bytes and QString. decodeByBom picks the decoder from a leading
 * byte-order mark and strips the mark; bytes without a mark go through the 8-bit table, which
 * never fails. encode goes the other way and falls back to UTF-8 with a mark when the 8-bit table
 * cannot hold the text, or when the written bytes would begin like a mark. The decoder and the
 * encoder share kCp1252High, so encode maps back exactly what decodeAnsi produces. Damaged UTF-16
 * either throws TarvelError or is repaired with U+FFFD by decodeDamagedUtf16, as the caller
 * chooses.
 */
#include "TextCodec.h"

#include "TarvelError.h"

#include <QStringDecoder>

#include <array>

namespace {

// Windows-1252 between 0x80 and 0x9F; the five unassigned bytes map to the C1 controls, as Windows does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Gives the byte for c, or -1 when the table has none. Code points below 0x80 and from 0xA0 to
// 0xFF are their own byte, so U+00E9 gives 0xE9. Bytes 0x80 to 0x9F are found by searching the
// table, and a character such as U+4E00 gives -1. A result of -1 is what makes ansiCanHold fail
// and encode switch to UTF-8.
int ansiByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == c)
            return 0x80 + i;
    }
    return -1;
}

// Callers take the byte-order mark off themselves; a U+FEFF after it is text and must stay.
constexpr auto kDecoderFlags = QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;

bool looksLikeMark(const QByteArray &bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
}

// UTF-16 with each damaged code unit (an unpaired surrogate, a last odd byte) as U+FFFD.
QString decodeDamagedUtf16(QByteArrayView bytes, bool littleEndian)
{
    // There is one code unit per byte pair, plus one for an odd last byte, so 5 bytes give 3
    // units, the last of them U+FFFD.
    QString text(bytes.size() / 2 + bytes.size() % 2, Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto low = static_cast<unsigned char>(bytes[littleEndian ? i : i + 1]);
        const auto high = static_cast<unsigned char>(bytes[littleEndian ? i + 1 : i]);
        *out++ = QChar(static_cast<char16_t>(high << 8 | low));
    }
    if (bytes.size() % 2 != 0)
        *out = QChar::ReplacementCharacter;
    // A valid pair is kept by skipping its low half. Any surrogate left alone, high or low,
    // becomes U+FFFD, so the result always passes isValidUtf16.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

QString decodeUtf16(QByteArrayView bytes, QStringDecoder::Encoding encoding, TextCodec::Damage damage)
{
    QStringDecoder decoder(encoding, kDecoderFlags);
    QString text = decoder.decode(bytes);
    // An odd byte count or an unpaired surrogate is not always flagged by the decoder itself.
    if (decoder.hasError() || bytes.size() % 2 != 0 || !text.isValidUtf16()) {
        if (damage == TextCodec::Damage::Refuse)
            throw TarvelError(TextCodec::noMappingMessage());
        // The text is decoded again by hand rather than taken from the decoder, so each damaged
        // unit becomes exactly one U+FFFD.
        return decodeDamagedUtf16(bytes, encoding == QStringDecoder::Utf16LE);
    }
    return text;
}

} // namespace

namespace TextCodec {

QString noMappingMessage()
{
    return QStringLiteral("No mapping for the Unicode character exists in the target multi-byte code page");
}

QString decodeAnsi(const QByteArray &bytes)
{
    // Each byte becomes exactly one QChar, so the text has as many characters as there are bytes
    // and nothing can fail.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

QString decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, kDecoderFlags);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw TarvelError(noMappingMessage());
    return text;
}

DecodedText decodeByBom(const QByteArray &bytes, Damage utf16Damage)
{
    // The mark is sliced off before decoding, and the decoders are built with ConvertInitialBom. A
    // second U+FEFF that follows the mark therefore reaches the text instead of being dropped as
    // another mark.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {decodeUtf8(QByteArrayView(bytes).sliced(3)), {Encoding::Utf8, true}};
    if (bytes.startsWith("\xFF\xFE"))
        return {decodeUtf16(QByteArrayView(bytes).sliced(2), QStringDecoder::Utf16LE, utf16Damage),
                {Encoding::Utf16LE, true}};
    if (bytes.startsWith("\xFE\xFF"))
        return {decodeUtf16(QByteArrayView(bytes).sliced(2), QStringDecoder::Utf16BE, utf16Damage),
                {Encoding::Utf16BE, true}};
    return {decodeAnsi(bytes), {Encoding::Ansi, false}};
}

bool ansiCanHold(const QString &text)
{
    for (QChar c : text) {
        if (ansiByte(c.unicode()) < 0)
            return false;
    }
    return true;
}

QByteArray encode(const QString &text, TextFormat format, TextFormat *formatUsed)
{
    // formatUsed is written here and again by every recursive call below, so the caller always
    // sees the format of the bytes actually returned.
    if (format.encoding == Encoding::Ansi && !ansiCanHold(text))
        format = {Encoding::Utf8, true};
    if (formatUsed)
        *formatUsed = format;
    QByteArray bytes;
    switch (format.encoding) {
    case Encoding::Ansi:
        bytes.resize(text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            bytes[i] = static_cast<char>(ansiByte(text.at(i).unicode()));
        // Text that starts like a byte-order mark ("ï»¿", "þÿ", "ÿþ") would be read back as one.
        return looksLikeMark(bytes) ? encode(text, {Encoding::Utf8, true}, formatUsed) : bytes;
    case Encoding::Utf8:
        bytes = text.toUtf8();
        // Without a mark, a text that begins with U+FEFF would start with the three mark bytes and
        // lose that character on reading. It is written with a mark instead: decodeByBom strips
        // the first mark and keeps the U+FEFF.
        if (!format.byteOrderMark && looksLikeMark(bytes))
            return encode(text, {Encoding::Utf8, true}, formatUsed);
        return (format.byteOrderMark ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + bytes;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        // Code units are written as they are, so a surrogate pair becomes four bytes in the same
        // order as in the QString.
        const bool little = format.encoding == Encoding::Utf16LE;
        if (format.byteOrderMark)
            bytes = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        bytes.reserve(bytes.size() + text.size() * 2);
        for (QChar c : text) {
            const char low = static_cast<char>(c.unicode() & 0xFF);
            const char high = static_cast<char>(c.unicode() >> 8);
            bytes.append(little ? low : high).append(little ? high : low);
        }
        return bytes;
    }
    }
    return bytes;
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        // The segment is taken before a CR LF pair is skipped, so "a\r\nb" gives "a" and "b", not
        // an empty line between them.
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    // A final segment is added only when text follows the last break, or when no break was found.
    // "a\n\n" gives "a" and "", and "" gives one empty line.
    if (start < size || lines.isEmpty())
        lines << text.mid(start);
    return lines;
}

} // namespace TextCodec
