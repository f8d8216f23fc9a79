#include "Wakefulness.h"

#include <QCoreApplication>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace {

class SystemWakefulness final : public Wakefulness {
public:
    ~SystemWakefulness() override { allowSleep(); }

    void keepAwake(const QString &reason) override
    {
        if (m_held)
            return;
#ifdef Q_OS_WIN
        Q_UNUSED(reason);
        m_held = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
#else
        const QDBusMessage reply = call(QStringLiteral("Inhibit"), {QCoreApplication::applicationName(), reason});
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            m_cookie = reply.arguments().constFirst().toUInt();
            m_held = true;
        }
#endif
    }

    void allowSleep() override
    {
        if (!m_held)
            return;
        m_held = false;
#ifdef Q_OS_WIN
        SetThreadExecutionState(ES_CONTINUOUS);
#else
        call(QStringLiteral("UnInhibit"), {m_cookie});
#endif
    }

private:
#ifndef Q_OS_WIN
    static QDBusMessage call(const QString &method, const QVariantList &arguments)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return {};
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), method);
        message.setArguments(arguments);
        return bus.call(message, QDBus::Block, 2000); // a hung desktop service must not hang the scan
    }
#endif

    bool m_held = false;
    quint32 m_cookie = 0;
};

} // namespace

std::shared_ptr<Wakefulness> systemWakefulness()
{
    return std::make_shared<SystemWakefulness>();
}
