#include "StoredPages.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace StoredPages {

void registerScheme()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // No flags: such a page may not read local files, nor be read by others.
    QWebEngineUrlScheme::registerScheme(scheme);
}

bool isStoredPage(const QUrl &url)
{
    return url.scheme() == QLatin1String(kScheme);
}

} // namespace StoredPages

QUrl StoredPageServer::add(const void *owner, const QString &html)
{
    const QUrl earlier = m_pageOf.value(owner);
    if (earlier.isValid())
        m_pages.remove(earlier.path());
    const QString name = QStringLiteral("page-%1.html").arg(++m_next);
    m_pages.insert(name, html.toUtf8());
    QUrl url;
    url.setScheme(QLatin1String(StoredPages::kScheme));
    url.setPath(name);
    m_pageOf.insert(owner, url);
    return url;
}

void StoredPageServer::requestStarted(QWebEngineUrlRequestJob *job)
{
    const auto page = m_pages.constFind(job->requestUrl().path());
    if (page == m_pages.constEnd()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto *body = new QBuffer(job);
    body->setData(*page);
    job->reply("text/html;charset=utf-8", body);
}

void PageRequestGuard::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (m_fresh) {
        switch (info.resourceType()) {
        case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
        case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
        case QWebEngineUrlRequestInfo::ResourceTypeXhr:
            // The page and what it fetches of its history; its scripts and pictures may come from the cache.
            info.setHttpHeader("Cache-Control", "no-cache");
            info.setHttpHeader("Pragma", "no-cache");
            break;
        default: break;
        }
    }
    if (!StoredPages::isStoredPage(info.firstPartyUrl()))
        return;
    const QString scheme = info.requestUrl().scheme();
    if (scheme == QLatin1String(StoredPages::kScheme) || scheme == QLatin1String("data"))
        return;
    // A main-frame navigation typed by the program is let through by the page; anything else is the
    // stored page's own doing.
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
        info.navigationType() == QWebEngineUrlRequestInfo::NavigationTypeTyped)
        return;
    ++m_blocked;
    info.block(true);
}
