#include "Wakefulness.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <climits>
#include <optional>
#include <utility>
#endif

namespace {

#ifdef Q_OS_WIN

class ExecutionStateWakefulness final : public Wakefulness {
public:
    ExecutionStateWakefulness() = default;
    ~ExecutionStateWakefulness() override { allowSleep(); }
    Q_DISABLE_COPY_MOVE(ExecutionStateWakefulness)

    void keepAwake(const QString &reason) override
    {
        Q_UNUSED(reason);
        if (m_held)
            return;
        m_held = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
    }

    void allowSleep() override
    {
        if (!m_held)
            return;
        m_held = false;
        SetThreadExecutionState(ES_CONTINUOUS);
    }

private:
    bool m_held = false;
};

#else

// The conversation with the screen-saver service. It is shared with the Inhibit calls still in flight, so an
// answer that comes after the window has let go of us still has its cookie given back.
class ScreenSaver final : public std::enable_shared_from_this<ScreenSaver> {
public:
    ScreenSaver(const QDBusConnection &bus, const QString &service) : m_bus(bus), m_service(service) {}
    Q_DISABLE_COPY_MOVE(ScreenSaver)

    void keepAwake(const QString &reason)
    {
        m_wanted = true;
        if (m_cookie || m_asking || !m_bus.isConnected())
            return;
        m_asking = true;
        // No time limit (INT_MAX is the bus library's "never"): a cookie that came after one would be dropped
        // unseen and block sleep until the program ends. A service that leaves the bus unanswered ends the wait.
        const QDBusPendingCall call = m_bus.asyncCall(
            message(QStringLiteral("Inhibit"), {QCoreApplication::applicationName(), reason}), INT_MAX);
        // Owned by the application rather than by us, so a late answer is still heard after we are gone.
        auto *watcher = new QDBusPendingCallWatcher(call, QCoreApplication::instance());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [self = shared_from_this()](QDBusPendingCallWatcher *answered) {
                             self->answered(QDBusPendingReply<uint>(*answered));
                             answered->deleteLater();
                         });
    }

    void allowSleep()
    {
        m_wanted = false;
        if (m_cookie)
            release(*std::exchange(m_cookie, std::nullopt));
    }

private:
    void answered(const QDBusPendingReply<uint> &reply)
    {
        m_asking = false;
        if (reply.isError())
            return; // nothing is held; the next keepAwake asks again
        // The scan may have paused or ended while the service took its time.
        if (m_wanted)
            m_cookie = reply.value();
        else
            release(reply.value());
    }

    // Nothing waits for the answer: there is nothing to do if UnInhibit fails.
    void release(quint32 cookie) { m_bus.send(message(QStringLiteral("UnInhibit"), {cookie})); }

    QDBusMessage message(const QString &method, const QVariantList &arguments) const
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(m_service, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                           QStringLiteral("org.freedesktop.ScreenSaver"), method);
        message.setArguments(arguments);
        return message;
    }

    QDBusConnection m_bus;
    const QString m_service;
    bool m_wanted = false;           // the caller's last word: keepAwake or allowSleep
    bool m_asking = false;           // an Inhibit is on its way and not answered yet
    std::optional<quint32> m_cookie; // the inhibition we hold
};

class ScreenSaverWakefulness final : public Wakefulness {
public:
    ScreenSaverWakefulness(const QDBusConnection &bus, const QString &service)
        : m_screenSaver(std::make_shared<ScreenSaver>(bus, service))
    {
    }
    // Fire-and-forget, at exit as well: the UnInhibit is handed to the connection without waiting for its
    // answer, as a blocking call could hold up closing on a hung service. An Inhibit still unanswered is
    // released when its answer comes, if the program still runs then.
    ~ScreenSaverWakefulness() override { m_screenSaver->allowSleep(); }
    Q_DISABLE_COPY_MOVE(ScreenSaverWakefulness)

    void keepAwake(const QString &reason) override { m_screenSaver->keepAwake(reason); }
    void allowSleep() override { m_screenSaver->allowSleep(); }

private:
    const std::shared_ptr<ScreenSaver> m_screenSaver;
};

#endif

} // namespace

#ifdef Q_OS_WIN

std::shared_ptr<Wakefulness> systemWakefulness()
{
    return std::make_shared<ExecutionStateWakefulness>();
}

#else

std::shared_ptr<Wakefulness> screenSaverWakefulness(const QDBusConnection &bus, const QString &service)
{
    return std::make_shared<ScreenSaverWakefulness>(bus, service);
}

std::shared_ptr<Wakefulness> systemWakefulness()
{
    return screenSaverWakefulness(QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.ScreenSaver"));
}

#endif
