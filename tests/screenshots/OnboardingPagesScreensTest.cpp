// The practice scenes (chat, mail, notes) after a take and during one, and the completion page
// over the onboarding backdrop at its end and while its figures glide into place, in the
// desktop's light and dark palettes: saved as <build>/screenshots/onboarding-scene-*.png and
// onboarding-completion-*.png.
#include "PracticeEngineBench.h"

#include "history/UsageStats.h"
#include "onboarding/pages/OnboardingCompletionStep.h"
#include "onboarding/pages/OnboardingPracticePreview.h"
#include "onboarding/practice/OnboardingCoordinator.h"
#include "onboarding/practice/OnboardingPracticeTextInput.h"
#include "onboarding/window/OnboardingAmbientBackdrop.h"
#include "session/SessionPreferenceKeys.h"
#include "support/DarkDesktopPalette.h"
#include "theme/ThemeJsonCoding.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;
using namespace std::chrono_literals;

namespace {

ThemeRecord shippedDefaultThemeRecord()
{
    QFile file(QDir(sourceDir()).filePath(QStringLiteral("resources/Themes/default/manifest.json")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    ThemeRecord record;
    record.definition = themeJson::decode<ThemeDefinition>(file.readAll());
    return record;
}

class OnboardingPagesScreens : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        m_previous = QApplication::palette();
        QApplication::setPalette(isDark() ? darkDesktopPalette() : QApplication::style()->standardPalette());
    }
    void TearDown() override { QApplication::setPalette(m_previous); }

    static bool isDark() { return GetParam(); }

    static QImage render(QWidget &widget, QSize size)
    {
        widget.resize(size);
        widget.show();
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    static QString fileName(const QString &subject)
    {
        const QString folder = QDir(buildDir()).filePath(QStringLiteral("screenshots"));
        QDir().mkpath(folder);
        return QDir(folder).filePath(
            QStringLiteral("onboarding-%1-%2.png").arg(subject, isDark() ? QStringLiteral("dark") : "light"));
    }

    QPalette m_previous;
};

struct SceneShot {
    const char *name;
    OnboardingPracticeKind kind;
    const char *result;
    bool midTake;
};

} // namespace

TEST_P(OnboardingPagesScreens, PracticeScenes)
{
    const SceneShot shots[] = {
        {"chat", OnboardingPracticeKind::cleanup,
         "Looks solid overall. Two small things: the intro runs long, and the budget table still needs the Q3 numbers.", false},
        {"chat-recording", OnboardingPracticeKind::cleanup, "so um I think it looks solid overall", true},
        {"mail", OnboardingPracticeKind::translation,
         "Hallo zusammen, hier ist der aktuelle Stand: Die Tests laufen, und die Freigabe ist für Freitag geplant.", false},
        {"notes", OnboardingPracticeKind::glossary, "Met with the Kubernetes team about the staged rollout.", false},
    };
    for (const SceneShot &shot : shots) {
        PracticeEngineBench bench(shot.kind);
        bench.theme = shippedDefaultThemeRecord();
        bench.shared.setValue(QLatin1String(sessionkeys::kTranslationTargetLanguage), QStringLiteral("german"));
        if (shot.kind == OnboardingPracticeKind::glossary)
            bench.practice.addSampleGlossaryTerm();
        QWidget column;
        column.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&column);
        auto *preview = new OnboardingPracticePreview({.kind = shot.kind,
                                                       .practice = bench.practice,
                                                       .capsule = bench.capsule,
                                                       .shared = bench.shared,
                                                       .language = bench.language,
                                                       .reduceMotion = true});
        layout->addWidget(preview);
        column.resize(486, preview->sizeHint().height() + 24);
        column.show();
        QApplication::processEvents();
        if (shot.midTake) {
            bench.pressHotkey();
            ASSERT_TRUE(bench.finishStart());
            bench.liveTranscript(QString::fromUtf8(shot.result));
            // A moment of speech: the capsule's waveform moves.
            for (int frame = 0; frame < 10; ++frame) {
                bench.capture.capture(1600, 0.3f);
                bench.clock.advance(33ms);
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            }
        } else {
            ASSERT_TRUE(bench.runTakeTo(QString::fromUtf8(shot.result))) << shot.name;
        }
        const QImage image = render(column, column.size());
        EXPECT_TRUE(image.save(fileName(QStringLiteral("scene-") + QLatin1String(shot.name))));
        EXPECT_EQ(preview->textInput().text(), QString::fromUtf8(shot.result)) << shot.name;

        // The window's own surface: white in the light look, dark in the dark one, except the
        // notes paper, which stays light.
        const QRect window(preview->sceneWindow().mapTo(&column, QPoint(0, 0)), preview->sceneWindow().size());
        const QColor surface = image.pixelColor(window.left() + 6, window.bottom() - 6);
        if (shot.kind == OnboardingPracticeKind::glossary || !isDark()) {
            EXPECT_GT(surface.lightness(), 200) << shot.name;
        } else {
            EXPECT_LT(surface.lightness(), 80) << shot.name;
        }
        // The capsule's waveform shows only while the take records.
        const int capsuleY = window.top() + OnboardingPracticeSceneMetrics::forKind(shot.kind).capsuleLine() - 18;
        int inked = 0;
        for (int x = window.center().x() - 40; x <= window.center().x() + 40; ++x)
            inked += std::abs(image.pixelColor(x, capsuleY).lightness() - surface.lightness()) > 40;
        if (shot.midTake) {
            EXPECT_GT(inked, 4) << shot.name;
        }
    }
}

