// The sign-in written through: the cookies of the profile the Tarvel and scan views share, kept in a file of their
// own beside it as they change and put back at the next start. The browser writes its own cookie store only now
// and then, so a program killed soon after a sign-in would otherwise start signed out again.
#pragma once

#include <QHash>
#include <QNetworkCookie>
#include <QObject>
#include <QString>
#include <QTimer>

class QWebEngineProfile;

class CookieKeeper final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CookieKeeper)
public:
    // Puts back the cookies kept at path (those not expired) into profile, then keeps them from now on.
    CookieKeeper(QWebEngineProfile *profile, QString path, QObject *parent = nullptr);

private:
    static QByteArray keyOf(const QNetworkCookie &cookie);
    void write();

    QString m_path;
    QHash<QByteArray, QNetworkCookie> m_cookies;
    QTimer m_writeSoon;
};
