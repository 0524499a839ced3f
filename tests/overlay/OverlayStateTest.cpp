/*
 * Checks that the overlay's state object starts idle, that configuring feedback sets theme,
 * microphone indicator and width reservation together, and that overlay modes compare by kind and
 * message. A small theme double gives the provider a fixed built-in theme and a callback for the
 * current selection, so a test can change the selection between calls and see when it is read.
 */
#include "overlay/OverlayStateProvider.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

ThemeDefinition themeNamed(const QString &id)
{
    ThemeDefinition theme;
    theme.id = id;
    return theme;
}

// The callback captures `this` and reads `selected` when called, so later edits show through. The
// double must outlive the provider, which is why the tests declare it first: locals are destroyed
// in reverse order.
struct ThemeLibraryDouble {
    ThemeDefinition selected = themeNamed(QStringLiteral("default"));

    OverlayStateProvider::ThemeSource source()
    {
        return {.builtInDefault = themeNamed(QStringLiteral("default")), .selected = [this] { return selected; }};
    }
};

} // namespace

TEST(OverlayStateProvider, StartsAsAnIdleRecordingCapsuleWithTheDefaultTheme)
{
    ThemeLibraryDouble library;
    // Must differ from the built-in id; with both at "default" the last check could not tell which
    // theme was used.
    library.selected = themeNamed(QStringLiteral("user"));
    OverlayStateProvider state(library.source());
    EXPECT_FALSE(state.isVisible());
    EXPECT_EQ(state.mode(), OverlayMode::recording());
    EXPECT_EQ(state.transcriptionProgress(), 0);
    EXPECT_EQ(state.queueCount(), 0);
    EXPECT_FALSE(state.qualityWaitStage());
    EXPECT_FALSE(state.aiWaitMessageKey());
    EXPECT_FALSE(state.completedMessage());
    EXPECT_FALSE(state.pendingResultCount());
    EXPECT_FALSE(state.microphoneIndicatorState());
    EXPECT_FALSE(state.onCompletedTapped || state.onCancelTapped || state.onFailedTapped || state.onFailedHoverChanged);
    // Hints shown before any recording use the built-in theme, not the selection.
    EXPECT_EQ(state.theme().id, QStringLiteral("default"));
}

TEST(OverlayStateProvider, ConfigureFeedbackTakesTheThemeSelectedAtThatMoment)
{
    ThemeLibraryDouble library;
    OverlayStateProvider state(library.source());
    QSignalSpy changes(&state, &OverlayStateProvider::changed);

    library.selected = themeNamed(QStringLiteral("user"));
    const auto indicator = RecordingMicrophoneIndicatorState::resolved(RecordingMicrophoneRole::fallback,
                                                                       QStringLiteral("USB"));
    state.configureFeedback(indicator, true);
    EXPECT_EQ(state.theme().id, QStringLiteral("user"));
    EXPECT_EQ(state.microphoneIndicatorState(), indicator);
    EXPECT_TRUE(state.reservesMicrophoneIndicatorWidth());
    EXPECT_EQ(state.feedbackGeneration(), 1);
    // One call changes theme, indicator and width reservation, hence at least three signals; the
    // bound leaves room for more.
    EXPECT_GE(changes.count(), 3);

    library.selected = themeNamed(QStringLiteral("other"));
    EXPECT_EQ(state.theme().id, QStringLiteral("user"));
    state.configureFeedback(std::nullopt, false);
    EXPECT_EQ(state.theme().id, QStringLiteral("other"));
    EXPECT_FALSE(state.microphoneIndicatorState());

    // An explicit theme wins over the selection, which is still "other" here.
    state.configureFeedback(std::nullopt, false, themeNamed(QStringLiteral("given")));
    EXPECT_EQ(state.theme().id, QStringLiteral("given"));
}

TEST(OverlayStateProvider, EveryConfigurationIsANewGenerationEvenWhenNothingChanges)
{
    ThemeLibraryDouble library;
    OverlayStateProvider state(library.source());
    state.configureFeedback(std::nullopt, false);
    // Attached after the first call, so the count covers the two repeats alone. They raise the
    // generation from 1 to 3 without a signal.
    QSignalSpy changes(&state, &OverlayStateProvider::changed);
    state.configureFeedback(std::nullopt, false);
    state.configureFeedback(std::nullopt, false);
    EXPECT_EQ(state.feedbackGeneration(), 3);
    EXPECT_EQ(changes.count(), 0);
}

TEST(OverlayMode, EqualOnlyForTheSameKindAndMessage)
{
    const std::vector<std::pair<OverlayMode, const char *>> modes{
        {OverlayMode::recording(), "recording"},
        {OverlayMode::transcribing(), "transcribing"},
        {OverlayMode::completed(), "completed"},
        {OverlayMode::transcriptionFailed(std::nullopt), "failed without message"},
        {OverlayMode::transcriptionFailed(QString()), "failed with an empty message"},
        {OverlayMode::transcriptionFailed(QStringLiteral("x")), "failed with x"},
        {OverlayMode::loadingHint(QStringLiteral("x")), "hint x"},
        {OverlayMode::loadingHint(QStringLiteral("y")), "hint y"},
    };
    // All 64 ordered pairs are compared, so equality is checked both ways round. A null message
    // must differ from an empty one, and "x" as a failure from "x" as a hint.
    for (std::size_t i = 0; i < modes.size(); ++i) {
        for (std::size_t j = 0; j < modes.size(); ++j)
            EXPECT_EQ(modes[i].first == modes[j].first, i == j) << modes[i].second << " vs " << modes[j].second;
    }
    // The diagonal above compares an object with itself; these pairs are built separately.
    EXPECT_EQ(OverlayMode::transcriptionFailed(std::nullopt), OverlayMode::transcriptionFailed(std::nullopt));
    EXPECT_EQ(OverlayMode::loadingHint(QStringLiteral("x")), OverlayMode::loadingHint(QStringLiteral("x")));
}
