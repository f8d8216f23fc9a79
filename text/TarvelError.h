// The one exception type of the project. It carries the exact text the user sees in the error report.
#pragma once

#include <QString>

#include <stdexcept>

class TarvelError final : public std::runtime_error {
public:
    explicit TarvelError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};
