#pragma once

#include "context/UserProfileData.h"
#include "history/Recording.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The user messages of the two context-memory requests. Only the dictations and the correction
// notes are redacted (the notes arrive so already); the current profile and the day's stored
// snapshot replies were written by the model from redacted text and go as they are.
namespace talvenor::contextGenerationMessages {

// What each row says, oldest first: the user's edit when there is one, else the recognised text;
// a row whose chosen text is missing or empty (an edit emptied) says nothing.
QStringList dictationTexts(const QList<Recording> &rows);

// The dictations, one a line, redacted. It reads every character, so callers run it off the
// main thread.
QString maskedDictations(const QStringList &texts);

// The masked dictations; then, when there are notes, a blank line, the correction label and the
// notes.
QString snapshotMessage(const QString &maskedDictations, const QString &correctionNotes);

// Up to three blocks: the current profile as indented JSON, the day's snapshot replies
// separated by "---" lines, and the day's correction notes (always after a blank line, even
// first). Empty when there is nothing to tell.
QString profileMessage(const std::optional<UserProfileData> &activeProfile, const QStringList &todaysSnapshotReplies,
                       const QString &correctionNotes);

} // namespace talvenor::contextGenerationMessages
