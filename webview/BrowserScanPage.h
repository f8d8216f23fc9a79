// The scan view as the scan's page: navigations, scripts and their answers, and the ends of loads, straight
// between the browser view and the scan, without the window in between.
#pragma once

#include "ScanPage.h"

class BrowserView;

class BrowserScanPage final : public ScanPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrowserScanPage)
public:
    explicit BrowserScanPage(BrowserView &view, QObject *parent = nullptr);

    void navigate(const QString &address) override;
    void reloadFromNetwork() override;
    quint64 runScript(const QString &script) override;
    void setStartupScript(const QString &script) override;

private:
    BrowserView &m_view;
};
