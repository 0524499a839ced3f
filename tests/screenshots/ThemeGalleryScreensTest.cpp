// The theme gallery with the Default Theme and three fixture themes (a warm one, a bordered one
// with an overflowing image, a light one), with a selected card in each phase of its preview,
// and the editor's state matrix of the bordered theme, on a light and a dark desktop: saved as
// <build>/screenshots/theme-gallery-<phase>-<backdrop>.png and theme-state-matrix-<backdrop>.png.
// Each picture is probed: the selected card carries the blue border, and each matrix cell draws
// its capsule.
#include "CapsuleThemes.h"
#include "LocalizationFixture.h"
#include "WaveFileBytes.h"

#include "overlay/AudioLevelProvider.h"
#include "overlay/RecordingOverlayContent.h"
#include "platform/AudioFileReader.h"
#include "platform/MotionPreferences.h"
#include "support/DarkDesktopPalette.h"
#include "support/ManualClock.h"
#include "support/TemporaryThemeLibrary.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/gallery/ThemeGalleryPanel.h"
#include "theme_editor/gallery/ThemeGalleryCard.h"
#include "theme_editor/gallery/ThemeGalleryGrid.h"
#include "theme_editor/gallery/ThemeGalleryView.h"
#include "theme_editor/previews/ThemeStateMatrixPreview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace talvenor {
namespace {

using namespace std::chrono_literals;

// Answers each question as a person who cancels would: confirm returns false and the choosers
// return nothing, so no modal dialog can hold up the test. An error message is turned into a test
// failure carrying its text.
class NoDialogs final : public ThemeDialogs {
public:
    void showError(const QString &message) override { ADD_FAILURE() << message.toStdString(); }
    bool confirm(const QString &, const QString &, const QString &, const QString &) override { return false; }
    std::optional<QString> chooseThemePackage() override { return std::nullopt; }
    std::optional<QString> chooseExportLocation(const QString &) override { return std::nullopt; }
    std::optional<QString> chooseImage() override { return std::nullopt; }
    std::optional<int> ask(const QString &, const QString &, const QStringList &) override { return std::nullopt; }
};

// Starts from the shipped default and gives it its own id, so it stands beside the default in the
// library rather than under the same id.
ThemeRecord warmTheme()
{
    ThemeRecord record = testing::shippedDefaultCapsuleTheme();
    record.definition.id = QStringLiteral("ember");
    record.definition.name = QStringLiteral("Ember");
    record.definition.author = QStringLiteral("Fixture Studio");
    record.definition.palette.primary = {0.55, 0.16, 0.08};
    record.definition.palette.accent = {1.0, 0.62, 0.25};
    // The background names the primary role instead of a fixed colour, so it takes the palette's
    // primary set above.
    record.definition.capsule.background.color = {ThemeColorRole::primary, 1, {}};
    return record;
}

// Keeps the id that comes with the bordered fixture. The gallery test finds this card by the id
// bordered-glow, so the two have to stay in step.
ThemeRecord glowTheme()
{
    ThemeRecord record = testing::borderedOverflowCapsuleTheme();
    record.definition.name = QStringLiteral("Bordered Glow");
    record.definition.author = QStringLiteral("Fixture Studio");
    return record;
}

ThemeRecord paperTheme()
{
    ThemeRecord record = testing::shippedDefaultCapsuleTheme();
    record.definition.id = QStringLiteral("paper");
    record.definition.name = QStringLiteral("Paper");
    record.definition.author = QStringLiteral("Fixture Studio");
    record.definition.palette.primary = {0.96, 0.95, 0.90};
    record.definition.capsule.background.color = {ThemeColorRole::primary, 1, {}};
    // The content takes the secondary role, which this theme leaves at the default theme's value;
    // only primary is replaced in the palette.
    record.definition.capsule.content = {ThemeColorRole::secondary, 1, {}};
    return record;
}

QString screenshot(const QString &name)
{
    // QImage::save does not create folders, so the folder is made here first. mkpath also succeeds
    // when the folder already exists.
    QDir().mkpath(testing::buildDir() + QStringLiteral("/screenshots"));
    return testing::buildDir() + QStringLiteral("/screenshots/") + name + QStringLiteral(".png");
}

// The parameter is true for the dark desktop. The store, the preferences and the temporary root
// come from the theme library base, which is constructed before the members below, so the clip's
// path can be built from root in its initialiser.
class ThemeGalleryScreens : public ::testing::TestWithParam<bool>, protected testing::TemporaryThemeLibrary<> {
protected:
    ThemeGalleryScreens()
    {
        // A 220 Hz sine at 0.6 of full scale, 16000 samples long: one second at 16 kHz. The
        // recording picture is taken 500 ms in, which is half of it.
        std::vector<float> samples(16000);
        for (std::size_t index = 0; index < samples.size(); ++index)
            samples[index] = 0.6f * float(std::sin(2 * std::numbers::pi * 220 * double(index) / 16000));
        testing::WaveFileBytes::write(clip, testing::WaveFileBytes::pcm16(samples));
        // With the default theme these three make the four records the gallery test asserts.
        for (const ThemeRecord &record : {warmTheme(), glowTheme(), paperTheme()})
            store.installTheme(record, false);
        // Set before the test body builds its widgets, which also read the application palette
        // directly for their label and window colours.
        QApplication::setPalette(GetParam() ? testing::darkDesktopPalette() : QPalette());
    }
    // The application palette outlives the fixture, so it is put back for the tests that follow.
    ~ThemeGalleryScreens() override { QApplication::setPalette(QPalette()); }

    const char *backdrop() const { return GetParam() ? "dark" : "light"; }

