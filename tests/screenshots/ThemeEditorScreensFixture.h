/*
 * Gives the screen tests a shared fixture that prepares the application before a window exists and
 * hands the window its surroundings. The constructor sets the palette from the test parameter and
 * stores an author name, then a test calls editorDependencies() to build its window from the
 * fixture's members. After each change a test calls settle(), grabs a widget and saves it under
 * screenshot(named(...)). The destructor puts the application palette back.
 */
#pragma once

// The theme editor's window for the screens: a temporary themes folder holding the default theme,
// dialogs and a token menu that never answer, a hand-driven clock, and the pictures' names, in
// the light or the dark palette.
#include "LocalizationFixture.h"
#include "platform/AudioFileReader.h"
#include "platform/MotionPreferences.h"
#include "support/DarkDesktopPalette.h"
#include "support/ManualClock.h"
#include "support/TemporaryThemeLibrary.h"
#include "support/TestEnvironment.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"
#include "theme_editor/editor/ThemeEditorPreferenceKeys.h"
#include "theme_editor/editor/ThemeEditorWindow.h"
#include "ui/AppFocusRegistry.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace talvenor::testing {

class NoThemeDialogs final : public ThemeDialogs {
public:
    // An error dialog counts as a test failure, but a non-fatal one: the test runs on. The
    // questions below are answered as if cancelled.
    void showError(const QString &message) override { ADD_FAILURE() << message.toStdString(); }
    bool confirm(const QString &, const QString &, const QString &, const QString &) override { return false; }
    std::optional<QString> chooseThemePackage() override { return std::nullopt; }
    std::optional<QString> chooseExportLocation(const QString &) override { return std::nullopt; }
    std::optional<int> ask(const QString &, const QString &, const QStringList &) override { return std::nullopt; }
    std::optional<QString> chooseFontFile() override { return std::nullopt; }
    std::optional<QString> chooseImage() override { return std::nullopt; }
};

class NoTokenMenu final : public ThemeTokenMenuPresenter {
public:
    // The callback is dropped without being called, so no token is ever picked.
    void popUp(const QList<ThemeTokenMenuItem> &, std::function<void(const QString &)>) override {}
};

// Layout requests travel up one level per turn of the event loop.
inline void settle()
{
    // Five turns let a request climb up to five levels. This doesn't wait for time to pass, so a
    // running fade needs a real wait besides.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
}

inline QString screenshot(const QString &name)
{
    QDir().mkpath(buildDir() + QStringLiteral("/screenshots"));
    return buildDir() + QStringLiteral("/screenshots/") + name + QStringLiteral(".png");
}

// Parameter: whether the pictures are dark.
class ThemeEditorScreens : public ::testing::TestWithParam<bool>, protected TemporaryThemeLibrary<> {
protected:
    ThemeEditorScreens(QString picturePrefix, bool reducesMotion)
        : motion(reducesMotion)
        , m_picturePrefix(std::move(picturePrefix))
    {
        // The palette belongs to the whole application, so it is set here, before the test body
        // creates any window.
        QApplication::setPalette(GetParam() ? darkDesktopPalette() : QPalette());
        preferences.setValue(QString::fromLatin1(themeeditorkeys::kLastThemeAuthor), QStringLiteral("Ada"));
    }
    // Without this reset a dark run would leave its palette to the next test in the process.
    ~ThemeEditorScreens() override { QApplication::setPalette(QPalette()); }

    // "<prefix>-<what>-light" or "-dark".
    QString named(const QString &what) const
    {
        // With the prefix "theme-editor", "untitled" and a false parameter this gives
        // "theme-editor-untitled-light".
        return QStringLiteral("%1-%2-%3").arg(m_picturePrefix, what, GetParam() ? "dark" : "light");
    }

    // Built from the fixture's own members, so a window made from it should live inside the test
    // body. The store must hold at least one theme, since the first one serves as the default
    // definition.
    ThemeEditorWindow::Dependencies editorDependencies()
    {
        return {.clock = clock,
                .audioFiles = *reader,
                .sampleRecording = [] { return std::optional<QString>(); },
                .defaultDefinition = store.themes().constFirst().definition,
                .store = store,
                .dialogs = dialogs,
                .preferences = preferences,
                .motion = motion,
                .tokenMenu = tokenMenu,
                .focusRegistry = focusRegistry};
    }

    // Starts every test in English; a test can switch the language later through set().
    ScopedLanguage english{AppLanguage::en};
    NoThemeDialogs dialogs;
    NoTokenMenu tokenMenu;
    FixedMotionPreferences motion;
    AppFocusRegistry focusRegistry;
    ManualClock clock;
    // Dereferenced without a check in editorDependencies(), so it must not be null.
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::createWav();

private:
    QString m_picturePrefix;
};

} // namespace talvenor::testing
