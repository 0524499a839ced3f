/*
 * Gathers evidence for one reply draft, then turns it into a draft or a failure message. The
 * accessible text is tried first and the window picture second, and both paths fill the same
 * evidence and source variables that the draft request and the outcome use. Each failure leaves
 * the coroutine at once through failed(), so the request at the end is reached only with evidence
 * in hand. Log lines go out as soon as a source is chosen, before the draft is requested.
 */
#include "dictation/reply/ReplyDraftRun.h"

#include "core/Graphemes.h"
#include "transports/CloudRequestError.h"

#include <cmath>

namespace talvenor {

namespace {

constexpr qsizetype kMaxAppNameCharacters = 128;
constexpr qsizetype kMaxBundleIdentifierCharacters = 255;

// Trimming comes before the emptiness test and the cut, so surrounding spaces don't use up the
// limit and a blank name counts as absent. For example, "  Mail  " gives "Mail", while "   " gives
// no value.
std::optional<QString> trimmedField(const std::optional<QString> &value, qsizetype maxCharacters)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return graphemes::prefix(trimmed, maxCharacters);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

ReplyDraftRun::ReplyDraftRun(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

ReplyRequest ReplyDraftRun::request(const ActiveReplyContext &context)
{
    return {.instruction = context.instruction,
            .appName = trimmedField(context.target.appName, kMaxAppNameCharacters),
            .bundleIdentifier = trimmedField(context.target.bundleIdentifier, kMaxBundleIdentifierCharacters),
            .mode = VoiceCommandProcessingMode::speed};
}

// The empty contextSource together with a set errorClass marks a failure. The permission flag
// starts false here, and a caller that needs it raises it on the returned outcome.
ReplyDraftOutcome ReplyDraftRun::failed(const QString &errorClass, const QString &message)
{
    return {.draft = std::nullopt,
            .failureMessage = message,
            .screenPermissionDenied = false,
            .contextSource = {},
            .errorClass = errorClass};
}

// The context and both configurations are taken by value, so the coroutine keeps its own copies
// while it is suspended. The dependencies are reached through this object, which must therefore
// stay alive until the task has ended.
QCoro::Task<ReplyDraftOutcome> ReplyDraftRun::run(ActiveReplyContext context, MultimodalConfig configuration,
                                                  RequestContext requestContext) const
{
    const Dependencies &deps = m_dependencies;
    const double start = deps.uptimeSeconds();
    // Whole milliseconds since the start, with the fraction dropped: a start at 10.0 and a call at
    // 10.2567 seconds give 256.
    const auto elapsedMs = [&] { return QString::number(qint64(std::trunc((deps.uptimeSeconds() - start) * 1000))); };
    const bool hasLanguage = configuration.supportsLanguageProcessing();
    const bool hasVision = configuration.supportsVisionInput();

    std::optional<ReplyDraftContext> evidence;
    QString source;
    if (hasLanguage) {
        QCoro::Task<std::optional<ReplyAccessibilityContext>> reading =
            deps.reader.readContextInSlices(context.target.accessibilityTarget);
        std::optional<ReplyAccessibilityContext> read = co_await std::move(reading);
        // Text that was read but isn't usable is treated like no text at all: evidence stays empty
        // and the picture is tried next.
        if (read && read->isUsable()) {
            deps.log(QStringLiteral("[ReplyAssistant] context_source=accessibility items=") + QString::number(read->items.size())
                     + QStringLiteral(" characters=") + QString::number(read->totalUTF16Length())
                     + QStringLiteral(" truncated=") + yesNo(read->truncated) + QStringLiteral(" latency_ms=") + elapsedMs());
            // Moved out only after the log line above has taken its counts from it.
            evidence = std::move(*read);
            source = QStringLiteral("accessibility");
        }
    }
    if (!evidence) {
        // This reason is reported only when there is no vision to fall back on. With a language
        // model the missing piece was the text; without one, neither source is configured, so the
        // message names vision.
        const ReplyAssistantError reason =
            hasLanguage ? ReplyAssistantError::accessibilityContextUnavailable : ReplyAssistantError::visionNotConfigured;
        if (!hasVision)
            co_return failed(QStringLiteral("ReplyAssistantError"), replyAssistantError::description(reason));
        const ReplyWindowCaptureOutcome picture = deps.capture.captureWindowImage(context.target);
        if (const auto *error = std::get_if<ReplyAssistantError>(&picture)) {
            ReplyDraftOutcome outcome = failed(QStringLiteral("ReplyAssistantError"), replyAssistantError::description(*error));
            // Only a refused screen permission sets the flag; other capture errors keep the false
            // from failed() and show just their message.
            outcome.screenPermissionDenied = *error == ReplyAssistantError::screenPermissionDenied;
            co_return outcome;
        }
        if (const auto *error = std::get_if<WindowCaptureSystemError>(&picture))
            co_return failed(QStringLiteral("WindowCaptureSystemError"), error->message);
        // Both error alternatives have returned by now, so the image is what remains. A new
        // alternative in the outcome type would need its own check above, or std::get would throw.
        const ReplyWindowImage &image = std::get<ReplyWindowImage>(picture);
        deps.log(QStringLiteral("[ReplyAssistant] context_source=image cropped=") + yesNo(image.croppedToMessagePane)
                 + QStringLiteral(" latency_ms=") + elapsedMs());
        evidence = ReplyScreenshot{image.png};
        source = QStringLiteral("image");
    }

    QCoro::Task<ReplyDraftResult> drafting = deps.draft(std::move(*evidence), request(context), configuration, requestContext);
    const ReplyDraftResult result = co_await std::move(drafting);
    if (const auto *error = std::get_if<ReplyAssistantError>(&result))
        co_return failed(QStringLiteral("ReplyAssistantError"), replyAssistantError::description(*error));
    if (const auto *error = std::get_if<CloudRequestError>(&result))
        co_return failed(QStringLiteral("CloudRequestError"), cloudRequestError::description(*error));
    // The source is reported only with a draft; a request that failed above returns an empty one,
    // even though evidence had been found.
    co_return ReplyDraftOutcome{.draft = std::get<QString>(result), .failureMessage = std::nullopt,
                                .screenPermissionDenied = false, .contextSource = source, .errorClass = {}};
}

} // namespace talvenor
