// Shared by the window tests: a private home folder per test program, the stand-in web application as a
// child process, and dialogs answered by the test.
#pragma once

#include "BrowserProfiles.h"
#include "ControlLookup.h"
#include "DialogProvider.h"
#include "ScanClock.h"
#include "Tarvel_Doveruve_Main.h"

#include <QProcess>
#include <QQueue>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class BrowserView;

constexpr int kWebTimeout = 20000;

// Runs a script in a view and waits for its JSON answer; "<no answer>" when none comes.
QString evaluate(BrowserView *view, const QString &script);
// The text the view shows (its page's text, as a person reads it).
QString shownText(BrowserView *view);
bool pageLoaded(BrowserView *view);
// Signs in through the stand-in's sign-in page shown in view; true once the view has left that page.
bool signIn(BrowserView *view);

// Points HOME at a fresh folder (so profiles, Downloads and settings start empty) before the application
// object exists, and sets the headless switches when the environment has not set them.
void prepareTestEnvironment(const QString &home);

#define TARVEL_GUI_TEST_MAIN(TestClass)                                                                           \
    int main(int argc, char *argv[])                                                                              \
    {                                                                                                             \
        QTemporaryDir home;                                                                                       \
        prepareTestEnvironment(home.path());                                                                      \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                               \
        QApplication app(argc, argv);                                                                             \
        TestClass test;                                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                   \
    }

// Writes a report as Tarvel's download gives it (UTF-8 with its byte-order mark) and removes the journal an
// earlier test may have left by that name; the path, or empty when it cannot be written.
QString writeFreshReport(const QString &path, const QString &csv);

// Window options for tests: the placement file goes to the test's own home folder, never beside the binary.
WindowOptions testWindowOptions(const QString &base, int settleDelayMs = 2000);

// The program as a window test holds it: the browser profiles first, then the window over them, shown.
// Closing takes them down in the other order, as the program does.
class TestProgram final {
public:
    ~TestProgram() { close(); }
    // The shown window, or nullptr when it did not come up.
    TForm1 *open(const WindowOptions &options, std::shared_ptr<DialogProvider> dialogs);
    // The same, signed in to the stand-in through the home view's sign-in page; nullptr when either failed.
    TForm1 *openSignedIn(const WindowOptions &options, std::shared_ptr<DialogProvider> dialogs);
    void close();

private:
    std::unique_ptr<BrowserProfiles> m_profiles;
    std::unique_ptr<TForm1> m_window;
};

class PracticeServer final {
public:
    ~PracticeServer();
    // Starts the server on a free loopback port with extra arguments; false (with a test failure
    // message in error()) when it does not come up.
    bool start(const QStringList &arguments = {});
    // Ends the server: Tarvel is down from here on.
    void stop();
    QString baseAddress() const { return m_base; }
    QString error() const { return m_error; }

private:
    QProcess m_process;
    QString m_base;
    QString m_error;
};

// The scan's clock for a window test: it follows the event loop (a step every few milliseconds) so that pages
// loading in the real browser get their time, and a test that must know when the scan's timers fire moves it by
// hand instead, while it is held.
class TestScanClock final {
public:
    TestScanClock();
    ScanClock *clock() { return &m_clock; }
    qint64 now() const { return m_clock.now(); }
    // Held, the clock moves only by advance(): every timer due by then fires, in order, and the events it causes
    // are handled.
    void hold() { m_running.stop(); }
    void release();
    void advance(qint64 ms);
    int armedTimers() const { return m_clock.armedTimers(); }

private:
    ManualScanClock m_clock;
    QElapsedTimer m_wall;
    qint64 m_behindWall = 0; // the wall clock's time, less the time the clock was held
    QTimer m_running;
};

class FakeDialogs final : public DialogProvider {
public:
    QQueue<QString> openAnswers; // each call takes the next answer; none left means "cancelled"
    QQueue<QString> saveAnswers;
    bool printAnswer = false;
    QStringList errors;
    QQueue<int> askAnswers;      // each question takes the next answer; none left means the box was closed
    QQueue<QString> textAnswers; // each line asked for takes the next; none left means cancelled
    QStringList textQuestions;
    QStringList questions;
    QList<FileDialogSettings> openRequests;
    QList<FileDialogSettings> saveRequests;

    QString openFile(QWidget *, const FileDialogSettings &settings) override;
    QString saveFile(QWidget *, const FileDialogSettings &settings) override;
    bool print(QWidget *, QPrinter *) override { return printAnswer; }
    void showError(QWidget *, const QString &message) override { errors << message; }
    int ask(QWidget *, const QString &question, const QStringList &) override
    {
        questions << question;
        return askAnswers.isEmpty() ? -1 : askAnswers.dequeue();
    }
    std::optional<QString> askText(QWidget *, const QString &question, const QString &) override
    {
        textQuestions << question;
        return textAnswers.isEmpty() ? std::nullopt : std::optional<QString>(textAnswers.dequeue());
    }
    QQueue<Credentials> credentialAnswers; // each request takes the next; none left means cancelled
    QStringList credentialQuestions;
    std::optional<Credentials> askCredentials(QWidget *, const QString &question) override
    {
        credentialQuestions << question;
        return credentialAnswers.isEmpty() ? std::nullopt
                                           : std::optional<Credentials>(credentialAnswers.dequeue());
    }
};
