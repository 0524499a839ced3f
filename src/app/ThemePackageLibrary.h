#pragma once

#include <QString>
#include <QUrl>

#include <stdexcept>

namespace talvenor {

// A package that cannot be read or installed; the message is shown to the user unchanged.
class ThemeImportError : public std::runtime_error {
public:
    explicit ThemeImportError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

struct ThemePackageRecord {
    QString themeID;
    QString name;
    QString version;
};

// What the theme-package import needs of the theme library. Main thread only.
class ThemePackageLibrary {
public:
    virtual ~ThemePackageLibrary() = default;
    // A fully validated record, or ThemeImportError.
    virtual ThemePackageRecord read(const QUrl &package) = 0;
    virtual bool containsTheme(const QString &themeID) const = 0;
    // The installed record, or ThemeImportError.
    virtual ThemePackageRecord install(const QUrl &package, const ThemePackageRecord &record, bool replacing) = 0;
    virtual void reload() = 0;
};

// The library until theme packages can be read: every package is refused with a message that
// says so, and nothing is ever installed.
class UnavailableThemePackageLibrary final : public ThemePackageLibrary {
public:
    ThemePackageRecord read(const QUrl &package) override;
    bool containsTheme(const QString &) const override { return false; }
    ThemePackageRecord install(const QUrl &package, const ThemePackageRecord &record, bool replacing) override;
    void reload() override {}
};

class ThemeStore;

// The import of package files the user opened, through the theme library: each package is read
// and fully checked, then installed by the library (which writes it anew, never the file as
// opened). The failures' messages are the checks' own sentences.
class StoreThemePackageLibrary final : public ThemePackageLibrary {
public:
    explicit StoreThemePackageLibrary(ThemeStore &store)
        : m_store(store)
    {
    }
    ThemePackageRecord read(const QUrl &package) override;
    bool containsTheme(const QString &themeID) const override;
    ThemePackageRecord install(const QUrl &package, const ThemePackageRecord &record, bool replacing) override;
    void reload() override;

private:
    ThemeStore &m_store;
};

} // namespace talvenor
