#include "BrowserPage.h"

#include "StoredPages.h"

#include <QAuthenticator>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

BrowserPage::BrowserPage(QWebEngineProfile *profile, QWidget *popupOwner, QObject *parent)
    : QWebEnginePage(profile, parent), m_popupOwner(popupOwner)
{
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [this](const QUrl &url, QAuthenticator *authenticator) {
                // Nothing given cancels the request, and the load ends refused.
                const QString realm = authenticator->realm();
                *authenticator = QAuthenticator();
                if (!m_scanning) {
                    emit credentialsWanted(url, realm, authenticator); // a person is there to answer
                    return;
                }
                // A scan waits for nobody: the engine asks no more, and the scan says what Tarvel wants.
                emit credentialsAsked(url);
            });
}

void BrowserPage::javaScriptAlert(const QUrl &securityOrigin, const QString &msg)
{
    if (!m_scanning) {
        QWebEnginePage::javaScriptAlert(securityOrigin, msg);
        return;
    }
    emit askedAPerson(QStringLiteral("alert"), msg);
}

bool BrowserPage::javaScriptConfirm(const QUrl &securityOrigin, const QString &msg)
{
    if (!m_scanning)
        return QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
    // The engine asks the same question before a page with a "beforeunload" handler is left: the scan leaves.
    if (msg.startsWith(QLatin1String("Are you sure you want to leave this page?")))
        return true;
    emit askedAPerson(QStringLiteral("confirm"), msg);
    return false;
}

bool BrowserPage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                                   QString *result)
{
    if (!m_scanning)
        return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
    emit askedAPerson(QStringLiteral("prompt"), msg);
    return false;
}

QStringList BrowserPage::chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                                     const QStringList &acceptedMimeTypes)
{
    if (!m_scanning)
        return QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
    emit askedAPerson(QStringLiteral("files"), QString());
    return {};
}

bool BrowserPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    const bool fromStoredPage = StoredPages::isStoredPage(this->url());
    if (!isMainFrame)
        return !fromStoredPage; // the frames of a stored page load nothing
    // The program's own navigations, and the user's Back and Forward, go through; a stored page's own
    // (a refresh, a link, a form, even to another stored page) do not.
    if (type != NavigationTypeTyped && type != NavigationTypeBackForward && fromStoredPage)
        return false;
    // Scripts follow the page about to be shown, however it is reached: off for a stored page, as the
    // profile has them for any other.
    if (StoredPages::isStoredPage(url))
        settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    else
        settings()->resetAttribute(QWebEngineSettings::JavascriptEnabled);
    return true;
}

QWebEnginePage *BrowserPage::createWindow(WebWindowType)
{
    if (StoredPages::isStoredPage(url()))
        return nullptr; // a stored page opens no windows
    if (m_scanning) {
        emit askedAPerson(QStringLiteral("window"), QString());
        return nullptr;
    }
    auto *popup = new PopupWindow(profile(), m_popupOwner);
    // A sign-in in a pop-up asks the same person.
    connect(popup->page(), &BrowserPage::credentialsWanted, this, &BrowserPage::credentialsWanted);
    popup->show();
    emit popupOpened(popup);
    return popup->page();
}

PopupWindow::PopupWindow(QWebEngineProfile *profile, QWidget *owner)
    : QWidget(owner, Qt::Window), m_page(new BrowserPage(profile, owner, this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("PopupWindow"));
    resize(640, 560);
    auto *view = new QWebEngineView(this);
    view->setPage(m_page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    connect(m_page, &QWebEnginePage::titleChanged, this, &QWidget::setWindowTitle);
    connect(m_page, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
    connect(m_page, &QWebEnginePage::geometryChangeRequested, this, [this](const QRect &geometry) {
        if (geometry.isValid())
            resize(geometry.size());
    });
}
