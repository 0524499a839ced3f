#pragma once

#include <QString>

#include <exception>
#include <string>

namespace talvenor {

// Every failure of the theme model, its packages and its library carries one English sentence
// that the interface shows unchanged.
class ThemeError : public std::exception {
public:
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

protected:
    explicit ThemeError(QString message)
        : m_message(std::move(message))
        , m_what(m_message.toStdString())
    {
    }

private:
    QString m_message;
    std::string m_what;
};

// A file or an archive that cannot be read or written.
class ThemeFileError : public ThemeError {
public:
    explicit ThemeFileError(QString message)
        : ThemeError(std::move(message))
    {
    }
};

} // namespace talvenor
