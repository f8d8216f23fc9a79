// The two browser profiles of the program: one persistent profile shared by the home and scan views (so a
// sign-in in one is a sign-in in the other, and survives a restart), and one of the results view's own.
// Both keep their data under the user's local application-data folder, in folders ending ".WebView2".
// The profiles must outlive every page that uses them: create this before the window, destroy it after.
#pragma once

#include <QObject>
#include <QString>

class QWebEngineDownloadRequest;
class QWebEngineProfile;

class BrowserProfiles final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrowserProfiles)
public:
    explicit BrowserProfiles(QObject *parent = nullptr);
    ~BrowserProfiles() override;

    QWebEngineProfile *shared() const { return m_shared; }
    QWebEngineProfile *results() const { return m_results; }

    static QString sharedFolder();
    static QString resultsFolder();

signals:
    // A download was accepted and is being written to path.
    void downloadStarted(const QString &path);
    // A download ended; ok is false when it failed or was cancelled, with the reason.
    void downloadFinished(const QString &path, bool ok, const QString &reason);

private:
    QWebEngineProfile *makeProfile(const QString &name, const QString &folder);
    void accept(QWebEngineDownloadRequest *download);

    class StoredPageServer *m_storedPages = nullptr;
    QWebEngineProfile *m_shared = nullptr;
    QWebEngineProfile *m_results = nullptr;
};
