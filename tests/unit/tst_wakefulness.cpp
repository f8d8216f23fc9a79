#include "Wakefulness.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

const QString screenSaverName = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// A screen-saver service on a connection of its own, as a desktop's is. It holds every Inhibit until the test
// answers it and writes each call it hears into the test's log.
class FakeScreenSaver final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    FakeScreenSaver(const QString &address, const QString &connectionName, QStringList &log)
        : m_connectionName(connectionName), m_bus(QDBusConnection::connectToBus(address, connectionName)),
          m_log(log)
    {
        m_registered = m_bus->registerObject(screenSaverPath, this, QDBusConnection::ExportAllSlots) &&
                       m_bus->registerService(screenSaverName);
    }
    // Leaves the bus; the bus answers the calls still held with an error.
    ~FakeScreenSaver() override
    {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
    Q_DISABLE_COPY_MOVE(FakeScreenSaver)

    bool registered() const { return m_registered; }
    QStringList lastInhibit() const { return m_lastInhibit; }

    // Both answer the call that has waited longest.
    bool answer(uint cookie)
    {
        return reply([&](const QDBusMessage &call) { return call.createReply(cookie); });
    }
    bool refuse()
    {
        return reply([](const QDBusMessage &call) {
            return call.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Not now"));
        });
    }

public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        m_log << QStringLiteral("Inhibit");
        m_lastInhibit = {application, reason};
        setDelayedReply(true);
        m_waiting << message();
        return 0;
    }

    void UnInhibit(uint cookie) { m_log << QStringLiteral("UnInhibit %1").arg(cookie); }

private:
    template <typename MakeReply> bool reply(MakeReply makeReply)
    {
        return !m_waiting.isEmpty() && m_bus->send(makeReply(m_waiting.takeFirst()));
    }

    const QString m_connectionName;
    std::optional<QDBusConnection> m_bus;
    QStringList &m_log;
    QStringList m_lastInhibit;
    QList<QDBusMessage> m_waiting;
    bool m_registered = false;
};

} // namespace

// The service lives on the test's own thread: a keepAwake that waited for its answer could never get one, so
// every answer the service gives below comes after keepAwake has returned.
class TestWakefulness final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void conversation_data();
    void conversation();

private:
    bool startService();
    bool settle();

    QString m_daemonProgram;
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
    int m_connections = 0;
    QStringList m_log;
    std::unique_ptr<FakeScreenSaver> m_service;
    QString m_clientName;
    std::optional<QDBusConnection> m_client;
    std::shared_ptr<Wakefulness> m_wakefulness;
};

void TestWakefulness::initTestCase()
{
    m_daemonProgram = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (m_daemonProgram.isEmpty())
        QSKIP("dbus-daemon is not installed: there is no bus to run a screen-saver service on");
}

