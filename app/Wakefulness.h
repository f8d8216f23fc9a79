// Keeps the computer from going to sleep while a long scan runs with nobody watching it, and lets it sleep
// again when the scan ends, pauses or stops. The window talks to this small seam; tests give their own.
#pragma once

#include <QString>

#include <memory>

class Wakefulness {
public:
    virtual ~Wakefulness() = default;
    // Both may be called again while already in that state; nothing happens then.
    virtual void keepAwake(const QString &reason) = 0;
    virtual void allowSleep() = 0;
};

// The desktop's own: on Linux the session's screen-saver service over D-Bus (which keeps the session from
// idling into sleep), on Windows the thread's execution state. Where neither is there, nothing happens.
std::shared_ptr<Wakefulness> systemWakefulness();
