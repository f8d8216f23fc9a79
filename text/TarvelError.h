// The one exception type of the project. It carries the exact text the user sees in the error report.
#pragma once

#include <QString>

#include <stdexcept>

class TarvelError final : public std::runtime_error {
public:
    // Why a file could not be written, where it is a matter of the disk rather than of the one file: a
    // caller that writes many files (a scan) stops for these instead of failing file after file.
    enum class Cause { Other, DiskFull, NotAllowed };

    explicit TarvelError(const QString &message, Cause cause = Cause::Other)
        : std::runtime_error(message.toStdString()), m_message(message), m_cause(cause)
    {
    }
    const QString &message() const noexcept { return m_message; }
    Cause cause() const noexcept { return m_cause; }

private:
    QString m_message;
    Cause m_cause = Cause::Other;
};
