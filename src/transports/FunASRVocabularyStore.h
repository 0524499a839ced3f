#pragma once

#include "platform/Clock.h"
#include "providers/MultimodalConfig.h"
#include "transports/FunASRVocabularyRecord.h"
#include "transports/FunASRVocabularyService.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class ClockTimer;
class DebugLogger;
class GlossaryTermSource;
class PreferenceStore;

// Keeps one DashScope custom vocabulary per API key in step with the glossary, for the realtime
// recognition route: creates it once, updates it when the glossary changes (at most every
// 300 s), asks the service whether it is ready (30 s apart), and remembers the outcome in the
// shared preferences. After a failed request nothing is sent for 30 s. Calling syncIfNeeded()
// when nothing changed sends nothing, so the prompt editors may call it on every keystroke.
//
// At most one request and one delayed sync exist at a time; nothing cancels a started request.
// Requests run as main-thread tasks that check the store still exists after each wait. Main
// thread.
class FunASRVocabularyStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
public:
    enum class Status { unavailable, empty, syncing, pending, ready, failed };
    Q_ENUM(Status)

    static constexpr qsizetype kMaximumTerms = 500;
    static constexpr qsizetype kMaximumAsciiWords = 7;
    static constexpr qsizetype kMaximumCharacters = 15;
    static constexpr std::chrono::seconds kFailureBackOff{30};
    static constexpr std::chrono::seconds kQueryInterval{30};
    static constexpr std::chrono::seconds kUpdateInterval{300};
    static constexpr std::chrono::seconds kShortestDelay{1};

    struct Dependencies {
        // The effective provider configuration, read at each sync.
        std::function<MultimodalConfig()> effectiveConfig;
        GlossaryTermSource &glossary;
        PreferenceStore &sharedPreferences;
        FunASRVocabularyService &service;
        Clock &clock;
        DebugLogger &debugLog;
    };

    explicit FunASRVocabularyStore(Dependencies dependencies, QObject *parent = nullptr);
    ~FunASRVocabularyStore() override;

    Status status() const { return m_status; }
    // True while a create, update or confirmation request is on its way.
    bool isRequestRunning() const { return m_isRequestRunning; }

    // Brings the status up to date and starts at most one request.
    void syncIfNeeded();
    // The id a realtime recognition sends now: that of the key's vocabulary once the service has
    // confirmed it at least once (a changed glossary keeps using it until the update is
    // confirmed); none off the realtime route or without qualifying terms. Starts nothing.
    std::optional<QString> vocabularyID(const MultimodalConfig &config) const;

    // The glossary terms that may go into the vocabulary, in order: trimmed, without blanks and
    // repeats; an ASCII term of at most 7 words, any other of at most 15 characters; the first 500.
    static QStringList vocabularyTerms(const QStringList &glossaryTerms);
    // SHA-256 of the terms joined with U+0000, lower-case hexadecimal.
    static QString wordsHash(const QStringList &terms);
    static QString sha256Hex(const QByteArray &bytes);
    static QString recordKey(const QString &apiKey);

    std::optional<FunASRVocabularyRecord> loadRecord(const QString &apiKey) const;
    void saveRecord(const FunASRVocabularyRecord &record, const QString &apiKey);

Q_SIGNALS:
    void statusChanged();

private:
    void setStatus(Status status);
    void scheduleDelayedSync(std::chrono::milliseconds delay);
    QCoro::Task<> upload(std::optional<FunASRVocabularyRecord> record, QString apiKey, QStringList terms, QString hash);
    QCoro::Task<> confirm(FunASRVocabularyRecord record, QString apiKey);

    Dependencies m_dependencies;
    Status m_status = Status::unavailable;
    bool m_isRequestRunning = false;
    std::unique_ptr<ClockTimer> m_delayedSync;
    std::optional<MonotonicTime> m_lastFailedAt;
};

} // namespace talvenor
