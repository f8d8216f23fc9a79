/*
 * Helpers shared by the tests: they point the environment at a test home, run the practice server
 * as a child process and read its address, answer file dialogs from queues, wait for the browser
 * view's scripts, text and sign-in within kWebTimeout, and drive a scan clock that follows the
 * wall clock in small steps. TestProgram builds new browser profiles and a new window on each
 * open, and destroys them in the reverse order. PracticeServer::start must succeed before its
 * address is used, and its destructor stops the server.
 */
#include "TestSupport.h"

#include "ScanJournal.h"

#include "BrowserView.h"

#include <QDir>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

void prepareTestEnvironment(const QString &home)
{
    // Unsetting the XDG variables makes the standard locations fall back to folders under this
    // home, so no test touches the real user's data.
    qputenv("HOME", QFile::encodeName(home));
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qunsetenv(name);
    // Set only when not already given, so a caller's own environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
#ifdef Q_OS_UNIX
    // Running as root, the browser is started without its sandbox.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
}

PracticeServer::~PracticeServer()
{
    stop();
}

void PracticeServer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel(); // the server stops when its standard input closes
        // The server gets 3 s to quit on its own before it is killed, and the second wait makes
        // sure the killed process has ended.
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool PracticeServer::start(const QStringList &arguments)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 lets the server take any free port, which it names in its first line of output.
    m_process.start(
        QStringLiteral(PRACTICE_SERVER_PATH),
        QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--stop-on-stdin-eof")} +
            arguments);
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("practice-server did not start: ") + m_process.errorString();
        return false;
    }
    QByteArray line;
    // A line can arrive in pieces, so reading goes on until a newline; each wait is up to 10 s.
    while (!line.endsWith('\n')) {
        if (!m_process.waitForReadyRead(10000)) {
            m_error = QStringLiteral("practice-server printed no address");
            return false;
        }
        line += m_process.readLine();
    }
    const QByteArray prefix = "listening on ";
    if (!line.startsWith(prefix)) {
        m_error = QStringLiteral("unexpected first line from practice-server: ") + QString::fromUtf8(line);
        return false;
    }
    // For example, "listening on X\n" gives the address X.
    m_base = QString::fromUtf8(line.mid(prefix.size()).trimmed());
    return true;
}

QString FakeDialogs::openFile(QWidget *, const FileDialogSettings &settings)
{
    openRequests << settings;
    // Each call takes the next queued answer; with none left it returns an empty name.
    return openAnswers.isEmpty() ? QString() : openAnswers.dequeue();
}

QString FakeDialogs::saveFile(QWidget *, const FileDialogSettings &settings)
{
    saveRequests << settings;
    return saveAnswers.isEmpty() ? QString() : saveAnswers.dequeue();
}

QString evaluate(BrowserView *view, const QString &script)
{
    // The spy is made before the script runs, so an answer that comes at once is not missed.
    QSignalSpy spy(view, &BrowserView::ScriptCompleted);
    view->ExecuteScript(script);
    if (!spy.wait(kWebTimeout))
        return QStringLiteral("<no answer>");
    return spy.constFirst().at(2).toString();
}

QString shownText(BrowserView *view)
{
    QString text = QStringLiteral("<no text>");
    bool done = false;
    view->fetchText([&](const QString &t) {
        text = t;
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < kWebTimeout)
        QTest::qWait(10);
    return text;
}

bool pageLoaded(BrowserView *view)
{
    // The script's result comes back as JSON, so a string arrives with its quotes.
    return evaluate(view, QStringLiteral("document.readyState")) == QLatin1String("\"complete\"");
}

bool signIn(BrowserView *view)
{
    QElapsedTimer clock;
    clock.start();
    // One clock covers both waits, so kWebTimeout bounds the whole sign-in and not each step.
    while (!(view->url().path() == QLatin1String("/login") && pageLoaded(view))) {
        if (clock.elapsed() > kWebTimeout)
            return false;
        QTest::qWait(50);
    }
    evaluate(view, QStringLiteral("document.getElementById('username').value='demo';"
                                  "document.getElementById('password').value='demo';"
                                  "document.getElementById('signin').click(); true"));
    // Leaving the /login path is taken as a successful sign-in.
    while (view->url().path() == QLatin1String("/login")) {
        if (clock.elapsed() > kWebTimeout)
            return false;
        QTest::qWait(50);
    }
    return true;
}

TestScanClock::TestScanClock()
{
    m_wall.start();
    m_running.setInterval(5);
    // A step at a time, however long the event loop was busy: what the browser told meanwhile is handled before
    // the scan's next timer, as on the program's own clock.
    QObject::connect(&m_running, &QTimer::timeout, [this] {
        // After release, m_behindWall keeps the test clock counting on from its own time instead
        // of jumping to the wall's. Each tick moves it at most 10 ms, so a busy loop that falls 50
        // ms behind catches up over five ticks.
        const qint64 wall = m_wall.elapsed() - m_behindWall;
        if (wall > m_clock.now())
            m_clock.advanceTo(std::min(wall, m_clock.now() + 10));
    });
    m_running.start();
}

void TestScanClock::release()
{
    // Wall minus this offset now equals the clock's time, so it restarts from where it stood.
    m_behindWall = m_wall.elapsed() - m_clock.now();
    m_running.start();
}

void TestScanClock::advance(qint64 ms)
{
    m_clock.advance(ms);
    // Events are handled right away, so timers due at the new time fire before the caller goes on.
    QCoreApplication::processEvents();
}

WindowOptions testWindowOptions(const QString &base, int settleDelayMs)
{
    WindowOptions options(base, settleDelayMs);
    options.placementFolder = QDir::home().filePath(QStringLiteral("program"));
    options.placementFallbackFolder = QDir::home().filePath(QStringLiteral(".config/Tarvel_Doveruve"));
    return options;
}

TForm1 *TestProgram::open(const WindowOptions &options, std::shared_ptr<DialogProvider> dialogs)
{
    // Any earlier window is closed first, so each open gets fresh profiles.
    close();
    m_profiles = std::make_unique<BrowserProfiles>();
    m_window = std::make_unique<TForm1>(options, *m_profiles, std::move(dialogs));
    m_window->show();
    return QTest::qWaitForWindowExposed(m_window.get()) ? m_window.get() : nullptr;
}

TForm1 *TestProgram::openSignedIn(const WindowOptions &options, std::shared_ptr<DialogProvider> dialogs)
{
    TForm1 *window = open(options, std::move(dialogs));
    if (!window)
        return nullptr;
    auto *home = window->findChild<BrowserView *>(QStringLiteral("EdgeBrowser1"));
    QElapsedTimer clock;
    clock.start();
    while (home->url().path() != QLatin1String("/login")) {
        if (clock.elapsed() > kWebTimeout)
            return nullptr;
        QTest::qWait(50);
    }
    return signIn(home) ? window : nullptr;
}

void TestProgram::close()
{
    // The window holds a reference to the profiles, so it must go first.
    m_window.reset();
    m_profiles.reset();
}

QString writeFreshReport(const QString &path, const QString &csv)
{
    QFile file(path);
    // The UTF-8 byte-order mark is written before the CSV text, and any failure to open, write or
    // flush returns an empty path.
    if (!file.open(QIODevice::WriteOnly) || file.write("\xEF\xBB\xBF" + csv.toUtf8()) < 0 || !file.flush())
        return {};
    // Removing the journal kept for this path makes the report a fresh one.
    QFile::remove(ScanJournal::pathFor(path));
    return path;
}
