// The page the scan reads patients' histories from, as the scan sees it: it can be sent to an address and
// asked to run a script, and it tells when a load starts and ends and when a script answered. The program's
// is the scan view; a test's is a fake that plays pages by hand.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// How a load of the page ended.
struct PageLoad {
    QUrl url;             // where it ended, after any redirect
    bool ok = true;       // false for an error page or a failed load
    int httpStatus = 0;   // the error status Tarvel answered with (404, 500), else 0
    QString networkError; // the engine's reason when Tarvel could not be reached, else empty
    bool aborted = false; // superseded by another navigation
};

class ScanPage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void navigate(const QString &address) = 0;
    // Loads the page shown again as Tarvel answers it now: past the browser's cache and any service worker.
    virtual void reloadFromNetwork() = 0;
    // Runs script in the page shown; returns the number its answer will carry, 0 when the page cannot take
    // a script now (no answer will come).
    virtual quint64 runScript(const QString &script) = 0;
    // A script run in every page from now on, as its document is created, before the page's own (empty: none).
    virtual void setStartupScript(const QString &script) = 0;

signals:
    void loadStarted(const QUrl &url);
    void loadEnded(const PageLoad &load);
    // The answer to the script of that number, as JSON text ("null" for none).
    void answered(quint64 request, const QString &answerJson);
    // The page asked something of a person, which nobody answered: an "alert", a "confirm" or a "prompt" (text is
    // what it said), a "window" it tried to open, a "download" it tried to save (text is the file's name).
    void askedAPerson(const QString &kind, const QString &text);
    // The page was answered with a request for a user name and password (HTTP authentication).
    void credentialsAsked();
};
