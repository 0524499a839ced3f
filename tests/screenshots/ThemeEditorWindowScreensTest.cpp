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
#include "theme_editor/workspace/ThemePreviewWorkspace.h"
#include "theme_editor/editor/ThemeEditorInfoSheet.h"
#include "theme_editor/editor/ThemeEditorOpenButton.h"
#include "theme_editor/editor/ThemeEditorPreferenceKeys.h"
#include "theme_editor/editor/ThemeEditorView.h"
#include "theme_editor/editor/ThemeEditorWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QMenu>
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
    std::optional<QString> chooseImage() override { return std::nullopt; }
    std::optional<int> ask(const QString &, const QString &, const QStringList &) override { return std::nullopt; }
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

// The editor window on an untitled draft, its select hint and a section frame, the theme
// information sheet and the open menu, light and dark.
class ThemeEditorWindowScreens : public ::testing::TestWithParam<bool> {
protected:
    ThemeEditorWindowScreens()
    {
        QApplication::setPalette(GetParam() ? testing::darkDesktopPalette() : QPalette());
        preferences.setValue(QString::fromLatin1(themeeditorkeys::kLastThemeAuthor), QStringLiteral("Ada"));
        ThemeRecord ink = store.themes().constFirst();
        ink.definition.id = QStringLiteral("ink");
        ink.definition.name = QStringLiteral("Ink");
        store.installTheme(ink, false);
    }
    ~ThemeEditorWindowScreens() override { QApplication::setPalette(QPalette()); }

    QString named(const char *what) const
    {
        return QStringLiteral("theme-editor-%1-%2").arg(QString::fromLatin1(what), GetParam() ? "dark" : "light");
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
    FixedMotionPreferences motion{false};
    testing::ManualClock clock;
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::createWav();
};

TEST_P(ThemeEditorWindowScreens, TheWindowTheSheetAndTheMenu)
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
    // The offscreen screen is narrower than the editor: the pictures show it at its own size.
    window.setMinimumSize(1272, 620);
    window.setMaximumSize(1272, 760);
    window.resize(1272, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ThemeEditorView &view = window.view();
    view.setObjectTreeExpanded(true);
    settle();
    QImage untitled = window.grab().toImage();
    ASSERT_FALSE(untitled.isNull());
    EXPECT_TRUE(untitled.save(screenshot(named("untitled"))));

    view.selectTreeObject(ThemeEditorObject::capsuleText);
    settle();
    EXPECT_TRUE(window.grab().toImage().save(screenshot(named("section"))));

    view.showThemeInfo();
    ThemeEditorInfoSheet *sheet = view.themeInfoSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_TRUE(sheet->grab().toImage().save(screenshot(named("information"))));
    sheet->accept();

    QMenu &menu = window.openButton().menu();
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_TRUE(menu.grab().toImage().save(screenshot(named("open-menu"))));
    menu.hide();
}

INSTANTIATE_TEST_SUITE_P(Backdrops, ThemeEditorWindowScreens, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? std::string("dark") : std::string("light"); });

} // namespace
} // namespace talvenor

namespace talvenor {
namespace {

// A 120 × 40 picture of coloured stripes, so a moved or selected image is easy to see.
QByteArray stripedPng()
{
    QImage image(120, 40, QImage::Format_ARGB32);
    for (int x = 0; x < image.width(); ++x) {
        const QColor colour = QColor::fromHsv((x * 3) % 360, 160, 230);
        for (int y = 0; y < image.height(); ++y)
            image.setPixelColor(x, y, colour);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The preview column on the light and the dark backdrop, with a selected region's outline, with a
// selected image and its handles, and while comparing with the saved version.
TEST_P(ThemeEditorWindowScreens, ThePreviewColumn)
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
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window takes the offscreen screen's narrow width when it shows; the pictures want the
    // editor's own width, so the limits are set again afterwards.
    window.setMinimumSize(1272, 620);
    window.setMaximumSize(1272, 1000);
    window.resize(1272, 1000);
    settle();
    ThemeEditorView &view = window.view();
    view.setPreviewCanvasBackground(GetParam() ? ThemePreviewCanvasBackground::dark : ThemePreviewCanvasBackground::light);
    QWidget &column = view.previewWorkspace();
    settle();
    EXPECT_TRUE(column.grab().toImage().save(screenshot(named("preview-column"))));

    view.selectTreeObject(ThemeEditorObject::capsuleText);
    settle();
    // The outline fades in over 0.12 s.
    QTest::qWait(250);
    EXPECT_TRUE(column.grab().toImage().save(screenshot(named("preview-selected-text"))));

    ThemeEditorDraft &draft = window.draft();
    draft.setAssets({{ThemeAssetRole::capsuleBackground, stripedPng()}});
    ThemeDefinition definition = draft.definition();
    definition.capsule.background.kind = ThemeLayerKind::image;
    definition.capsule.background.asset = ThemeAssetRole::capsuleBackground;
    definition.capsule.background.clipsToShape = false;
    draft.setDefinition(definition);
    settle();
    view.selectTreeObject(ThemeEditorObject::capsuleBackgroundImage);
    settle();
    QTest::qWait(250);
    EXPECT_TRUE(column.grab().toImage().save(screenshot(named("preview-selected-image"))));

    view.setComparing(true);
    settle();
    EXPECT_TRUE(column.grab().toImage().save(screenshot(named("preview-comparing"))));
    view.setComparing(false);
}

} // namespace
} // namespace talvenor
