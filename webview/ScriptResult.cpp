#include "ScriptResult.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

QString scriptResultToJson(const QVariant &result)
{
    if (!result.isValid() || result.isNull())
        return QStringLiteral("null");
    // QJsonDocument only writes arrays and objects: wrap the value and cut the brackets off again.
    const QJsonValue value = QJsonValue::fromVariant(result);
    if (value.isUndefined())
        return QStringLiteral("null");
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}
