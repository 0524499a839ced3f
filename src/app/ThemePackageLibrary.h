#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

struct ThemeRecord;

// A package as read and checked: what the replace question names, and the checked record that
// install() writes (the file is never read again).
struct ThemePackageRecord {
    QString themeID;
    QString name;
    QString version;
    std::shared_ptr<const ThemeRecord> package;
};

// A read or install that went through (the record) or not (the sentence shown to the user
// unchanged).
struct ThemePackageResult {
    std::optional<ThemePackageRecord> record;
    QString error;
};

// What the theme-package import needs of the theme library. Main thread only. `done` runs on the
// main thread, at once or later: reading and installing run off the main thread.
class ThemePackageLibrary {
public:
    using Done = std::function<void(const ThemePackageResult &)>;

    virtual ~ThemePackageLibrary() = default;
    // Reads and fully checks the package file.
    virtual void read(const QUrl &package, Done done) = 0;
    virtual bool containsTheme(const QString &themeID) const = 0;
    // Installs the record read() gave; `done` gets the installed record.
    virtual void install(const ThemePackageRecord &record, bool replacing, Done done) = 0;
    virtual void reload() = 0;
};

// The library until theme packages can be read: every package is refused with a message that
// says so, and nothing is ever installed.
class UnavailableThemePackageLibrary final : public ThemePackageLibrary {
public:
    void read(const QUrl &package, Done done) override;
    bool containsTheme(const QString &) const override { return false; }
    void install(const ThemePackageRecord &record, bool replacing, Done done) override;
    void reload() override {}
};

class ThemeStore;

// The import of package files the user opened, through the theme library's asynchronous read
// and install (ThemeStore::readPackage, ThemeStore::installPackage): each package is read and
// fully checked, then installed by the library (which writes it anew, never the file as opened).
// The failures' messages are the checks' own sentences.
class StoreThemePackageLibrary final : public ThemePackageLibrary {
public:
    explicit StoreThemePackageLibrary(ThemeStore &store)
        : m_store(store)
    {
    }
    void read(const QUrl &package, Done done) override;
    bool containsTheme(const QString &themeID) const override;
    void install(const ThemePackageRecord &record, bool replacing, Done done) override;
    void reload() override;

private:
    ThemeStore &m_store;
};

} // namespace talvenor
