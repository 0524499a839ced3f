/*
 * Builds the text of the two model requests. For a snapshot, rows become dictation texts, those
 * are joined and redacted, and the notes are appended. For a profile, the blocks that have content
 * are joined under localized labels.
 */
#include "context/ContextGenerationMessages.h"

#include "context/SensitiveTextRedaction.h"
#include "core/LanguageManager.h"

namespace talvenor::contextGenerationMessages {

QStringList dictationTexts(const QList<Recording> &rows)
{
    QStringList texts;
    for (const Recording &row : rows) {
        // The edit wins whenever it is set, even when empty, so a text the user cleared does not
        // come back through originalText.
        const std::optional<QString> &text = row.userEditedText ? row.userEditedText : row.originalText;
        if (text && !text->isEmpty())
            texts.append(*text);
    }
    return texts;
}

QString maskedDictations(const QStringList &texts)
{
    // Joining comes first, so redaction runs once over a single text; no dictations give an empty
    // one.
    return sensitiveTextRedaction::redactSensitiveText(texts.join(QLatin1Char('\n')));
}

QString snapshotMessage(const QString &maskedDictations, const QString &correctionNotes)
{
    QString message = maskedDictations;
    if (!correctionNotes.isEmpty())
        message += QStringLiteral("\n\n") + localizedString("prompt.correction_label") + QLatin1Char('\n') + correctionNotes;
    return message;
}

QString profileMessage(const std::optional<UserProfileData> &activeProfile, const QStringList &todaysSnapshotReplies,
                       const QString &correctionNotes)
{
    QString message;
    if (activeProfile) {
        message += localizedString("prompt.current_profile_label") + QLatin1Char('\n') +
                   QString::fromUtf8(activeProfile->toJson(UserProfileData::Layout::indented));
    }
    if (!todaysSnapshotReplies.isEmpty()) {
        // The blank line is needed only after a profile block; without one the message starts
        // directly with the snapshots label.
        if (!message.isEmpty())
            message += QStringLiteral("\n\n");
        message += localizedString("prompt.today_snapshots") + QLatin1Char('\n') +
                   todaysSnapshotReplies.join(QStringLiteral("\n---\n"));
    }
    if (!correctionNotes.isEmpty())
        message += QStringLiteral("\n\n") + localizedString("prompt.correction_label_short") + QLatin1Char('\n') +
                   correctionNotes;
    return message;
}

} // namespace talvenor::contextGenerationMessages
