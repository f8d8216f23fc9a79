#include "CookieKeeper.h"

#include "FileIO.h"
#include "TarvelError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <utility>

namespace {

// A burst of cookies (a page sets several at once) is written once, at its end.
constexpr int kWriteAfterMs = 100;

} // namespace

CookieKeeper::CookieKeeper(QWebEngineProfile *profile, QString path, QObject *parent)
    : QObject(parent), m_path(std::move(path))
{
    QWebEngineCookieStore *store = profile->cookieStore();
    QFile kept(m_path);
    if (kept.open(QIODevice::ReadOnly)) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const QNetworkCookie &cookie : QNetworkCookie::parseCookies(kept.readAll())) {
            if (cookie.isSessionCookie() || cookie.expirationDate() > now) {
                m_cookies.insert(keyOf(cookie), cookie);
                store->setCookie(cookie);
            }
        }
    }
    m_writeSoon.setSingleShot(true);
    m_writeSoon.setInterval(kWriteAfterMs);
    connect(&m_writeSoon, &QTimer::timeout, this, &CookieKeeper::write);
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie &cookie) {
        const QByteArray key = keyOf(cookie);
        if (m_cookies.contains(key) && m_cookies.value(key).toRawForm() == cookie.toRawForm())
            return;
        m_cookies.insert(key, cookie);
        m_writeSoon.start();
    });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie &cookie) {
        if (m_cookies.remove(keyOf(cookie)) > 0)
            m_writeSoon.start();
    });
    store->loadAllCookies();
}

QByteArray CookieKeeper::keyOf(const QNetworkCookie &cookie)
{
    return cookie.name() + '\t' + cookie.domain().toUtf8() + '\t' + cookie.path().toUtf8();
}

void CookieKeeper::write()
{
    QByteArray lines;
    for (const QNetworkCookie &cookie : std::as_const(m_cookies))
        lines += cookie.toRawForm() + '\n';
    try {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        FileIO::write(m_path, lines);
        // The same as the browser's own store: the sign-in is this user's alone.
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    } catch (const TarvelError &error) {
        // The browser's own store still keeps the sign-in, only later: nothing for the user to do.
        qWarning("%s", qPrintable(error.message()));
    }
}
