// Page policy for every browser view: pages that ask for a new window (a sign-in pop-up, a link with a
// target) open in a pop-up window of the same profile instead of being dropped.
#pragma once

#include <QWebEnginePage>
#include <QWidget>

class BrowserPage final : public QWebEnginePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrowserPage)
public:
    BrowserPage(QWebEngineProfile *profile, QWidget *popupOwner, QObject *parent = nullptr);

signals:
    void popupOpened(QWidget *popup);

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    // A stored page goes nowhere by itself (a refresh, a link, a frame); the program's own navigations do.
    // Every page shown gets its scripts here: none for a stored page.
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    QWidget *m_popupOwner;
};

// A plain top-level window holding one pop-up page; it closes itself when the page asks to.
class PopupWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PopupWindow)
public:
    PopupWindow(QWebEngineProfile *profile, QWidget *owner);
    BrowserPage *page() const { return m_page; }

private:
    BrowserPage *m_page;
};
