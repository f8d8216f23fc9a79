// Stored pages are data, not programs. They are shown through an address scheme of the program's own
// ("tarvel-stored:"), served from memory: no "file:" address whose scripts could read other local files,
// and no size cap like that of "data:" addresses. A page showing one may fetch nothing and go nowhere: every
// request it makes (images, style sheets, frames) is blocked, inline "data:" images excepted, and so is
// every navigation it starts itself (a refresh, a link); the program's own navigations still go through.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

namespace StoredPages {

constexpr const char *kScheme = "tarvel-stored";

// Makes the scheme known to the engine. Call once, before any browser profile exists.
void registerScheme();
bool isStoredPage(const QUrl &url);

} // namespace StoredPages

// Serves the stored pages handed to it, by the address it gave them.
class StoredPageServer final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StoredPageServer)
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    // The page's address; the page it replaces under owner (a view keeps one page) is forgotten.
    QUrl add(const void *owner, const QString &html);
    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    QHash<const void *, QUrl> m_pageOf;
    QHash<QString, QByteArray> m_pages;
    quint64 m_next = 0;
};

// The requests of one view's pages: what a stored page asks for is blocked; the pages the scan visits are asked
// of Tarvel itself each time, never answered from the browser's cache (an old redirect, a page since changed).
class PageRequestGuard final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageRequestGuard)
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
    int blocked() const { return m_blocked; }
    void setFromTarvelItself(bool fresh) { m_fresh = fresh; }

private:
    int m_blocked = 0;
    bool m_fresh = false;
};
