#include "BrowserPage.h"

#include "StoredPages.h"

#include <QVBoxLayout>
#include <QWebEngineView>

BrowserPage::BrowserPage(QWebEngineProfile *profile, QWidget *popupOwner, QObject *parent)
    : QWebEnginePage(profile, parent), m_popupOwner(popupOwner)
{
}

bool BrowserPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (!StoredPages::isStoredPage(this->url()) || StoredPages::isStoredPage(url))
        return true;
    return isMainFrame && type == NavigationTypeTyped;
}

QWebEnginePage *BrowserPage::createWindow(WebWindowType)
{
    if (StoredPages::isStoredPage(url()))
        return nullptr; // a stored page opens no windows
    auto *popup = new PopupWindow(profile(), m_popupOwner);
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
