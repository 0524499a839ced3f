/*
 * Writes a capsule look as one line of text. describe() picks the form by the look's kind and
 * fills it from small helpers, each of which returns its part with a leading space, or an empty
 * string when there is nothing to say. Absent parts therefore leave no gap in the line. Payload
 * that belongs to another kind is not written, so two unequal looks can give the same line.
 */
#include "session/CapsuleLook.h"

namespace talvenor {

namespace {

QString progressName(CapsuleLook::ProgressPhase phase)
{
    switch (phase) {
    case CapsuleLook::ProgressPhase::waiting:
        return QStringLiteral("waiting");
    case CapsuleLook::ProgressPhase::streaming:
        return QStringLiteral("streaming");
    case CapsuleLook::ProgressPhase::streamingInPlace:
        return QStringLiteral("streamingInPlace");
    case CapsuleLook::ProgressPhase::finished:
        return QStringLiteral("finished");
    }
    return {};
}

QString stageName(QualityWaitStage stage)
{
    switch (stage) {
    case QualityWaitStage::recognizing:
        return QStringLiteral("recognizing");
    case QualityWaitStage::polishing:
        return QStringLiteral("polishing");
    case QualityWaitStage::processing:
        return QStringLiteral("processing");
    case QualityWaitStage::inserting:
        return QStringLiteral("inserting");
    }
    return {};
}

// Tells three cases without a name apart: no room kept for the indicator (nothing written), room
// kept but no state ("mic=none"), and a route not yet open ("mic=pending").
QString indicatorText(const CapsuleLook &look)
{
    if (!look.showsMicrophoneIndicator)
        return QString();
    if (!look.microphoneIndicator)
        return QStringLiteral(" mic=none");
    if (look.microphoneIndicator->isPending)
        return QStringLiteral(" mic=pending");
    return QStringLiteral(" mic=") + look.microphoneIndicator->deviceName;
}

// The stage wins if both a stage and a message key are set; the key is written as it is, not as
// the message it stands for.
QString waitText(const CapsuleLook &look)
{
    if (look.waitStage)
        return QStringLiteral(" wait=") + stageName(*look.waitStage);
    if (look.waitMessageKey)
        return QStringLiteral(" wait=") + *look.waitMessageKey;
    return QString();
}

QString messageText(const CapsuleLook &look)
{
    return look.message ? QStringLiteral(" \"%1\"").arg(*look.message) : QString();
}

} // namespace

QString describe(const CapsuleLook &look)
{
    switch (look.kind) {
    case CapsuleLook::Kind::hidden:
        return QStringLiteral("hidden");
    case CapsuleLook::Kind::recording:
        // For example "recording whisper mic=pending queue=2". The parts go into one arg() call,
        // which replaces the markers in a single pass, so a "%3" inside a device name stays as it
        // is.
        return QStringLiteral("recording%1%2%3")
            .arg(look.isWhisperMode ? QStringLiteral(" whisper") : QString(), indicatorText(look),
                 look.queueCount > 0 ? QStringLiteral(" queue=%1").arg(look.queueCount) : QString());
    case CapsuleLook::Kind::transcribing:
    case CapsuleLook::Kind::liveFinishing:
        // For example "transcribing streaming pieces=3 wait=polishing"; with no pieces and no
        // wait, just "transcribing waiting".
        return QStringLiteral("%1 %2%3%4")
            .arg(look.kind == CapsuleLook::Kind::transcribing ? QStringLiteral("transcribing")
                                                             : QStringLiteral("liveFinishing"),
                 progressName(look.progress),
                 look.streamedPieces > 0 ? QStringLiteral(" pieces=%1").arg(look.streamedPieces) : QString(),
                 waitText(look));
    case CapsuleLook::Kind::completed:
        return QStringLiteral("completed%1%2")
            .arg(messageText(look), look.opensResult ? QStringLiteral(" opens") : QString());
    case CapsuleLook::Kind::failed:
        return QStringLiteral("failed") + messageText(look);
    case CapsuleLook::Kind::pendingResults:
        return QStringLiteral("pending %1").arg(look.pendingCount);
    case CapsuleLook::Kind::hint:
        // With the message "Hi" and 2.5 seconds: hint "Hi" 2.5s. Without a time the line ends in
        // "persistent".
        return QStringLiteral("hint%1 %2")
            .arg(messageText(look),
                 look.hintSeconds ? QStringLiteral("%1s").arg(*look.hintSeconds) : QStringLiteral("persistent"));
    }
    return {};
}

} // namespace talvenor
