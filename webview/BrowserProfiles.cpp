#include "BrowserProfiles.h"

#include "BrowserPage.h"
#include "CookieKeeper.h"

#include "KnownFolders.h"
#include "StoredPages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

// The scan view sits on a page the user is usually not looking at. Chromium slows the timers of hidden
// pages to about one a second, which would leave patient histories unfilled when captured: keep them at
// full speed. Read once, when the first profile starts the engine.
void keepHiddenPagesRunning()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const char *flag : {"--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                             "--disable-backgrounding-occluded-windows"}) {
        if (!flags.contains(flag))
            flags += QByteArray(flags.isEmpty() ? "" : " ") + flag;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

QString localAppData()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

} // namespace

BrowserProfiles::BrowserProfiles(QObject *parent) : QObject(parent)
{
    keepHiddenPagesRunning();
    StoredPages::registerScheme();
    m_storedPages = new StoredPageServer(this);
    m_shared = makeProfile(QStringLiteral("TarvelDoveruveShared"), sharedFolder());
    // The sign-in is written through as soon as it is made (the browser keeps its own store only now and then).
    new CookieKeeper(m_shared, QDir(sharedFolder()).filePath(QStringLiteral("kept-sign-in")), this);
    m_results = makeProfile(QStringLiteral("TarvelDoveruveResults"), resultsFolder());
    // The results view shows stored pages as documents: their scripts have nothing to do there.
    m_results->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
}

BrowserProfiles::~BrowserProfiles() = default;

QString BrowserProfiles::sharedFolder()
{
    return QDir(localAppData()).filePath(QStringLiteral("Tarvel_Doveruve.Browser.WebView2"));
}

QString BrowserProfiles::resultsFolder()
{
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return QDir(localAppData()).filePath(executable + QStringLiteral(".WebView2"));
}

QWebEngineProfile *BrowserProfiles::makeProfile(const QString &name, const QString &folder)
{
    auto *profile = new QWebEngineProfile(name, this);
    profile->setPersistentStoragePath(folder);
    profile->setCachePath(QDir(folder).filePath(QStringLiteral("Cache")));
    // The web application's session cookie has no expiry; keep it so a sign-in survives a restart.
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    connect(profile, &QWebEngineProfile::downloadRequested, this, &BrowserProfiles::accept);
    profile->installUrlSchemeHandler(QByteArray(StoredPages::kScheme), m_storedPages);
    return profile;
}

void BrowserProfiles::accept(QWebEngineDownloadRequest *download)
{
    // A page the scan visits saves no file; the Tarvel page, where the user works, does.
    if (auto *page = qobject_cast<BrowserPage *>(download->page()); page && page->isScanning()) {
        page->downloadRefused(download->suggestedFileName());
        download->cancel();
        return;
    }
    const QString folder = downloadsFolder();
    QDir().mkpath(folder);
    const QString path = uniqueFilePath(folder, download->suggestedFileName());
    download->setDownloadDirectory(QFileInfo(path).absolutePath());
    download->setDownloadFileName(QFileInfo(path).fileName());
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, download, path] {
        if (!download->isFinished())
            return;
        const bool ok = download->state() == QWebEngineDownloadRequest::DownloadCompleted;
        emit downloadFinished(path, ok, ok ? QString() : download->interruptReasonString());
    });
    download->accept();
    emit downloadStarted(path);
}
