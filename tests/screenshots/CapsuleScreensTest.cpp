// The capsule in every mode and state (recording with an empty and a filled queue, with the
// microphone pending, preferred and fallback; transcribing under each of its line rules and
// under the pointer; completed with and without a message; failed at rest and hovered; results
// waiting; a hint), in the Default Theme (in English and Chinese) and a bordered theme with an
// overflowing image, on a light and a dark desktop: saved as
// <build>/screenshots/capsule-<state>-<theme>-<backdrop>.png, and all states of one theme and
// backdrop stacked in capsule-sheet-<theme>-<backdrop>.png.
// Each picture is probed: the capsule is drawn where its geometry says, and its text colour
// stands out from the surface beneath at 4.5:1 or more.
#include "CapsuleThemes.h"
#include "LocalizationFixture.h"

#include "core/LanguageManager.h"
#include "overlay/AudioLevelProvider.h"
#include "overlay/OverlayStateProvider.h"
#include "overlay/RecordingOverlayContent.h"
#include "theme/ThemeTokenResolution.h"
#include "transports/CloudRequestError.h"
#include "ui/ColourContrast.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace talvenor {
namespace {

// Draws one row of a table of capsule states at a time and probes the finished picture. For each
// theme and backdrop, a row's function fills a fresh state provider, a widget is built on that
// provider with the row's options, and the widget is rendered onto a backdrop-coloured image. That
// image is saved, added to the stacked sheet, and then read back at points taken from the widget's
// own geometry. The two flags decide whether the text contrast is probed and which theme colour it
// is probed with.
struct CapsuleState {
    const char *name;
    // Runs after the theme is set and before the widget is built. Localized strings are looked up
    // inside the call, so they come out in the language the loop has just switched to.
    std::function<void(OverlayStateProvider &)> set;
    // A row leaves the record override unset here; the test writes the current theme record into
    // its own copy of the options, so one row serves all the themes.
    RecordingOverlayContent::Options options;
    // The text's colour token, for the contrast probe; none where the capsule shows no text.
    bool showsText = true;
    // Makes the contrast probe use the theme's danger content colour instead of the capsule's
    // content colour. It must be set together with the forced hover, or the probe would measure a
    // colour the cancel look is not checked for.
    bool cancelLook = false;
};

void recording(OverlayStateProvider &state)
{
    state.setMode(OverlayMode::recording());
}

// Common ground for the transcribing rows. A row calls this first and then its own setters, so a
// later value such as 125.7 seconds replaces the 12.4 set here.
void transcribing(OverlayStateProvider &state)
{
    state.setMode(OverlayMode::transcribing());
    state.setAudioDuration(12.4);
    state.setTranscriptionProgress(0.42);
}

// Switches the indicator on through an override, so the microphone rows do not depend on a stored
// preference. Interactions are off because the picture is taken without a user.
RecordingOverlayContent::Options microphoneShown()
{
    return {.recordOverride = std::nullopt, .microphoneIndicatorEnabledOverride = true,
            .transcribingHoverOverride = std::nullopt, .interactionsEnabled = false};
}

// The order of the rows is the order from top to bottom in the sheet. Each name becomes part of a
// file name, so two rows with the same name would overwrite each other's picture. Rows that leave
// out the trailing flags get the defaults: text is shown, and in the ordinary colour.
std::vector<CapsuleState> capsuleStates()
{
    using Options = RecordingOverlayContent::Options;
    return {
        {"recording-queue-0", [](OverlayStateProvider &s) { recording(s); }, Options{}, false},
        {"recording-queue-3",
         [](OverlayStateProvider &s) {
             recording(s);
             s.setQueueCount(3);
         },
         Options{}, false},
        {"microphone-pending",
         [](OverlayStateProvider &s) {
             recording(s);
             // The width is reserved as well as the state being set, so the row asks for the room
             // as well as the indicator itself.
             s.setReservesMicrophoneIndicatorWidth(true);
             s.setMicrophoneIndicatorState(RecordingMicrophoneIndicatorState::pending());
         },
         microphoneShown(), false},
        {"microphone-preferred",
         [](OverlayStateProvider &s) {
             recording(s);
             s.setReservesMicrophoneIndicatorWidth(true);
             s.setMicrophoneIndicatorState(RecordingMicrophoneIndicatorState::resolved(
                 RecordingMicrophoneRole::preferred, QStringLiteral("Studio USB")));
         },
         microphoneShown(), false},
        {"microphone-fallback-queue-2",
         [](OverlayStateProvider &s) {
             recording(s);
             s.setQueueCount(2);
             s.setReservesMicrophoneIndicatorWidth(true);
             s.setMicrophoneIndicatorState(RecordingMicrophoneIndicatorState::resolved(
                 RecordingMicrophoneRole::fallback, QStringLiteral("Built-in Microphone")));
         },
         microphoneShown(), false},
        {"transcribing-duration", transcribing, Options{}},
        {"transcribing-long-duration",
         [](OverlayStateProvider &s) {
             transcribing(s);
             // Just over two minutes, so the duration text is also drawn for a value past the
             // first minute.
             s.setAudioDuration(125.7);
         },
         Options{}},
        {"transcribing-live-finishing",
         [](OverlayStateProvider &s) {
             transcribing(s);
             s.setLiveFinishing(true);
         },
         Options{}},
        {"transcribing-stage",
         [](OverlayStateProvider &s) {
             transcribing(s);
             s.setQualityWaitStage(QualityWaitStage::polishing);
         },
         Options{}},
        {"transcribing-stage-seconds",
         [](OverlayStateProvider &s) {
             transcribing(s);
             s.setQualityWaitStage(QualityWaitStage::recognizing);
             s.setQualityWaitSeconds(12);
         },
         Options{}},
        {"transcribing-rotating-message",
         [](OverlayStateProvider &s) {
             transcribing(s);
             s.setQualityWaitStage(QualityWaitStage::polishing);
             // Set on top of a stage, so the row shows the capsule with both a stage and a message
             // key present. The value is a key, not the displayed text.
             s.setAiWaitMessageKey(QStringLiteral("overlay.wait.rotation.3"));
         },
         Options{}},
        {"transcribing-cancel-hover", transcribing,
         Options{.recordOverride = std::nullopt, .microphoneIndicatorEnabledOverride = std::nullopt,
                 .transcribingHoverOverride = true, .interactionsEnabled = false},
         true, true},
        {"completed-click-to-edit", [](OverlayStateProvider &s) { s.setMode(OverlayMode::completed()); }, Options{}},
        {"completed-message",
         [](OverlayStateProvider &s) {
             s.setMode(OverlayMode::completed());
             s.setCompletedMessage(localizedString("overlay.copied"));
         },
         Options{}},
        {"failed-resting",
         [](OverlayStateProvider &s) {
             s.setMode(OverlayMode::transcriptionFailed(QStringLiteral("The service did not answer.")));
         },
         Options{}},
        {"failed-hovered",
         [](OverlayStateProvider &s) {
             s.setMode(OverlayMode::transcriptionFailed(QStringLiteral("The service did not answer.")));
             s.setFailedHovered(true);
         },
         Options{}},
        {"pending-results",
         [](OverlayStateProvider &s) {
             // A failure without a reason: the waiting results are what this row has to tell,
             // given by the count below.
             s.setMode(OverlayMode::transcriptionFailed(std::nullopt));
             s.setPendingResultCount(2);
         },
         Options{}},
        {"pending-results-hovered",
         [](OverlayStateProvider &s) {
             s.setMode(OverlayMode::transcriptionFailed(std::nullopt));
             s.setPendingResultCount(2);
             s.setFailedHovered(true);
         },
         Options{}},
        {"hint",
         [](OverlayStateProvider &s) {
             s.setMode(OverlayMode::loadingHint(localizedString("recording.microphone_disconnected")));
         },
         Options{}},
        {"hint-long",
         [](OverlayStateProvider &s) { s.setMode(OverlayMode::loadingHint(localizedString("prompts.enhancement_failed"))); },
         Options{}},
        // The longest notice: the switched-off service with where to set one up, on two lines.
        {"hint-two-lines",
         [](OverlayStateProvider &s) {
             // Two separate translations joined with a space, so the length, and with it the line
             // break, differs between the languages.
             s.setMode(OverlayMode::loadingHint(localizedString("error.api_service_disabled") + QLatin1Char(' ') +
                                                localizedString("error.provider_setup_where")));
         },
         Options{}},
        // Each reason a failed take gives.
        {"failed-server-fault",
         [](OverlayStateProvider &s) {
             // The text comes from a built error passed through the same mapping that names
             // reasons for users, not from a literal, so a changed wording shows up in the
             // picture. The rows below do the same for a refused key and for two network errors.
             s.setMode(OverlayMode::transcriptionFailed(
                 cloudRequestError::userReason(MultimodalServiceError::httpError(500, QStringLiteral("{}")))));
         },
         Options{}},
        {"failed-refused-key",
         [](OverlayStateProvider &s) {
             s.setMode(OverlayMode::transcriptionFailed(
                 cloudRequestError::userReason(MultimodalServiceError::httpError(401, QStringLiteral("{}")))));
         },
         Options{}},
        {"failed-no-connection",
         [](OverlayStateProvider &s) {
             s.setMode(OverlayMode::transcriptionFailed(
                 cloudRequestError::userReason(NetworkRequestError{NetworkErrorCode::cannotConnectToHost, QNetworkReply::ConnectionRefusedError, {}})));
         },
         Options{}},
        {"failed-timed-out",
         [](OverlayStateProvider &s) {
             s.setMode(OverlayMode::transcriptionFailed(
                 cloudRequestError::userReason(NetworkRequestError{NetworkErrorCode::timedOut, QNetworkReply::TimeoutError, {}})));
         },
         Options{}},
    };
}

struct Backdrop {
    const char *name;
    QColor colour;
};

// Backdrop left free on each side, in logical units. Widget coordinates need this offset added
// before they can be used on the picture.
constexpr int kCapsuleMargin = 16;
// Device pixels per logical unit, used for the image size, for its device pixel ratio and for the
// probes; these must agree or the probes read the wrong place.
constexpr qreal kCapsuleRatio = 2;

// Takes a point in logical picture coordinates, margin included, and scales it because QImage
// addresses device pixels: (22, 40) reads pixel (44, 80). A point outside the image gives an
// invalid colour.
QColor pixelAt(const QImage &image, QPointF point)
{
    return image.pixelColor((point * kCapsuleRatio).toPoint());
}

// The text colour laid over the surface pixel beneath it.
QColor over(const QColor &text, const QColor &surface)
{
    // Plain alpha blending per channel with an opaque result. A channel of 1.0 at alpha 0.5 over
    // 0.2 gives 1.0 * 0.5 + 0.2 * 0.5 = 0.6.
    const double a = text.alphaF();
    return QColor::fromRgbF(float(text.redF() * a + surface.redF() * (1 - a)),
                            float(text.greenF() * a + surface.greenF() * (1 - a)),
                            float(text.blueF() * a + surface.blueF() * (1 - a)));
}

TEST(CapsuleScreens, EveryStateInEachThemeOnLightAndDark)
{
    // Holds the language for the whole test; the loop changes it through this object for each
    // look.
    testing::ScopedLanguage language(AppLanguage::en);
    QDir().mkpath(testing::buildDir() + QStringLiteral("/screenshots"));
    struct Look {
        QString name;
        ThemeRecord record;
        AppLanguage language;
    };
    const std::vector<Look> looks{{QStringLiteral("default"), testing::shippedDefaultCapsuleTheme(), AppLanguage::en},
                                  {QStringLiteral("default-zh"), testing::shippedDefaultCapsuleTheme(), AppLanguage::zhHans},
                                  {QStringLiteral("bordered"), testing::borderedOverflowCapsuleTheme(), AppLanguage::en}};
    for (const auto &[themeName, record, interfaceLanguage] : looks) {
        // Must come before the rows' functions run, since they look up their localized strings
        // when called.
        language.set(interfaceLanguage);
        for (const Backdrop &backdrop : {Backdrop{"light", QColor(236, 236, 236)}, Backdrop{"dark", QColor(30, 30, 32)}}) {
            // All states of one theme and backdrop stacked in one picture, for the eye.
            std::vector<QImage> sheet;
            // Runs when the backdrop's pass ends, and also when a failed save leaves the test
            // early, so the sheet still gets the pictures made up to then. It is declared after
            // the vector and is therefore destroyed first, while the pictures still exist.
            const auto saveSheet = qScopeGuard([&] {
                int width = 0;
                int height = 0;
                // The sheet is as wide as the widest picture and as high as all of them together:
                // 464 by 184 and 400 by 160 give 464 by 344.
                for (const QImage &part : sheet) {
                    width = std::max(width, part.width());
                    height += part.height();
                }
                QImage whole(width, height, QImage::Format_ARGB32_Premultiplied);
                // Narrower pictures leave a strip at the right, which this fill gives the same
                // backdrop colour.
                whole.fill(backdrop.colour);
                QPainter stack(&whole);
                int top = 0;
                for (const QImage &part : sheet) {
                    stack.drawImage(QPoint(0, top), part);
                    top += part.height();
                }
                // The painter has to let go of the image before it is saved.
                stack.end();
                whole.save(testing::buildDir()
                           + QStringLiteral("/screenshots/capsule-sheet-%1-%2.png").arg(themeName, backdrop.name));
            });
            for (const CapsuleState &capsule : capsuleStates()) {
                const QString name = QStringLiteral("capsule-%1-%2-%3").arg(capsule.name, themeName, backdrop.name);
                // Puts the picture's name into each failure message below, which would otherwise
                // not tell which of the many combinations failed.
                SCOPED_TRACE(name.toStdString());
                AudioLevelProvider level;
                // A fixed frame in place of live sound, so the waveform has the same input on each
                // run.
                level.setFrame({0.35f, {0.2f, 0.55f, 0.8f, 0.6f, 0.35f, 0.15f}});
                // A new provider for each picture, so a queue count or hover flag from one row
                // cannot reach the next.
                OverlayStateProvider state({.builtInDefault = record.definition, .selected = {}});
                state.setTheme(record.definition);
                capsule.set(state);
                state.setVisible(true);
                RecordingOverlayContent::Options options = capsule.options;
                // The widget gets the same record whose definition went to the state provider, so
                // both sides draw from one theme.
                options.recordOverride = record;
                RecordingOverlayContent content({.audioLevel = level, .overlayState = state, .themeLibrary = {},
                                                 .inputDeviceSettings = nullptr},
                                                options);
                // The waveform shows the frame only while motion is allowed; the other modes are
                // drawn at rest, without their fades.
                content.setMotion({.continuousAnimationsEnabled = true,
                                   .reduceMotion = !state.mode().is<OverlayMode::Recording>()});
                // No layout surrounds the widget, so it is given its preferred size by hand, after
                // the state and motion are settled.
                content.resize(content.sizeHint());
                content.show();

                const QSize outer = content.size();
                // The margins are added in logical units before scaling: a widget of 200 by 60
                // becomes 232 by 92, and then 464 by 184 device pixels.
                QImage image((QSizeF(outer) + QSizeF(2 * kCapsuleMargin, 2 * kCapsuleMargin)).toSize() * kCapsuleRatio,
                             QImage::Format_ARGB32_Premultiplied);
                // Set before the painter is opened, so that painting uses logical coordinates and
                // fills the whole enlarged image.
                image.setDevicePixelRatio(kCapsuleRatio);
                image.fill(backdrop.colour);
                QPainter painter(&image);
                // DrawChildren without DrawWindowBackground keeps the widget's own background out,
                // so the backdrop stays visible around the capsule and the probes can tell the two
                // apart.
                content.render(&painter, QPoint(kCapsuleMargin, kCapsuleMargin), QRegion(), QWidget::DrawChildren);
                painter.end();
                const QString path = testing::buildDir() + QStringLiteral("/screenshots/") + name + QStringLiteral(".png");
                ASSERT_TRUE(image.save(path)) << path.toStdString();
                // The sheet is put together in device pixels. With a ratio of 2 left on the
                // picture, drawImage would paint it at half size while width() and height() still
                // counted the full pixels.
                QImage plain = image;
                plain.setDevicePixelRatio(1);
                sheet.push_back(plain);

                const CapsuleGeometry geometry = content.geometry();
                // Moves the rectangle from widget coordinates to picture coordinates, the same
                // shift the render call used.
                const QRectF capsuleRect = geometry.capsuleRect().translated(kCapsuleMargin, kCapsuleMargin);
                // Just inside the capsule's ends, halfway down: the surface, not the backdrop.
                const QPointF leftEnd(capsuleRect.left() + 6, capsuleRect.center().y());
                const QPointF rightEnd(capsuleRect.right() - 6, capsuleRect.center().y());
                // Fails when nothing was painted there, for example when the drawn capsule is
                // narrower than its geometry claims.
                EXPECT_NE(pixelAt(image, rightEnd), backdrop.colour);
                // Only the recording rows with a filled queue, those with 3 and 2 entries, are
                // probed for a badge.
                if (state.mode().is<OverlayMode::Recording>() && state.queueCount() > 0) {
                    const QPointF badge = geometry.badgeCenter() + QPointF(kCapsuleMargin, kCapsuleMargin);
                    // Looks 15 units below the badge's centre, so a badge drawn too small or
                    // somewhere else leaves the backdrop colour here.
                    EXPECT_NE(pixelAt(image, badge + QPointF(0, 15)), backdrop.colour) << "the badge";
                }
                if (!capsule.showsText)
                    continue;
                const ThemeDefinition &theme = record.definition;
                const ThemeColorReference &token =
                    capsule.cancelLook ? theme.feedback.dangerContent : theme.capsule.content;
                const QColor text = themeColor::toQColor(themeColor::resolvedColor(token, theme));
                // Both ends are measured because the surface may differ along the capsule, as it
                // can with an image in the theme.
                for (const QPointF &probe : {leftEnd, rightEnd}) {
                    const QColor surface = pixelAt(image, probe);
                    // The text colour is blended with the surface first, so translucent text is
                    // judged by the colour that is seen and not by its full strength.
                    EXPECT_GE(colourContrast::ratio(over(text, surface), surface), colourContrast::kTextMinimum)
                        << "text over " << surface.name().toStdString();
                }
            }
        }
    }
}

} // namespace
} // namespace talvenor
