/*
 * Holds the state behind the capsule's one status line and builds the words only when text() is
 * asked, so the setters store values and format nothing. A wait has an owner: the first session to
 * report becomes it, and reports from other sessions bounce off until stopQualityWait() or begin()
 * clears the owner. The finished message and the hover flag have no owner and survive
 * stopQualityWait().
 */
#include "overlay/TranscribingStatus.h"

#include "core/EnumTable.h"
#include "core/LanguageManager.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace talvenor {

namespace {

constexpr EnumTable<QualityWaitStage, 4> kStageMessageKeys{{{
    {QualityWaitStage::recognizing, "overlay.wait.recognizing"},
    {QualityWaitStage::polishing, "overlay.wait.polishing"},
    {QualityWaitStage::processing, "overlay.wait.processing"},
    {QualityWaitStage::inserting, "overlay.wait.inserting"},
}}};

} // namespace

void TranscribingStatus::begin(double durationSeconds)
{
    stopQualityWait();
    m_durationSeconds = durationSeconds;
    m_message.reset();
    m_isHovering = false;
}

bool TranscribingStatus::updateQualityWait(const QUuid &sessionID, std::optional<QualityWaitStage> stage,
                                           std::optional<QString> messageKey)
{
    // With no owner stored, any session gets past this check and becomes the owner below. A
    // rejected call leaves stage and key as they were.
    if (m_sessionID && *m_sessionID != sessionID)
        return false;
    m_sessionID = sessionID;
    // Compared before the assignments, which would make both sides equal. The result covers the
    // stored values, not the text: a new stage under the pointer returns true although text()
    // still gives the cancel offer.
    const bool changed = m_stage != stage || m_messageKey != messageKey;
    m_stage = stage;
    m_messageKey = std::move(messageKey);
    return changed;
}

void TranscribingStatus::stopQualityWait()
{
    m_sessionID.reset();
    m_stage.reset();
    m_messageKey.reset();
}

bool TranscribingStatus::setHovering(bool hovering)
{
    return std::exchange(m_isHovering, hovering) != hovering;
}

QString TranscribingStatus::text() const
{
    if (m_isHovering)
        return localizedString(QStringLiteral("overlay.cancel_transcription"));
    if (m_messageKey)
        return localizedString(*m_messageKey);
    if (m_stage)
        return localizedString(stageMessageKey(*m_stage));
    if (m_message)
        return *m_message;
    return localizedString(QStringLiteral("overlay.transcribing_duration_fmt"))
        .arg(formattedDuration(m_durationSeconds));
}

QString TranscribingStatus::stageMessageKey(QualityWaitStage stage)
{
    return kStageMessageKeys.text(stage);
}

QString TranscribingStatus::formattedDuration(double durationSeconds)
{
    // 2^63 is the first double past the 64-bit range; a negative, endless or undefined length
    // is no recording's.
    constexpr double kInt64Limit = 9223372036854775808.0;
    if (!std::isfinite(durationSeconds) || durationSeconds < 0 || durationSeconds >= kInt64Limit)
        return {};
    // Truncated, not rounded: 59.9 stays in the seconds form as 59, and 125.9 becomes 125, split
    // into 2 and 5.
    const auto seconds = static_cast<std::int64_t>(std::trunc(durationSeconds));
    if (seconds >= 60)
        return localizedString(QStringLiteral("duration.min_sec_fmt"))
            .arg(QString::number(seconds / 60), QString::number(seconds % 60));
    return localizedString(QStringLiteral("duration.sec_fmt")).arg(seconds);
}

} // namespace talvenor
