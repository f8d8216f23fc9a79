#include "BrowserProfiles.h"

#include "KnownFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

QString localAppData()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

} // namespace

BrowserProfiles::BrowserProfiles(QObject *parent) : QObject(parent)
{
    m_shared = makeProfile(QStringLiteral("TarvelDoveruveShared"), sharedFolder());
    m_results = makeProfile(QStringLiteral("TarvelDoveruveResults"), resultsFolder());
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
    return profile;
}

void BrowserProfiles::accept(QWebEngineDownloadRequest *download)
{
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
