// What the whole-program benchmarks share: a headless start, the stand-in web application as a child
// process, dialogs that answer with a given file, and the process's memory.
#pragma once

#include "DialogProvider.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>

// Before the application object: no display needed.
inline void runHeadless()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

class StandIn final {
public:
#ifdef PRACTICE_SERVER_PATH
    explicit StandIn(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(PRACTICE_SERVER_PATH),
                        QStringList{"--port", "0", "--auto-sign-in", "--stop-on-stdin-eof"} + arguments);
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(10000))
            qFatal("the stand-in web application did not start");
        m_base = QString::fromUtf8(m_process.readLine()).section(u' ', 2).trimmed();
    }
    ~StandIn()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) // a page held back on purpose may keep it busy
            m_process.kill();
        m_process.waitForFinished(3000);
    }
#endif
    QString base() const
    {
        return m_base;
    }

private:
    QProcess m_process;
    QString m_base;
};

// Answers every file dialog with one file; errors are counted and printed, never shown.
class FileDialogs final : public DialogProvider {
public:
    explicit FileDialogs(QString path) : path(std::move(path)) {}
    QString openFile(QWidget *, const FileDialogSettings &) override { return path; }
    QString saveFile(QWidget *, const FileDialogSettings &) override { return path; }
    bool print(QWidget *, QPrinter *) override { return false; }
    void showError(QWidget *, const QString &message) override
    {
        std::fprintf(stderr, "error: %s\n", qPrintable(message));
        ++errors;
    }
    QString path;
    int errors = 0;
};

// A figure of /proc/self/status in megabytes: "VmRSS:" (resident now) or "VmHWM:" (the peak).
inline double statusMB(const char *key = "VmRSS:")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}
