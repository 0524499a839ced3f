// The onboarding window's content under a manual clock, at each moment of its entrance, in both
// languages, light and dark: saved as <build>/screenshots/onboarding-<moment>-<language>-<look>.png.
#include "LocalizationFixture.h"

#include "onboarding/practice/OnboardingCoordinator.h"
#include "onboarding/practice/OnboardingPreferenceKeys.h"
#include "onboarding/window/OnboardingAmbientBackdrop.h"
#include "onboarding/window/OnboardingRootView.h"
#include "platform/PreferenceStore.h"
#include "support/DarkDesktopPalette.h"
#include "support/ManualClock.h"
#include "ui/AppPalette.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using namespace std::chrono_literals;

// The first two moments show a page at rest on its own step. The other two share one start and one
// advance, and differ only in how long the clock runs afterwards.
enum class Moment { permissions, cleanup, widening, completion };

struct OnboardingRendering {
    const char *name;
    Moment moment;
    AppLanguage language;
    bool isDark;
};

class OnboardingScreens : public ::testing::TestWithParam<OnboardingRendering> {};

TEST_P(OnboardingScreens, Renders)
{
    const OnboardingRendering &rendering = GetParam();
    // Set before the root view is built, so its texts are made in this language, and declared
    // first so that it outlives the view.
    testing::ScopedLanguage language(rendering.language);
    QTemporaryDir folder;
    PreferenceStore store(folder.filePath(QStringLiteral("shared.json")));
    testing::ManualClock clock;
    // Widening and completion both begin on the glossary step, because the backdrop's widening is
    // set off by advancing from there.
    const OnboardingStep start = rendering.moment == Moment::permissions ? OnboardingStep::permissions
        : rendering.moment == Moment::cleanup                         ? OnboardingStep::cleanup
                                                                      : OnboardingStep::glossary;
    // Declared after the store and the clock it refers to, so it is destroyed before them. Reduced
    // motion is not asked for, since the widening has to be caught half-way.
    OnboardingRootView root(OnboardingRootView::Dependencies{
        .steps = onboardingStep::allSteps(), .startStep = start, .shared = store, .clock = clock});
    // The palette is set on this window alone, not on the application, so nothing has to be
    // restored afterwards.
    if (rendering.isDark)
        root.setPalette(talvenor::testing::darkDesktopPalette());
    root.show();
    // Lets the entrance run before the step is advanced or the page is left to rest; the resting
    // pages are taken 1.9 seconds in.
    clock.advance(1s);
    if (rendering.moment == Moment::widening || rendering.moment == Moment::completion) {
        root.coordinator().advance();
        // Half-way through the backdrop's widening, or well after it.
        clock.advance(rendering.moment == Moment::widening ? 430ms : 2s);
    } else {
        // Between two passes of the Continue band and the bar's highlight: the page at rest.
        clock.advance(900ms);
    }

    // The layouts settle in the event loop, as they do on screen.
    QCoreApplication::processEvents();
    const QImage image = root.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The checks below read fixed positions such as (1070, 740), so a wrong size ends the test. It
    // also requires a device pixel ratio of 1: at 2 the grab would measure 2160 by 1500.
    ASSERT_EQ(image.size(), QSize(1080, 750));
    const QString folderPath = QDir(testing::buildDir()).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folderPath);
    EXPECT_TRUE(image.save(QDir(folderPath).filePath(QStringLiteral("onboarding-%1.png").arg(QLatin1String(rendering.name)))));

    // The backdrop shows in the right-hand column always; on the left only once it has widened.
    const auto isBackdrop = [](QRgb pixel) { return qRed(pixel) < 90 && qGreen(pixel) < 90; };
    EXPECT_TRUE(isBackdrop(image.pixel(1070, 740)));
    // The clock has not moved since the grab, so this value belongs to the picture just saved.
    const double expansion = root.backdrop().expansion();
    switch (rendering.moment) {
    case Moment::permissions:
    case Moment::cleanup:
        EXPECT_DOUBLE_EQ(expansion, 0);
        EXPECT_EQ(QColor(image.pixel(20, 400)), root.palette().color(QPalette::Window)) << "the left column is the window's";
        break;
    case Moment::widening:
        // A range instead of an exact value: 430 ms after the advance, the widening must have
        // clearly begun and not yet be nearly done, whatever its easing.
        EXPECT_GT(expansion, 0.2);
        EXPECT_LT(expansion, 0.8);
        break;
    case Moment::completion:
        // Two seconds are more than the widening takes, so it must have arrived at exactly 1, and
        // the backdrop must cover the left column as well.
        EXPECT_DOUBLE_EQ(expansion, 1);
        EXPECT_TRUE(isBackdrop(image.pixel(20, 400)));
        break;
    }
}

// The name repeats the moment, language and look that the other fields set. Only the fields steer
// the test, so a changed row needs both.
INSTANTIATE_TEST_SUITE_P(
    Moments, OnboardingScreens,
    ::testing::Values(OnboardingRendering{"permissions-en-light", Moment::permissions, AppLanguage::en, false},
                      OnboardingRendering{"permissions-en-dark", Moment::permissions, AppLanguage::en, true},
                      OnboardingRendering{"permissions-zh-light", Moment::permissions, AppLanguage::zhHans, false},
                      OnboardingRendering{"permissions-zh-dark", Moment::permissions, AppLanguage::zhHans, true},
                      OnboardingRendering{"cleanup-en-light", Moment::cleanup, AppLanguage::en, false},
                      OnboardingRendering{"cleanup-en-dark", Moment::cleanup, AppLanguage::en, true},
                      OnboardingRendering{"cleanup-zh-light", Moment::cleanup, AppLanguage::zhHans, false},
                      OnboardingRendering{"cleanup-zh-dark", Moment::cleanup, AppLanguage::zhHans, true},
                      OnboardingRendering{"widening-en-light", Moment::widening, AppLanguage::en, false},
                      OnboardingRendering{"widening-en-dark", Moment::widening, AppLanguage::en, true},
                      OnboardingRendering{"completion-en-light", Moment::completion, AppLanguage::en, false},
                      OnboardingRendering{"completion-en-dark", Moment::completion, AppLanguage::en, true},
                      OnboardingRendering{"completion-zh-light", Moment::completion, AppLanguage::zhHans, false},
                      OnboardingRendering{"completion-zh-dark", Moment::completion, AppLanguage::zhHans, true}),
    [](const ::testing::TestParamInfo<OnboardingRendering> &info) {
        // Test names may hold letters, digits and underscores, so "widening-en-dark" becomes
        // "widening_en_dark"; the picture's file name keeps the dashes.
        QString name = QLatin1String(info.param.name);
        return name.replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
    });

} // namespace
} // namespace talvenor
