/*
 * Wraps a QWebEngineView and its BrowserPage that are created late, behind a small interface.
 * Until create runs, most setters only store their value (address, highlight, startup script,
 * zoom, kept-visible, scanning), some calls are dropped, and create then applies the stored values
 * to the new page. Creation is requested by the first Navigate or by showEvent, goes through a
 * zero-delay timer and happens once. The engine's loading info is turned into loadStarted and
 * loadEnded with an HTTP status, a network reason and an aborted flag. Script results come back
 * numbered, as JSON, through ScriptCompleted.
 */
#include "BrowserView.h"

#include "BrowserPage.h"
#include "ScriptResult.h"
#include "StoredPages.h"

#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineFindTextResult>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <utility>

// The guard exists from the start, so its scanning flag can be set before the page it is later
// installed on exists.
BrowserView::BrowserView(QWebEngineProfile *profile, QWidget *parent)
    : QWidget(parent), m_profile(profile), m_guard(new PageRequestGuard(this))
{
    auto *layout = new QVBoxLayout(this);
    // No margins, so the browser view fills this widget.
    layout->setContentsMargins(0, 0, 0, 0);
}

void BrowserView::Navigate(const QString &address)
{
    // Before creation only the latest address is kept; it replaces any earlier one, and create
    // navigates to it.
    if (!isReady()) {
        m_pendingAddress = address;
        requestCreation();
        return;
    }
    m_view->setUrl(QUrl(address)); // the page sets the scripts for it (BrowserPage)
}

void BrowserView::ReloadFromNetwork()
{
    if (isReady())
        m_page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

void BrowserView::NavigateToString(const QString &html)
{
    // Unlike an address, HTML given before the view is ready is dropped, not kept.
    if (!isReady())
        return;
    // The profile hands its scheme handlers out read-only; the server is the program's own (BrowserProfiles).
    auto *pages = qobject_cast<StoredPageServer *>(
        const_cast<QWebEngineUrlSchemeHandler *>(m_profile->urlSchemeHandler(QByteArray(StoredPages::kScheme))));
    // The profile may have no handler for the scheme, or one of another class: then nothing is
    // shown.
    if (!pages)
        return;
    // Scripts go off for it in this view's own settings only, never in the shared profile (BrowserPage).
    m_view->setUrl(pages->add(this, html));
}

int BrowserView::blockedRequests() const
{
    return m_guard->blocked();
}

void BrowserView::setKeptVisible(bool kept)
{
    m_keptVisible = kept;
    if (kept && isReady())
        m_page->setVisible(true);
}

void BrowserView::setScanning(bool scanning)
{
    m_scanning = scanning;
    // The guard learns the flag at once; the page only if it exists, otherwise create passes
    // m_scanning on.
    m_guard->setFromTarvelItself(scanning);
    if (isReady())
        m_page->setScanning(scanning);
}

void BrowserView::setHighlight(const QString &text)
{
    m_highlight = text;
}

void BrowserView::findNext(bool backward)
{
    if (!isReady() || m_highlight.isEmpty())
        return;
    // The find answer arrives later; the guard keeps it from emitting on a view destroyed
    // meanwhile.
    QPointer<BrowserView> self(this);
    m_page->findText(m_highlight, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                     [self](const QWebEngineFindTextResult &result) {
                         if (self)
                             emit self->found(result.activeMatch(), result.numberOfMatches());
                     });
}

void BrowserView::setStartupScript(const QString &source)
{
    m_startupScript = source;
    if (isReady())
        installStartupScript();
}

void BrowserView::installStartupScript()
{
    const QString name = QStringLiteral("tarvel-startup");
    // Removing the earlier script by name first makes a new call replace it rather than add a
    // second, and an empty source clears it.
    for (const QWebEngineScript &old : m_page->scripts().find(name))
        m_page->scripts().remove(old);
    if (m_startupScript.isEmpty())
        return;
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(m_startupScript);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld); // where the page's own fetch and XMLHttpRequest live
    script.setRunsOnSubFrames(true);                // a frame's requests are the page's work too
    m_page->scripts().insert(script);
}

void BrowserView::fetchText(const std::function<void(const QString &)> &done)
{
    // When not ready, done is still called, at once and with an empty string, so each call gets
    // exactly one answer.
    if (!isReady()) {
        done(QString());
        return;
    }
    m_page->toPlainText(done);
}

