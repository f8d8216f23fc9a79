// Page policy for every browser view: pages that ask for a new window (a sign-in pop-up, a link with a
// target) open in a pop-up window of the same profile instead of being dropped. A page the scan visits waits for
// nobody: it shows no dialog (an alert is dismissed, a confirm and a prompt are answered Cancel, leaving the page
// always goes ahead), opens no window, saves no file, chooses none to upload and answers a request for a user name
// and password with nothing; what it asked is told. Any other page asks the user for a user name and password
// through whoever listens.
#pragma once

#include <QAuthenticator>
#include <QWebEnginePage>
#include <QWidget>

class BrowserPage final : public QWebEnginePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrowserPage)
public:
    BrowserPage(QWebEngineProfile *profile, QWidget *popupOwner, QObject *parent = nullptr);

    void setScanning(bool scanning) { m_scanning = scanning; }
    bool isScanning() const { return m_scanning; }
    // A download this page started was refused (a page the scan visits saves no file).
    void downloadRefused(const QString &fileName) { emit askedAPerson(QStringLiteral("download"), fileName); }

signals:
    void popupOpened(QWidget *popup);
    // A page the scan visits asked something of a person: kind is "alert", "confirm", "prompt", "window",
    // "download" or "files", text what it said.
    void askedAPerson(const QString &kind, const QString &text);
    // A page the scan visits was answered with a request for a user name and password (HTTP authentication).
    void credentialsAsked(const QUrl &url);
    // Any other page was: a receiver (connected directly) asks the user and sets them on authenticator; left
    // empty, the request is cancelled.
    void credentialsWanted(const QUrl &url, const QString &realm, QAuthenticator *authenticator);

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;
    // A stored page goes nowhere by itself (a refresh, a link, a frame); the program's own navigations do.
    // Every page shown gets its scripts here: none for a stored page.
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    QWidget *m_popupOwner;
    bool m_scanning = false;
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
