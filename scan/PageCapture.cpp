#include "PageCapture.h"

#include "TarvelError.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSaveFile>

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

QString captureScript()
{
    return QStringLiteral("encodeURI(document.getElementById(\"patientHistory\").innerHTML)");
}

QString decodeAnswer(const QString &answerJson)
{
    return percentDecode(jsonStringValue(answerJson));
}

bool isPlainFileName(const QString &name)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    // Names Windows reserves for devices, with or without an extension, and characters it refuses.
    static const QStringList reserved = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                         QStringLiteral("NUL")};
    const QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    if (reserved.contains(stem))
        return false;
    if (stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))) &&
        stem.at(3) >= u'1' && stem.at(3) <= u'9')
        return false;
    for (QChar c : QStringLiteral("<>:\"|?*")) {
        if (name.contains(c))
            return false;
    }
    return true;
}

} // namespace PageCapture

void PageBuffer::setCapturedPage(const QString &markup)
{
    m_lines = {QStringLiteral("<html><body>"), markup, QStringLiteral("</body></html>")};
}

QString PageBuffer::text() const
{
    static const QString breaks[] = {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r")};
    return m_lines.join(breaks[static_cast<int>(m_lineBreak)]);
}

int PageBuffer::search(const QString &term) const
{
    if (term.isEmpty())
        return 0;
    // Both sides lower-cased by the user's locale, so "cohat" in a history finds "COHAT"; an occurrence
    // lies within one line. (The locale's lower-casing is also several times faster than QString's.)
    const QLocale locale = QLocale::system();
    const QString needle = locale.toLower(term);
    for (const QString &line : m_lines) {
        if (locale.toLower(line).contains(needle))
            return 1;
    }
    return 0;
}

QByteArray PageBuffer::fileBytes() const
{
    return TextCodec::encode(text(), m_format);
}

void PageBuffer::save(const QString &fileName) const
{
    QSaveFile file(fileName);
    const auto fail = [&] {
        throw TarvelError(
            QStringLiteral("Cannot create file \"%1\". %2")
                .arg(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()), file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly))
        fail();
    file.write(fileBytes());
    if (!file.commit())
        fail();
}
