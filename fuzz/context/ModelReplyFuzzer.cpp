// Arbitrary bytes as a language model's reply and as dictated text: the context memory's reply
// reading, its redaction and correction notes, and the reply drafts' answer acceptance. Aborts
// when a decoded snapshot or profile does not survive its own JSON, when redaction is not
// idempotent (a tag must never make a new match), or when an accepted draft breaks its limits.
#include "context/ContextModelReply.h"
#include "context/CorrectionNotes.h"
#include "context/SensitiveTextRedaction.h"
#include "postprocess/ReplyDraftingRules.h"

#include <cstdint>
#include <cstdlib>

using namespace talvenor;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    if (const std::optional<ContextSnapshotData> snapshot = contextModelReply::decodeSnapshot(text))
        check(ContextSnapshotData::fromJson(snapshot->toJson()) == snapshot);
    if (const std::optional<UserProfileData> profile = contextModelReply::decodeProfile(text)) {
        check(UserProfileData::fromJson(profile->toJson()) == profile);
        check(UserProfileData::fromJson(profile->toJson(UserProfileData::Layout::indented)) == profile);
    }

    const QString redacted = sensitiveTextRedaction::redactSensitiveText(text);
    check(sensitiveTextRedaction::redactSensitiveText(redacted) == redacted);

    // The first line as the recognised text, the rest as the user's edit.
    Recording row;
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    row.originalText = cut < 0 ? text : text.left(cut);
    row.userEditedText = cut < 0 ? QString() : text.mid(cut + 1);
    const QString notes = contextCorrections::correctionNotes({row});
    check(notes.isEmpty() || notes.startsWith(QStringLiteral("纠正: ")));

    const auto accepted = replyDrafting::acceptAnswer(text);
    if (const auto *draft = std::get_if<QString>(&accepted))
        check(!draft->isEmpty() && draft->size() <= replyDrafting::kReplyLimitUtf16 && *draft == draft->trimmed());
    return 0;
}
