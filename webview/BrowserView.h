// One embedded browser view. The rest of the program sees only this small interface: navigate to an
// address, show a text of HTML, run a script and get its result back as JSON text.
//
// The engine behind the view is created on the first request (or when the view is first shown), after
// the event loop has turned once, so the window appears before the browser engine starts. Until then
// the view is not ready: a navigation is remembered (the last one wins) and carried out once it is;
// NavigateToString and ExecuteScript are dropped, and a dropped script gives no result event.
//
// NavigateToString shows a stored page as inert data (see StoredPages.h): no scripts, no requests.
#pragma once

#include <QAuthenticator>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class BrowserPage;
class QWebEngineProfile;
class QWebEngineView;

#include <functional>
#include <memory>

class BrowserView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrowserView)
public:
    explicit BrowserView(QWebEngineProfile *profile, QWidget *parent = nullptr);

    void Navigate(const QString &address);
    void NavigateToString(const QString &html);
    // The page shown loaded again past the browser's cache and any service worker (a hard reload).
    void ReloadFromNetwork();
    // Returns the request's number, which the result event then carries; 0 when dropped.
    quint64 ExecuteScript(const QString &script);

    // How many requests of stored pages shown here were blocked.
    int blockedRequests() const;

    // A script run in every page this view opens from now on, as its document is created and before the
    // page's own scripts (empty: none).
    void setStartupScript(const QString &source);

    // The pages of this view go on as if shown (drawing their frames, running at full pace) when the window is
    // minimised. (The view itself must stay shown for that: see ShownPlace.)
    void setKeptVisible(bool kept);
    // The scan visits its pages: they wait for nobody (see BrowserPage).
    void setScanning(bool scanning);

    // Text to find and mark on every page this view shows from now on (empty: none): every place is marked,
    // the first is the current one.
    void setHighlight(const QString &text);
    // Makes the next (or the previous) place of the highlighted text the current one; found() tells which.
    void findNext(bool backward);
    // The shown page as plain text, handed to done on the user-interface thread; needs no scripts.
    void fetchText(const std::function<void(const QString &)> &done);

    // The pages of this view drawn larger or smaller (1: as the page has them), kept over every navigation.
    void setZoom(qreal factor);

    bool isReady() const { return m_view != nullptr; }
    QUrl url() const;
    QString title() const;
    QWebEngineProfile *profile() const { return m_profile; }

signals:
    // Raised on the user-interface thread for every script that ran; status 0 is success.
    void ScriptCompleted(BrowserView *sender, long status, const QString &resultJson, quint64 request);
    void ready();
    void loadFinished(bool ok);
    // A load began, at the address asked for.
    void loadStarted(const QUrl &url);
    // A load ended, with the address it ended on (after any redirect); ok is false for a failed load.
    // httpStatus is the error status of an error page (404, 500), else 0; networkError the engine's reason
    // when the server could not be reached, else empty; aborted when another navigation cut it short.
    void loadEnded(const QUrl &url, bool ok, int httpStatus, const QString &networkError, bool aborted);
    void urlChanged(const QUrl &url);
    // Where the highlighted text stands on the page shown: the current place (from 1) of count; 0 of 0 when
    // it is not there.
    void found(int current, int count);
    // A page the scan visits asked something of a person, which nobody answered (see BrowserPage).
    void askedAPerson(const QString &kind, const QString &text);
    void credentialsAsked(const QUrl &url);
    // The page shown asks for a user name and password (see BrowserPage::credentialsWanted).
    void credentialsWanted(const QUrl &url, const QString &realm, QAuthenticator *authenticator);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void requestCreation();
    void create();
    void installStartupScript();

    QWebEngineProfile *m_profile;
    QWebEngineView *m_view = nullptr;
    BrowserPage *m_page = nullptr;
    QString m_pendingAddress;
    QString m_highlight;
    QString m_startupScript;
    class PageRequestGuard *m_guard;
    bool m_creationRequested = false;
    bool m_keptVisible = false;
    qreal m_zoom = 1.0;
    bool m_scanning = false;
    quint64 m_lastRequest = 0;
};