quint64 BrowserView::ExecuteScript(const QString &script)
{
    if (!isReady())
        return 0;
    // Numbers start at 1, leaving 0 to mean dropped: the first script gets 1, the next 2, and each
    // ScriptCompleted carries its number so the caller can match it.
    const quint64 request = ++m_lastRequest;
    QPointer<BrowserView> self(this);
    m_page->runJavaScript(script, [self, request](const QVariant &result) {
        if (self)
            emit self->ScriptCompleted(self, 0, scriptResultToJson(result), request);
    });
    return request;
}

QUrl BrowserView::url() const
{
    return isReady() ? m_view->url() : QUrl();
}

QString BrowserView::title() const
{
    return isReady() ? m_view->title() : QString();
}

void BrowserView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    requestCreation();
}

void BrowserView::setZoom(qreal factor)
{
    m_zoom = factor;
    if (m_view)
        m_view->setZoomFactor(factor);
}

void BrowserView::requestCreation()
{
    // The flag is never reset, so create runs once even when both showEvent and Navigate ask for
    // it.
    if (m_creationRequested)
        return;
    m_creationRequested = true;
    QTimer::singleShot(0, this, &BrowserView::create);
}

void BrowserView::create()
{
    m_view = new QWebEngineView(this);
    // The page is a child of the view and goes away with it; its interceptor and scanning flag are
    // set before any load.
    m_page = new BrowserPage(m_profile, window(), m_view);
    m_page->setUrlRequestInterceptor(m_guard);
    m_page->setScanning(m_scanning);
    connect(m_page, &BrowserPage::askedAPerson, this, &BrowserView::askedAPerson);
    connect(m_page, &BrowserPage::credentialsAsked, this, &BrowserView::credentialsAsked);
    connect(m_page, &BrowserPage::credentialsWanted, this, &BrowserView::credentialsWanted);
    // The startup script is installed before setPage and before any address is set, so even the
    // first document gets it.
    installStartupScript();
    m_view->setPage(m_page);
    layout()->addWidget(m_view);
    connect(m_view, &QWebEngineView::loadFinished, this, &BrowserView::loadFinished);
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (ok && !m_highlight.isEmpty())
            findNext(false); // marks every place, the first as current, and scrolls it into view
    });
    connect(m_view, &QWebEngineView::urlChanged, this, &BrowserView::urlChanged);
    // The view hides its page with itself; a page kept visible is shown again at once.
    connect(m_page, &QWebEnginePage::visibleChanged, this, [this](bool visible) {
        if (m_keptVisible && !visible)
            m_page->setVisible(true);
    });
    if (m_keptVisible)
        m_page->setVisible(true);
    // A zoom set before creation was only stored in m_zoom; it is applied here.
    m_view->setZoomFactor(m_zoom);
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        // The engine may take a page of another site back to its own zoom.
        if (!qFuzzyCompare(m_view->zoomFactor(), m_zoom))
            m_view->setZoomFactor(m_zoom);
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
            emit loadStarted(info.url());
            return;
        }
        // Example: a 404 error page gives ok false, httpStatus 404, an empty networkError and
        // aborted false.
        const bool ok = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
        const bool httpError = !ok && info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
        constexpr int kAborted = -3; // the engine's net::ERR_ABORTED: a newer navigation took over
        // A stopped load counts as aborted even with no error code, and an aborted load is never
        // reported as unreachable.
        const bool aborted =
            info.status() == QWebEngineLoadingInfo::LoadStoppedStatus || (!ok && info.errorCode() == kAborted);
        bool unreachable = false;
        // Only these four domains mean the server was not reached; then networkError carries the
        // engine's text, for instance after a DNS failure, with httpStatus 0.
        switch (info.errorDomain()) {
        case QWebEngineLoadingInfo::ConnectionErrorDomain:
        case QWebEngineLoadingInfo::HttpErrorDomain:
        case QWebEngineLoadingInfo::CertificateErrorDomain:
        case QWebEngineLoadingInfo::DnsErrorDomain: unreachable = !ok && !aborted; break;
        default: break;
        }
        emit loadEnded(info.url(), ok, httpError ? info.errorCode() : 0,
                       unreachable ? info.errorString() : QString(), aborted);
    });
    // ready is emitted before the pending navigation starts; exchange empties the stored address
    // so it is used once.
    emit ready();
    if (!m_pendingAddress.isEmpty())
        m_view->setUrl(QUrl(std::exchange(m_pendingAddress, QString())));
}
