#include "history/StoreSchema.h"

namespace talvenor::storeSchema {

namespace {

// Version 1: the four entities. Ids are upper-case canonical UUID texts; times are
// milliseconds since 1970 in UTC; string lists are JSON arrays. Every attribute may be empty,
// and a scalar that was never set reads as 0.
constexpr const char *kVersion1 = R"sql(
CREATE TABLE Recording (
    id TEXT PRIMARY KEY NOT NULL,
    createdAt INTEGER,
    title TEXT,
    originalText TEXT,
    enhancedText TEXT,
    userEditedText TEXT,
    durationSeconds REAL NOT NULL DEFAULT 0,
    audioFilePath TEXT,
    sourceApp TEXT,
    sttModelName TEXT,
    llmModelName TEXT,
    contextLevelUsed INTEGER NOT NULL DEFAULT 0,
    systemPromptUsed TEXT,
    processingMode TEXT,
    isRecoveredByRerecognition INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX RecordingByCreatedAt ON Recording (createdAt);

CREATE TABLE TranscriptionResult (
    id TEXT PRIMARY KEY NOT NULL,
    createdAt INTEGER,
    text TEXT,
    modelName TEXT,
    providerName TEXT,
    contextLevel INTEGER NOT NULL DEFAULT 0,
    recording TEXT REFERENCES Recording (id) ON DELETE CASCADE
);
CREATE INDEX TranscriptionResultByRecording ON TranscriptionResult (recording);

CREATE TABLE ContextSnapshot (
    id TEXT PRIMARY KEY NOT NULL,
    createdAt INTEGER,
    topic TEXT,
    currentIntent TEXT,
    domainFocus TEXT,
    recentVocabulary TEXT,
    entityCloud TEXT,
    rawJSON TEXT
);
CREATE INDEX ContextSnapshotByCreatedAt ON ContextSnapshot (createdAt);

CREATE TABLE UserProfile (
    id TEXT PRIMARY KEY NOT NULL,
    createdAt INTEGER,
    identity TEXT,
    languageHabits TEXT,
    primaryDomains TEXT,
    fixedEntities TEXT,
    rawJSON TEXT,
    isActive INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX UserProfileByCreatedAt ON UserProfile (createdAt);
)sql";

} // namespace

const QList<const char *> &migrations()
{
    static const QList<const char *> all{kVersion1};
    return all;
}

} // namespace talvenor::storeSchema
