// What the browser's encodeURI makes of a text: URI characters stay, everything else is "%XX" of its UTF-8
// bytes. Used to make capture answers without a browser.
#pragma once

#include <QByteArray>
#include <QString>

inline QString encodeUri(const QString &text)
{
    static const QByteArray keep =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789;,/?:@&=+$-_.!~*'()#";
    QString out;
    for (char byte : text.toUtf8()) {
        if (keep.contains(byte))
            out += QLatin1Char(byte);
        else
            out += QStringLiteral("%%1").arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}
