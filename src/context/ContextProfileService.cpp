/*
 * Counts dictations and, when enough have gathered or a profile is due, asks the language model to
 * sum them up. recordUtterance updates the stored counters and queues generateSnapshot or
 * generateProfile, coroutines that fetch rows, redact on a worker, send one request and decode the
 * reply. A decoded result is saved, kept in memory and used by the prompt builders. Coroutines can
 * resume after the service is gone, so each checks a QPointer after waiting before it touches a
 * member.
 */
#include "context/ContextProfileService.h"

#include "context/ContextGenerationMessages.h"
#include "context/ContextMemoryRows.h"
#include "context/ContextModelReply.h"
#include "context/CorrectionNotes.h"
#include "context/EnhancementSystemPrompt.h"
#include "core/DebugLogger.h"
#include "core/Graphemes.h"
#include "core/LanguageManager.h"
#include "platform/Clock.h"
#include "providers/TextTrimming.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QScopeGuard>
#include <QTimer>

#include <QCoro/QCoroFuture>

namespace talvenor {

namespace {

constexpr auto kContextLogPrefix = "[ContextProfile] ";

QString errorText(const CloudRequestError &error)
{
    return cloudRequestError::debugDescription(error);
}

} // namespace

// The later members are built from m_dependencies because the parameter has been moved from by
// then, so m_dependencies must be declared before them.
ContextProfileService::ContextProfileService(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_service(std::make_unique<MultimodalService>(m_dependencies.cloud))
    , m_recordings(m_dependencies.store)
    , m_memory(m_dependencies.store)
    , m_counters(m_dependencies.sharedStore)
{
    // Brings back the results of earlier runs, so prompts can use them before anything new is
    // generated.
    loadLatest();
}

// Destroying the client cancels a generation's request; the generation then finds the service gone.
ContextProfileService::~ContextProfileService() = default;

void ContextProfileService::log(const QString &message) const
{
    const QString line = QLatin1String(kContextLogPrefix) + message;
    // A supplied log function replaces the shared logger; a line does not go to both.
    if (m_dependencies.log)
        m_dependencies.log(line);
    else
        DebugLogger::shared().log(line);
}

// A store failure or a missing row simply leaves the members empty. The date and the content are
// set separately: a row whose reply no longer decodes still supplies its date.
void ContextProfileService::loadLatest()
{
    auto snapshotRow = m_memory.latestSnapshot();
    if (auto *row = std::get_if<std::optional<ContextSnapshot>>(&snapshotRow); row && *row) {
        m_latestSnapshotDate = (*row)->createdAt.isValid() ? std::optional((*row)->createdAt) : std::nullopt;
        if ((*row)->rawJSON)
            m_latestSnapshot = contextModelReply::decodeSnapshot(*(*row)->rawJSON);
    }
    auto profileRow = m_memory.activeProfile();
    if (auto *row = std::get_if<std::optional<UserProfile>>(&profileRow); row && *row) {
        m_activeProfileDate = (*row)->createdAt.isValid() ? std::optional((*row)->createdAt) : std::nullopt;
        if ((*row)->rawJSON)
            m_activeProfile = contextModelReply::decodeProfile(*(*row)->rawJSON);
    }
}

void ContextProfileService::recordUtterance(const QString &text)
{
    // Without a speech route the dictation is neither counted nor logged; without a language route
    // it is not counted either, but the skip is logged.
    if (!m_dependencies.isSpeechRouteAvailable())
        return;
    if (!m_dependencies.isLanguageRouteAvailable()) {
        log(QStringLiteral("Context profiling skipped: language model is not configured"));
        return;
    }
    m_counters.count(graphemes::count(text));
    // The totals are read back after counting, so the dictation that reaches a threshold is the
    // one that starts the snapshot.
    const qint64 utterances = m_counters.utteranceCount();
    const qint64 characters = m_counters.charCount();
    log(QStringLiteral("Utterance recorded: count=%1, chars=%2").arg(utterances).arg(characters));

    // Started on a later turn, as tasks of their own: counting never waits for the model.
    if (utterances >= kSnapshotUtteranceThreshold || characters >= kSnapshotCharacterThreshold)
        QTimer::singleShot(0, this, [this] { generateSnapshot(); });
    const std::optional<QDateTime> lastProfile = m_counters.lastProfileDate();
    // With no date a profile is due at once; otherwise more than the full interval must have
    // passed. The date is set only after success, so a failed attempt is repeated at the next
    // dictation. With `this` as its context, the queued call is dropped if the service is
    // destroyed first.
    if (!lastProfile || lastProfile->msecsTo(m_dependencies.clock.wallNow()) > kProfileIntervalMs)
        QTimer::singleShot(0, this, [this] { generateProfile(); });
}

// Sums up the recent dictations as the new snapshot. The counters are cleared when there is
// nothing to sum up or when a reply was decoded; after an error they stay, so the next dictation
// tries again.
QCoro::Task<> ContextProfileService::generateSnapshot()
{
    // While one run waits for the model, further dictations are still past the threshold and queue
    // more calls; the flag turns those away. The route is checked again because it may have
    // changed since the call was queued.
    if (!m_dependencies.isLanguageRouteAvailable() || m_isSnapshotProcessing)
        co_return;
    m_isSnapshotProcessing = true;
    QPointer<ContextProfileService> self(this);
    // Clears the flag at every exit, early ones included. It goes through the QPointer because the
    // service may be destroyed during a wait, when there is no flag left to clear.
    const auto endProcessing = qScopeGuard([self] {
        if (self)
            self->m_isSnapshotProcessing = false;
    });
    log(QStringLiteral("Generating short-term snapshot..."));

    const QDateTime since = m_dependencies.clock.wallNow().addSecs(-kRecentDictationsSeconds);
    // All rows are wanted here, edited or not: the unedited ones supply dictations too.
    auto fetched = m_recordings.fetchSince(since, RecordingRepository::Rows::all);
    if (const auto *failure = std::get_if<StoreError>(&fetched)) {
        log(QStringLiteral("Snapshot generation error: ") + failure->message);
        co_return;
    }
    const QList<Recording> &rows = std::get<QList<Recording>>(fetched);
    const QStringList texts = contextGenerationMessages::dictationTexts(rows);
    if (texts.isEmpty()) {
        // Nothing to sum up: the counters start over rather than ask again at every dictation.
        m_counters.reset();
        co_return;
    }
    // Masking reads every character of the recent dictations: a worker does it, so a long one
    // never holds up the interface.
    QFuture<std::pair<QString, QString>> masking = QtConcurrent::run([texts, rows] {
        return std::pair(contextGenerationMessages::maskedDictations(texts), contextCorrections::correctionNotes(rows));
    });
    // The worker holds its own copies of the texts and rows and uses no member, so it can finish
    // even if the service is gone.
    const auto [dictations, notes] = co_await masking;
    if (!self)
        co_return;
    const QString message = contextGenerationMessages::snapshotMessage(dictations, notes);

    // A named task: GCC 12 destroys the temporaries of a co_await expression twice.
    QCoro::Task<TextResult> asking = requestModelReply(message, localizedString("prompt.snapshot_system"));
    const TextResult reply = co_await std::move(asking);
    if (!self)
        co_return;
    if (const auto *error = std::get_if<CloudRequestError>(&reply)) {
        log(QStringLiteral("Snapshot generation error: ") + errorText(*error));
        co_return;
    }
    const QString &replyText = std::get<QString>(reply);
    const std::optional<ContextSnapshotData> snapshot = contextModelReply::decodeSnapshot(replyText);
    // An unreadable reply changes nothing: the previous snapshot stays in use and the counters
    // keep their values.
    if (!snapshot)
        co_return;

    // A failed save is only logged, and the steps below still run. The new snapshot then serves
    // this run, but a restart loads whatever the store has.
    saveSnapshot(*snapshot, replyText);
    const QDateTime now = m_dependencies.clock.wallNow();
    m_latestSnapshot = snapshot;
    m_latestSnapshotDate = now;
    m_counters.setLastSnapshotDate(now);
    // This also clears dictations that were counted while the model was answering.
    m_counters.reset();
    log(QStringLiteral("Snapshot generated: topic=") + snapshot->topic.value_or(QStringLiteral("nil")));
}

// Updates the profile step by step: the current one goes into the message, and the decoded reply
// takes its place. It has its own flag, so it can run alongside a snapshot generation.
QCoro::Task<> ContextProfileService::generateProfile()
{
    if (!m_dependencies.isLanguageRouteAvailable() || m_isProfileProcessing)
        co_return;
    m_isProfileProcessing = true;
    QPointer<ContextProfileService> self(this);
    const auto endProcessing = qScopeGuard([self] {
        if (self)
            self->m_isProfileProcessing = false;
    });
    log(QStringLiteral("Generating long-term profile (incremental)..."));

    const QDateTime startOfDay = startOfToday();
    auto snapshots = m_memory.snapshotsSince(startOfDay);
    if (const auto *failure = std::get_if<StoreError>(&snapshots)) {
        log(QStringLiteral("Profile generation error: ") + failure->message);
        co_return;
    }
    QStringList snapshotReplies;
    // Rows without a stored reply add nothing to the message.
    for (const ContextSnapshot &row : std::get<QList<ContextSnapshot>>(snapshots)) {
        if (row.rawJSON)
            snapshotReplies.append(*row.rawJSON);
    }
    // The day's corrections are a bonus: a failed fetch leaves them out.
    QString notes;
    auto corrected = m_recordings.fetchSince(startOfDay, RecordingRepository::Rows::userEditedOnly);
    // The rows are moved into the worker's lambda, which then owns them. If the fetch failed, the
    // notes stay empty and no worker is started.
    if (auto *rows = std::get_if<QList<Recording>>(&corrected)) {
        // Masked on a worker, as the snapshot's dictations are.
        QFuture<QString> masking =
            QtConcurrent::run([rows = std::move(*rows)] { return contextCorrections::correctionNotes(rows); });
        notes = co_await masking;
        if (!self)
            co_return;
    }

    // m_activeProfile is read after the wait for masking, so the message carries the profile as it
    // stands now.
    const QString message = contextGenerationMessages::profileMessage(m_activeProfile, snapshotReplies, notes);
    // With no profile, no snapshots today and no notes there is nothing to ask. The date is not
    // set, so the profile stays due.
    if (message.isEmpty())
        co_return;

    // A named task: GCC 12 destroys the temporaries of a co_await expression twice.
    QCoro::Task<TextResult> asking = requestModelReply(message, localizedString("prompt.profile_system"));
    const TextResult reply = co_await std::move(asking);
    if (!self)
        co_return;
    if (const auto *error = std::get_if<CloudRequestError>(&reply)) {
        log(QStringLiteral("Profile generation error: ") + errorText(*error));
        co_return;
    }
    const QString &replyText = std::get<QString>(reply);
    const std::optional<UserProfileData> profile = contextModelReply::decodeProfile(replyText);
    if (!profile)
        co_return;

    saveProfile(*profile, replyText);
    const QDateTime now = m_dependencies.clock.wallNow();
    m_activeProfile = profile;
    m_activeProfileDate = now;
    // Starts the next interval; the returns above skip it.
    m_counters.setLastProfileDate(now);
    log(QStringLiteral("Profile generated: identity=") + profile->identity.value_or(QStringLiteral("nil")));
}

// The texts are taken by value because a coroutine can outlive its caller's arguments.
QCoro::Task<TextResult> ContextProfileService::requestModelReply(QString message, QString systemPrompt)
{
    // The configuration is fetched for each request, so a changed setting applies from the next
    // one. Without a language part it is passed on as it is.
    MultimodalConfig config = m_dependencies.effectiveConfig();
    if (config.language) {
        config = config.forRequestRole(ModelRole::language);
        // The capability check reads the custom id trimmed; the request sends that same id.
        config.speechRecognition.customModelId = textTrimming::trimmed(config.speechRecognition.customModelId);
    }
    QCoro::Task<TextResult> completing = m_service->completeText(std::move(message), std::move(systemPrompt),
                                                                 std::move(config), std::nullopt,
                                                                 QStringLiteral("postprocess"), RequestContext{});
    co_return co_await std::move(completing);
}

void ContextProfileService::saveSnapshot(const ContextSnapshotData &snapshot, const QString &reply)
{
    // The row takes its own reading of the clock, so its time can differ slightly from
    // m_latestSnapshotDate until the row is loaded again.
    const ContextSnapshot row = contextMemoryRows::snapshotRow(snapshot, reply, m_dependencies.clock.wallNow());
    if (const std::optional<StoreError> failure = m_memory.insertSnapshot(row))
        log(QStringLiteral("Failed to save snapshot: ") + failure->message);
}

void ContextProfileService::saveProfile(const UserProfileData &profile, const QString &reply)
{
    const UserProfile row = contextMemoryRows::profileRow(profile, reply, m_dependencies.clock.wallNow());
    // Replacing rather than inserting keeps a single active profile, the one loadLatest asks for.
    if (const std::optional<StoreError> failure = m_memory.replaceActiveProfile(row))
        log(QStringLiteral("Failed to save profile: ") + failure->message);
}

// Works from the snapshot and profile in memory, so it neither reads the store nor waits for the
// model; either may be absent.
QString ContextProfileService::buildEnhancementPrompt(const EnhancementPromptInputs &inputs) const
{
    return enhancementSystemPrompt::build(inputs, {m_latestSnapshot, m_activeProfile});
}

QString ContextProfileService::buildRerecognitionPrompt(const RerecognitionPromptInputs &inputs) const
{
    return enhancementSystemPrompt::buildForRerecognition(inputs, {m_latestSnapshot, m_activeProfile});
}

// The lower bound for both of the profile's fetches. At 00:30 on the 5th in UTC+2 it gives 00:00
// local time, which is 22:00 UTC on the 4th.
QDateTime ContextProfileService::startOfToday() const
{
    // Midnight in the user's time zone (or the first moment of the day when a clock change skips it).
    return m_dependencies.clock.wallNow().toLocalTime().date().startOfDay();
}

} // namespace talvenor
