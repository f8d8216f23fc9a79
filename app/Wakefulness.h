// Keeps the computer from going to sleep while a long scan runs with nobody watching it, and lets it sleep
// again when the scan ends, pauses or stops. The window talks to this small seam; tests give their own.
#pragma once

#include <QString>

#include <memory>

class Wakefulness {
public:
    virtual ~Wakefulness() = default;
    // Both may be called again while already in that state; nothing happens then. Both return at once: the
    // desktop is asked in the background and its answer is acted on when it comes.
    virtual void keepAwake(const QString &reason) = 0;
    virtual void allowSleep() = 0;
};

// The desktop's own: on Linux the session's screen-saver service over D-Bus (which keeps the session from
// idling into sleep), on Windows the thread's execution state. Where neither is there, nothing happens.
std::shared_ptr<Wakefulness> systemWakefulness();

#ifndef Q_OS_WIN
class QDBusConnection;

// A screen-saver service by the name `service` on `bus`, at its usual object path and interface: the
// session's own for systemWakefulness(), a stand-in on a bus of their own for the tests.
std::shared_ptr<Wakefulness> screenSaverWakefulness(const QDBusConnection &bus, const QString &service);
#endif
