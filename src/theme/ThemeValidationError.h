#pragma once

#include <QString>

#include <exception>
#include <string>

namespace talvenor {

// The error of every theme check. Its message is a fixed English sentence that the interface
// shows unchanged.
class ThemeValidationError : public std::exception {
public:
    explicit ThemeValidationError(QString message)
        : m_message(std::move(message))
        , m_what(m_message.toStdString())
    {
    }

    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }
    bool operator==(const ThemeValidationError &other) const { return m_message == other.m_message; }

private:
    QString m_message;
    std::string m_what;
};

} // namespace talvenor