// A bus of its own for each case, so nothing still in flight from one case reaches the service of the next.
void TestWakefulness::init()
{
    m_log.clear();
    m_daemon = std::make_unique<QProcess>();
    m_daemon->start(m_daemonProgram,
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    QVERIFY2(m_daemon->waitForStarted(), qPrintable(m_daemon->errorString()));
    while (!m_daemon->canReadLine())
        QVERIFY2(m_daemon->waitForReadyRead(30000), m_daemon->readAllStandardError().constData());
    m_address = QString::fromUtf8(m_daemon->readLine().trimmed());
    QVERIFY(startService());
    m_clientName = QStringLiteral("client-%1").arg(++m_connections);
    m_client = QDBusConnection::connectToBus(m_address, m_clientName);
    QVERIFY2(m_client->isConnected(), qPrintable(m_client->lastError().message()));
    m_wakefulness = screenSaverWakefulness(*m_client, screenSaverName);
}

void TestWakefulness::cleanup()
{
    m_wakefulness.reset();
    m_service.reset();
    m_client.reset();
    QDBusConnection::disconnectFromBus(m_clientName);
    if (m_daemon) {
        m_daemon->terminate();
        m_daemon->waitForFinished();
        m_daemon.reset();
    }
}

bool TestWakefulness::startService()
{
    m_service =
        std::make_unique<FakeScreenSaver>(m_address, QStringLiteral("service-%1").arg(++m_connections), m_log);
    return m_service->registered();
}

// Everything sent so far has been heard, and acted on: a ping over the client's connection travels behind the
// calls the client made, its answer behind the service's answers. The second ping carries what the client sent
// on hearing those answers.
bool TestWakefulness::settle()
{
    for (int round = 0; round < 2; ++round) {
        QDBusPendingCallWatcher ping(m_client->asyncCall(
            QDBusMessage::createMethodCall(screenSaverName, QStringLiteral("/"),
                                           QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"))));
        QSignalSpy answered(&ping, &QDBusPendingCallWatcher::finished);
        if (!answered.wait(30000) || ping.isError())
            return false;
    }
    return true;
}

// Steps in lower case are what the test does: "awake" and "sleep" call the wakefulness, "answer N" and
// "refuse" answer the oldest Inhibit, "restart" takes the service off the bus without answering and starts a
// new one, "drop" lets go of the wakefulness. The capitalised lines are what the service must hear, in order.
void TestWakefulness::conversation_data()
{
    QTest::addColumn<QStringList>("transcript");

    QTest::newRow("answered, then the scan ends")
        << QStringList{"awake", "Inhibit", "answer 7", "sleep", "UnInhibit 7"};
    QTest::newRow("the scan ends before the answer")
        << QStringList{"awake", "Inhibit", "sleep", "answer 7", "UnInhibit 7"};
    QTest::newRow("asked again while waiting and while held")
        << QStringList{"awake", "Inhibit", "awake", "answer 7", "awake", "sleep", "UnInhibit 7", "sleep"};
    QTest::newRow("paused and resumed while waiting: one cookie held")
        << QStringList{"awake", "Inhibit", "sleep", "awake", "answer 7", "sleep", "UnInhibit 7"};
    QTest::newRow("resumed and paused again while waiting")
        << QStringList{"awake", "Inhibit", "sleep", "awake", "sleep", "answer 7", "UnInhibit 7"};
    QTest::newRow("a second scan after the first ended")
        << QStringList{"awake", "Inhibit", "answer 7", "sleep", "UnInhibit 7",
                       "awake", "Inhibit", "answer 8", "sleep", "UnInhibit 8"};
    QTest::newRow("refused: nothing held") << QStringList{"awake", "Inhibit", "refuse", "sleep"};
    QTest::newRow("refused, then asked again")
        << QStringList{"awake", "Inhibit", "refuse", "awake", "Inhibit", "answer 8", "sleep", "UnInhibit 8"};
    QTest::newRow("the service leaves without answering") << QStringList{
        "awake", "Inhibit", "restart", "sleep", "awake", "Inhibit", "answer 9", "sleep", "UnInhibit 9"};
    QTest::newRow("let go of while held") << QStringList{"awake", "Inhibit", "answer 7", "drop", "UnInhibit 7"};
    QTest::newRow("let go of before the answer")
        << QStringList{"awake", "Inhibit", "drop", "answer 7", "UnInhibit 7"};
    QTest::newRow("let go of after the scan ended")
        << QStringList{"awake", "Inhibit", "answer 7", "sleep", "UnInhibit 7", "drop"};
}

void TestWakefulness::conversation()
{
    QFETCH(QStringList, transcript);
    for (const QString &line : std::as_const(transcript)) {
        if (line.front().isUpper())
            continue; // heard by the service, not done by the test
        const QStringList words = line.split(QLatin1Char(' '));
        const QString &step = words.constFirst();
        if (step == QLatin1String("awake")) {
            QVERIFY(m_wakefulness);
            m_wakefulness->keepAwake(QStringLiteral("scan"));
        } else if (step == QLatin1String("sleep")) {
            QVERIFY(m_wakefulness);
            m_wakefulness->allowSleep();
        } else if (step == QLatin1String("answer")) {
            QVERIFY2(m_service->answer(words.value(1).toUInt()), qPrintable(line + ": no call waits"));
        } else if (step == QLatin1String("refuse")) {
            QVERIFY2(m_service->refuse(), qPrintable(line + ": no call waits"));
        } else if (step == QLatin1String("restart")) {
            m_service.reset();
            QTRY_VERIFY(!m_client->interface()->isServiceRegistered(screenSaverName).value());
            QVERIFY(startService());
        } else if (step == QLatin1String("drop")) {
            m_wakefulness.reset();
        } else {
            QFAIL(qPrintable("unknown step: " + line));
        }
        m_log << line; // the step has returned: nothing can have answered it on this thread meanwhile
        QVERIFY2(settle(), qPrintable("no answer to a ping after " + line));
    }
    QCOMPARE(m_log.join(QStringLiteral(", ")), transcript.join(QStringLiteral(", ")));
    QCOMPARE(m_service->lastInhibit(), (QStringList{QCoreApplication::applicationName(), QStringLiteral("scan")}));
}

QTEST_GUILESS_MAIN(TestWakefulness)
#include "tst_wakefulness.moc"
