#include "PageCapture.h"

#include "FileIO.h"
#include "TarvelError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

QString jsonStringValue(const QString &answer)
{
    if (!answer.startsWith(u'"'))
        return answer;
    // encodeURI leaves no quote or backslash in the text, so its literal is the text between the quotes.
    if (answer.size() >= 2 && answer.endsWith(u'"') && !answer.contains(u'\\') &&
        answer.indexOf(u'"', 1) == answer.size() - 1)
        return answer.mid(1, answer.size() - 2);
    // QJsonDocument reads only arrays and objects: put the literal in an array to read it.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(u'[' + answer.toUtf8() + u']', &error);
    if (error.error != QJsonParseError::NoError || !document.array().at(0).isString())
        return answer;
    return document.array().at(0).toString();
}

QString percentDecode(const QString &text)
{
    if (!text.contains(u'%'))
        return text;
    // Every character gives at most three bytes (a surrogate pair four, for two characters).
    QByteArray bytes(text.size() * 3, Qt::Uninitialized);
    char *out = bytes.data();
    const auto *const in = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = in[i];
        if (c == u'%') {
            if (i + 1 < size && in[i + 1] == u'%') {
                *out++ = '%';
                ++i;
                continue;
            }
            if (i + 2 >= size) {
                throw TarvelError(
                    QStringLiteral("Error decoding URL style (%XX) encoded string at position %1").arg(i));
            }
            const int high = hexValue(QChar(in[i + 1]));
            const int low = hexValue(QChar(in[i + 2]));
            if (high < 0 || low < 0) {
                throw TarvelError(QStringLiteral("Invalid URL encoded character (%1) at position %2")
                                      .arg(text.mid(i, 3))
                                      .arg(i));
            }
            *out++ = static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else {
            // A character beyond ASCII gives its UTF-8 bytes; a surrogate pair goes as one character.
            const qsizetype length = QChar::isHighSurrogate(c) && i + 1 < size ? 2 : 1;
            const QByteArray utf8 = QStringView(in + i, length).toUtf8();
            out = std::copy(utf8.begin(), utf8.end(), out);
            i += length - 1;
        }
    }
    bytes.truncate(out - bytes.constData());
    return TextCodec::decodeUtf8(bytes);
}

} // namespace

namespace PageCapture {

QString decodeAnswer(const QString &answerJson)
{
    return percentDecode(jsonStringValue(answerJson));
}

} // namespace PageCapture

void PageBuffer::setCapturedPage(const QString &markup)
{
    m_lines = {QStringLiteral("<html><body>"), markup, QStringLiteral("</body></html>")};
}

namespace {

// True when the bytes at start open a well-formed UTF-8 sequence: a lead byte in the standard ranges,
// exactly the continuation bytes it announces, and no further continuation byte.
bool opensUtf8Sequence(const QByteArray &bytes, qsizetype start)
{
    const auto at = [&](qsizetype i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
    const unsigned lead = at(start);
    int continuation = 0;
    unsigned low = 0x80, high = 0xBF; // allowed range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return false;
    }
    for (int k = 1; k <= continuation; ++k) {
        const unsigned byte = at(start + k);
        if (start + k >= bytes.size() || byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF))
            return false;
    }
    const unsigned after = at(start + continuation + 1);
    return !(start + continuation + 1 < bytes.size() && after >= 0x80 && after <= 0xBF);
}

} // namespace

TextFormat PageBuffer::detectFormat(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {Encoding::Utf8, true};
    if (bytes.startsWith("\xFF\xFE"))
        return {Encoding::Utf16LE, true};
    if (bytes.startsWith("\xFE\xFF"))
        return {Encoding::Utf16BE, true};
    const qsizetype window = std::min<qsizetype>(bytes.size(), 16384);
    for (qsizetype i = 0; i < window; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return {opensUtf8Sequence(bytes, i) ? Encoding::Utf8 : Encoding::Ansi, false};
    }
    return {Encoding::Ansi, false};
}

void PageBuffer::loadFile(const QString &fileName)
{
    setFileBytes(FileIO::read(fileName));
}

void PageBuffer::setFileBytes(const QByteArray &bytes)
{
    m_format = detectFormat(bytes);
    const QByteArrayView body =
        QByteArrayView(bytes).sliced(m_format.byteOrderMark ? (m_format.encoding == Encoding::Utf8 ? 3 : 2) : 0);
    QString text;
    switch (m_format.encoding) {
    case Encoding::Ansi: text = TextCodec::decodeAnsi(body.toByteArray()); break;
    case Encoding::Utf8: text = TextCodec::decodeUtf8(body); break;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: text = TextCodec::decodeByBom(bytes).text; break;
    }
    const qsizetype firstBreak = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (firstBreak >= 0) {
        const bool crlf = text.at(firstBreak) == u'\r' && text.mid(firstBreak + 1, 1) == QLatin1String("\n");
        m_lineBreak = crlf ? LineBreak::CrLf : text.at(firstBreak) == u'\n' ? LineBreak::Lf : LineBreak::Cr;
    }
    m_lines = TextCodec::splitLines(text);
}

QString PageBuffer::text() const
{
    static const QString breaks[] = {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r")};
    return m_lines.join(breaks[static_cast<int>(m_lineBreak)]);
}

bool PageCapture::anyLineHolds(const QStringList &lines, const QString &term)
{
    if (term.isEmpty())
        return false;
    // Both sides lower-cased by the user's locale, so "cohat" in a history finds "COHAT"; an occurrence
    // lies within one line. (The locale's lower-casing is also several times faster than QString's.)
    const QLocale locale = QLocale::system();
    const QString needle = locale.toLower(term);
    return std::any_of(lines.cbegin(), lines.cend(),
                       [&](const QString &line) { return locale.toLower(line).contains(needle); });
}

int PageBuffer::search(const QString &term) const
{
    return PageCapture::anyLineHolds(m_lines, term) ? 1 : 0;
}

QByteArray PageBuffer::fileBytes() const
{
    return TextCodec::encode(text(), m_format);
}

void PageBuffer::save(const QString &fileName) const
{
    FileIO::write(fileName, fileBytes());
}
