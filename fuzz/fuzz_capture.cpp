// The capture-answer decoder: any answer decodes or fails with our error; any text, encoded the way the
// browser's encodeURI and JSON do it, decodes back to itself.
#include "EncodeUri.h"
#include "FuzzSupport.h"
#include "PageCapture.h"
#include "TarvelError.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QString jsonLiteral(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString answer = QString::fromUtf8(fuzzBytes(data, size));
    try {
        PageCapture::decodeAnswer(answer);
    } catch (const TarvelError &) {
    }
    // Text the browser could have held: valid UTF-16 only (encodeURI throws on lone surrogates).
    if (answer.isValidUtf16()) {
        const QString decoded = PageCapture::decodeAnswer(jsonLiteral(encodeUri(answer)));
        FUZZ_CHECK(decoded == answer,
                   QStringLiteral("round trip of %1 gave %2").arg(answer.left(80), decoded.left(80)));
    }
    return 0;
}
