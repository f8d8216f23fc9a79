// For programs that drive the window from outside (tests, the screenshot tool, the soak run): the
// window's controls are its own, and such programs find them by object name, as a screen reader would.
#pragma once

#include <QLatin1String>
#include <QObject>

// A control of the window, found by its object name (the name the help texts and screen readers know).
// Stops the program at once when there is none: a missing control is a broken window.
template <typename T> T *ctl(const QObject &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("the window has no %s named %s", T::staticMetaObject.className(), name);
    return found;
}
