#include "BrowserPage.h"

#include <QVBoxLayout>
#include <QWebEngineView>

BrowserPage::BrowserPage(QWebEngineProfile *profile, QWidget *popupOwner, QObject *parent)
    : QWebEnginePage(profile, parent), m_popupOwner(popupOwner)
{
}

QWebEnginePage *BrowserPage::createWindow(WebWindowType)
{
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