    testing::ScopedLanguage english{AppLanguage::en};
    QString clip = root.filePath(QStringLiteral("asr-verify.wav"));
    NoDialogs dialogs;
    FixedMotionPreferences motion{false};
    testing::ManualClock clock;
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::createWav();
};

TEST_P(ThemeGalleryScreens, ASelectedCardInEachPhase)
{
    // The dialogs, clock and reader belong to the fixture, so they outlive the panel, which is a
    // local of the test body.
    ThemeGalleryPanel panel({.store = store,
                             .dialogs = dialogs,
                             .motion = motion,
                             .preferences = preferences,
                             .playback = {.clock = clock, .reader = *reader, .audioURLProvider = [this] { return clip; }}});
    panel.window()->resize(ThemeGalleryPanel::kDefaultSize);
    panel.window()->show();
    ThemeGalleryView &view = *panel.view();
    ASSERT_EQ(view.grid().records().size(), 4);
    const QString selected = QStringLiteral("bordered-glow");
    view.selectCard(selected);
    // The phases of one uninterrupted preview: half-way through the clip, at the sixth step of
    // the transcription, completed, and at rest.
    const std::vector<std::pair<const char *, std::chrono::milliseconds>> moments{
        {"recording", 500ms}, {"transcribing", 1000ms}, {"completed", 2000ms}, {"rest", 1000ms}};
    // The waits add up, since the preview is not restarted between pictures: the grabs fall at
    // 500, 1500, 3500 and 4500 ms of the manual clock. Changing one wait shifts the phases after
    // it.
    for (const auto &[phase, wait] : moments) {
        // Time moves in steps of 10 ms, 50 of them for the first picture, so the preview passes
        // through the moments in between instead of jumping to the end.
        for (auto left = wait; left > 0ms; left -= 10ms) {
            // The spectrum work of the previous step is finished before the clock moves on.
            // Otherwise the levels shown would depend on how fast the machine is.
            view.playback().spectrumDriver().waitUntilIdle();
            clock.advance(10ms);
        }
        // The capsule's own easing and fades run on real time.
        QElapsedTimer settle;
        settle.start();
        // Handles events for at least 400 ms of real time before the grab, while the manual clock
        // stands still, so the preview stays in its phase as the fades finish.
        while (settle.elapsed() < 400)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        const QImage image = panel.window()->grab().toImage();
        const QString path = screenshot(QStringLiteral("theme-gallery-%1-%2").arg(phase, backdrop()));
        ASSERT_TRUE(image.save(path)) << path.toStdString();

        ThemeGalleryCard *card = view.grid().cardFor(selected);
        ASSERT_NE(card, nullptr);
        // The selected border: sRGB (0, 122, 255) along the card's left edge, half-way down.
        const QPoint edge = card->mapTo(panel.window(), QPoint(2, card->height() / 2));
        const QColor border = image.pixelColor(edge);
        // The tolerances leave room for blending at the edge: red below 30, green from 92 to 152
        // and blue above 220 still count as the selection blue.
        EXPECT_LT(border.red(), 30) << path.toStdString();
        EXPECT_NEAR(border.green(), 122, 30) << path.toStdString();
        EXPECT_GT(border.blue(), 220) << path.toStdString();
        // The other cards are not selected.
        ThemeGalleryCard *other = view.grid().cardFor(QStringLiteral("default"));
        ASSERT_NE(other, nullptr);
        EXPECT_FALSE(other->fields().isSelected);
    }
    // 4500 ms after the selection nothing is playing, so the preview ended by itself and did not
    // start over.
    EXPECT_EQ(view.playback().state().playingID, std::nullopt);
}

TEST_P(ThemeGalleryScreens, TheStateMatrix)
{
    AudioLevelProvider live;
    // One fixed frame, set before the matrix is built, so whatever is drawn from the live levels
    // is the same on each run.
    live.setFrame({0.6f, {0.3f, 0.7f, 0.9f, 0.6f, 0.4f, 0.2f}});
    const QColor label = QApplication::palette().color(QPalette::WindowText);
    ThemeStateMatrixPreview matrix(glowTheme(), live, label);
    // Fills the widget with the palette's window colour, the colour the loop below compares each
    // capsule's centre with.
    matrix.setAutoFillBackground(true);
    matrix.show();
    // Takes the larger of each dimension: at least 900 wide, and as high as the size hint asks.
    // The events processed next let the layout settle before any geometry is read.
    matrix.resize(matrix.sizeHint().expandedTo(QSize(900, 10)));
    QApplication::processEvents();
    const QImage image = matrix.grab().toImage();
    const QString path = screenshot(QStringLiteral("theme-state-matrix-%1").arg(backdrop()));
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    // The capsule's rectangle is in its content widget's coordinates, so it is moved into the
    // matrix's, which the grabbed image shares. toAlignedRect rounds outwards, so a capsule that
    // passes its cell's edge by a fraction of a pixel fails the check.
    for (const ThemeStateMatrixPreview::Cell &cell : matrix.cells()) {
        // Every cell's capsule is drawn: the centre of its surface is not the window colour.
        const QRect capsule =
            cell.content->geometry().capsuleRect().toAlignedRect().translated(cell.content->mapTo(&matrix, QPoint(0, 0)));
        // The whole capsule fits its cell.
        EXPECT_TRUE(cell.frame->geometry().contains(capsule)) << cell.instanceID.toStdString();
        const QColor centre = image.pixelColor(capsule.center());
        EXPECT_NE(centre, QApplication::palette().color(QPalette::Window)) << cell.instanceID.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Backdrops, ThemeGalleryScreens, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "dark" : "light"; });

} // namespace
} // namespace talvenor