namespace {

struct CompletionShot {
    const char *name;
    UsageStats stats;
    std::chrono::milliseconds at;
    AppLanguage language;
    bool ended;
    // A first run with a speech service only: the cleanup and translation lack a language model.
    bool speechOnly = false;
};

UsageStats completionStats(qint64 characters, double seconds)
{
    UsageStats stats;
    stats.totalCharacters = characters;
    stats.totalDurationSeconds = seconds;
    stats.efficiencyMultiplier = characters / 1.3333333333333333 / seconds;
    return stats;
}

} // namespace

TEST_P(OnboardingPagesScreens, CompletionPage)
{
    const CompletionShot shots[] = {
        {"comparison", completionStats(1000, 500), 4s, AppLanguage::en, true},
        {"comparison-gliding", completionStats(1000, 500), 2000ms, AppLanguage::en, false},
        {"speed-only", completionStats(100, 90), 3s, AppLanguage::en, true},
        {"no-figures", UsageStats{}, 2s, AppLanguage::en, true},
        {"comparison-zh", completionStats(1000, 500), 4s, AppLanguage::zhHans, true},
        {"speech-only", completionStats(57, 3), 4s, AppLanguage::en, true, true},
        {"speech-only-zh", completionStats(57, 3), 4s, AppLanguage::zhHans, true, true},
    };
    for (const CompletionShot &shot : shots) {
        PracticeEngineBench bench(OnboardingPracticeKind::cleanup);
        bench.language.setLanguage(shot.language);
        OnboardingCoordinator coordinator({.steps = onboardingStep::allSteps(),
                                           .startStep = OnboardingStep::completion,
                                           .defaults = bench.shared,
                                           .clock = bench.clock});
        QWidget window;
        window.setFixedSize(1080, 750);
        auto *backdrop = new OnboardingAmbientBackdrop(bench.clock, true, &window);
        backdrop->setFullWidth(true);
        backdrop->setGeometry(window.rect());
        auto *page = new OnboardingCompletionStep({.model = {.coordinator = coordinator,
                                                             .clock = bench.clock,
                                                             .counter = OnboardingCompletionCounter::from(shot.stats),
                                                             .openGeneralSettings = [] {}},
                                                   .language = bench.language,
                                                   .missingService = [&shot](OnboardingPracticeKind kind) -> std::optional<ModelRole> {
                                                       if (!shot.speechOnly || kind == OnboardingPracticeKind::glossary)
                                                           return std::nullopt;
                                                       return ModelRole::language;
                                                   },
                                                   .openServiceSetup = [](ModelRole) {}},
                                                  &window);
        page->setGeometry(window.rect());
        window.show();
        QApplication::processEvents();
        for (auto played = 0ms; played < shot.at; played += 16ms)
            bench.clock.advance(16ms);
        const QImage image = render(window, window.size());
        EXPECT_TRUE(image.save(fileName(QStringLiteral("completion-") + QLatin1String(shot.name))));

        // The backdrop shows through the page's shade.
        EXPECT_LT(image.pixelColor(10, 740).lightness(), 60) << shot.name;
        // Every tile's detail is shown whole: its label is as tall as its wrapped text needs.
        for (int tile = 0; tile < 3; ++tile) {
            for (const QLabel *label : page->tile(tile).findChildren<QLabel *>()) {
                if (label->wordWrap()) {
                    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << shot.name << tile;
                }
            }
            EXPECT_EQ(page->tileSetUpLink(tile).isVisible(), shot.speechOnly && tile < 2) << shot.name << tile;
        }
        // At the end the start button is lit in the brand colour; while gliding it is not there.
        const QRect start(page->startButton().mapTo(&window, QPoint(0, 0)), page->startButton().size());
        const QColor button = image.pixelColor(start.left() + 8, start.center().y());
        const bool ended = page->model().isInteractive();
        EXPECT_EQ(ended, shot.ended) << shot.name;
        if (ended) {
            EXPECT_GT(button.blue(), button.red() + 80) << shot.name;
        } else {
            EXPECT_LT(button.blue(), button.red() + 40) << shot.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, OnboardingPagesScreens, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "dark" : "light"; });
