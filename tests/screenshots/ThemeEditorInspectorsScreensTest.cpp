#include "LocalizationFixture.h"
#include "platform/AudioFileReader.h"
#include "platform/MotionPreferences.h"
#include "platform/PreferenceStore.h"
#include "support/DarkDesktopPalette.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeFileSystem.h"
#include "theme/ThemeStore.h"
#include "theme_editor/ThemeDialogs.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"
#include "theme_editor/editor/ThemeEditorPreferenceKeys.h"
#include "theme_editor/editor/ThemeEditorView.h"
#include "theme_editor/editor/ThemeEditorWindow.h"
#include "theme_editor/inspectors/ThemeColorReferenceEditor.h"
#include "theme_editor/inspectors/ThemeFontPicker.h"
#include "theme_editor/inspectors/ThemeInstalledFontList.h"
#include "theme_editor/inspectors/ThemeWaveformSection.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

class NoDialogs final : public ThemeDialogs {
public:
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
    void popUp(const QList<ThemeTokenMenuItem> &, std::function<void(const QString &)>) override {}
};

// Layout requests travel up one level per turn of the event loop.
void settle()
{
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
}

QString screenshot(const QString &name)
{
    QDir().mkpath(testing::buildDir() + QStringLiteral("/screenshots"));
    return testing::buildDir() + QStringLiteral("/screenshots/") + name + QStringLiteral(".png");
}

// The editor's inspector sections in the real window: the palette and the font, the font list
// open, and the waveform section with its colour's overlay off and on, light and dark.
class ThemeEditorInspectorsScreens : public ::testing::TestWithParam<bool> {
protected:
    ThemeEditorInspectorsScreens()
    {
        QApplication::setPalette(GetParam() ? testing::darkDesktopPalette() : QPalette());
        preferences.setValue(QString::fromLatin1(themeeditorkeys::kLastThemeAuthor), QStringLiteral("Ada"));
    }
    ~ThemeEditorInspectorsScreens() override { QApplication::setPalette(QPalette()); }

    QString named(const char *what) const
    {
        return QStringLiteral("theme-inspector-%1-%2").arg(QString::fromLatin1(what), GetParam() ? "dark" : "light");
    }

    testing::ScopedLanguage english{AppLanguage::en};
    QTemporaryDir root;
    PreferenceStore preferences{root.filePath(QStringLiteral("preferences.json"))};
    ThemeFileSystem files;
    ThemeStore store{ThemeStore::Dependencies{
        .defaults = preferences,
        .files = files,
        .themesDirectory = root.filePath(QStringLiteral("Themes")),
        .defaultTheme = builtInDefaultTheme::record(testing::buildDir() + QStringLiteral("/resources/Themes/default.tlvtheme")),
        .preinstallPackages = {},
        .resetsEarlierScheme = false,
        .now = [] { return QDateTime::currentDateTime(); },
    }};
    NoDialogs dialogs;
    NoTokenMenu tokenMenu;
    FixedMotionPreferences motion{true};
    testing::ManualClock clock;
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::createWav();
};

TEST_P(ThemeEditorInspectorsScreens, PaletteFontListAndWaveform)
{
    ThemeEditorWindow window({.clock = clock,
                              .audioFiles = *reader,
                              .sampleRecording = [] { return std::optional<QString>(); },
                              .defaultDefinition = store.themes().constFirst().definition,
                              .store = store,
                              .dialogs = dialogs,
                              .preferences = preferences,
                              .motion = motion,
                              .tokenMenu = tokenMenu});
    window.setMinimumSize(1272, 760);
    window.setMaximumSize(1272, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ThemeEditorView &view = window.view();
    ThemeInstalledFontList &fonts = ThemeInstalledFontList::shared();
    view.setGlobalInspector(true);
    if (!fonts.isLoaded()) {
        QSignalSpy loaded(&fonts, &ThemeInstalledFontList::loaded);
        ASSERT_TRUE(loaded.wait(30000));
    }
    settle();
    EXPECT_TRUE(view.sideColumn().grab().toImage().save(screenshot(named("global"))));

    auto *picker = view.inspectorBody().findChild<ThemeFontPicker *>();
    ASSERT_NE(picker, nullptr);
    picker->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker->popup()));
    settle();
    EXPECT_TRUE(picker->popup().grab().toImage().save(screenshot(named("font-list"))));
    picker->setQuery(QStringLiteral("sans"));
    settle();
    EXPECT_TRUE(picker->popup().grab().toImage().save(screenshot(named("font-list-search"))));
    picker->close();

    view.selectTreeObject(ThemeEditorObject::waveform);
    settle();
    auto *section = view.inspectorBody().findChild<ThemeWaveformSection *>();
    ASSERT_NE(section, nullptr);
    section->colorEditor().setOverlayEnabled(false);
    settle();
    EXPECT_TRUE(view.sideColumn().grab().toImage().save(screenshot(named("waveform"))));
    section->colorEditor().setOverlayEnabled(true);
    settle();
    EXPECT_TRUE(view.sideColumn().grab().toImage().save(screenshot(named("waveform-overlay"))));
}

INSTANTIATE_TEST_SUITE_P(Backdrops, ThemeEditorInspectorsScreens, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? std::string("dark") : std::string("light"); });

} // namespace
} // namespace talvenor
