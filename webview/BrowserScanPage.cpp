#include "BrowserScanPage.h"

#include "BrowserView.h"

BrowserScanPage::BrowserScanPage(BrowserView &view, QObject *parent) : ScanPage(parent), m_view(view)
{
    // A scan goes on while the user looks at the results: its pages must not stop drawing when out of sight.
    m_view.setKeptVisible(true);
    // Nobody watches these pages: they wait for no one.
    m_view.setScanning(true);
    connect(&m_view, &BrowserView::askedAPerson, this, &ScanPage::askedAPerson);
    connect(&m_view, &BrowserView::credentialsAsked, this, [this] { emit credentialsAsked(); });
    connect(&m_view, &BrowserView::loadStarted, this, &ScanPage::loadStarted);
    connect(&m_view, &BrowserView::loadEnded, this,
            [this](const QUrl &url, bool ok, int httpStatus, const QString &networkError, bool aborted) {
                emit loadEnded({url, ok, httpStatus, networkError, aborted});
            });
    connect(&m_view, &BrowserView::ScriptCompleted, this,
            [this](BrowserView *, long, const QString &json, quint64 request) { emit answered(request, json); });
}

void BrowserScanPage::navigate(const QString &address)
{
    m_view.Navigate(address);
}

void BrowserScanPage::reloadFromNetwork()
{
    m_view.ReloadFromNetwork();
}

quint64 BrowserScanPage::runScript(const QString &script)
{
    return m_view.ExecuteScript(script);
}

void BrowserScanPage::setStartupScript(const QString &script)
{
    m_view.setStartupScript(script);
}
