/*
 * Recognizes the saved audio of a history recording again and either returns the new text as a
 * candidate or saves it as a further result of the recording. The text passes through one speech
 * request, a second plain one when a prompted request answers nothing, then a voice command or the
 * language model's enhancement, and last the numeral step. The store carries the state others see:
 * the flag that a run is under way and the text as it grows. That flag keeps runs from
 * overlapping, so once it is set, each way out has to end it.
 */
#include "dictation/processing/HistoryReRecognition.h"

#include "core/LanguageManager.h"
#include "core/LogText.h"
#include "dictation/processing/TranscriptionModeChoice.h"
#include "history/HistoryAudioFile.h"
#include "history/HistoryLogging.h"
#include "history/HistoryStore.h"
#include "platform/Clock.h"
#include "postprocess/NumeralNormalization.h"
#include "postprocess/TranscriptionEnhancementProcessor.h"
#include "postprocess/VoiceCommandPostProcessor.h"
#include "postprocess/VoiceCommandSettings.h"
#include "providers/ProviderKinds.h"
#include "session/DictationSettings.h"
#include "transports/MultimodalService.h"

#include <QFileInfo>

#include <cmath>

namespace talvenor {

namespace {

void logReRecognition(const QString &line)
{
    qCInfo(lcHistory).noquote() << line;
}

// A null flag means that the run can't be cancelled.
bool isCancelled(const std::shared_ptr<CancellationFlag> &cancellation)
{
    return cancellation && cancellation->isCancelled();
}

// The unqualified name of the error's kind, as the fallback's failure line names it.
QString errorTypeName(const CloudRequestError &error)
{
    // Looked up by the variant's index, so the names have to stand in the order of its
    // alternatives; an alternative added or moved there needs the same change here.
    static constexpr std::array<const char *, std::variant_size_v<CloudRequestError>> kNames{
        "MultimodalServiceError", "VoiceCommandProcessingError", "NetworkRequestError", "RequestCancelled",
        "AccelerationRateLimit",  "ManagedBFFError",             "JsonCodingError",     "FunASRRealtimeError"};
    return QString::fromLatin1(kNames[error.index()]);
}

// What one speech request gave: the pieces so far, and the error it ended with.
struct ReRecognitionRead {
    // The pieces as received, with transcription tags still in them. It keeps what arrived before
    // an error, so text and error can both be set.
    QString text;
    std::optional<CloudRequestError> error;
    // Set only when a piece arrives after the cancellation; a cancellation after the last piece is
    // left for the caller to test.
    bool isAbandoned = false;
};

// Reads the stream piece by piece, showing the text as it grows; a cancellation seen after a
// piece abandons the read.
QCoro::Task<ReRecognitionRead> readSpeech(TextDeltaStream stream, HistoryStore &store,
                                          std::shared_ptr<CancellationFlag> cancellation)
{
    // An event with an error ends the read, and so does one with neither error nor piece, which is
    // the normal end. The pieces "Hel" and "lo" show "Hel" and then "Hello".
    ReRecognitionRead read;
    for (;;) {
        TextDeltaEvent event = co_await stream.next();
        if (event.error) {
            read.error = std::move(event.error);
            co_return read;
        }
        if (!event.piece)
            co_return read;
        // Tested before the piece is added, so the text on show no longer changes once the run is
        // cancelled.
        if (isCancelled(cancellation)) {
            read.isAbandoned = true;
            co_return read;
        }
        read.text += *event.piece;
        store.setReRecognizingText(read.text);
    }
}

// The numeral step of a re-recognition, with its own log line.
QString normalizeNumerals(const QString &text, bool commandMatched, const MultimodalConfig &configuration,
                          const QStringList &glossaryTerms, const Clock &clock)
{
    // The first case that applies wins: a command's answer is left alone, then the text of a model
    // recognized as realtime FunASR, then text without any numeral candidate. Only what remains is
    // rewritten, and the log line is written in every case.
    const MonotonicTime start = clock.monotonicNow();
    QString outcome;
    QString result = text;
    if (commandMatched) {
        outcome = QStringLiteral("lab_off");
    } else if (usesFunASRRealtimeTranscription(configuration)) {
        outcome = QStringLiteral("model_itn");
    } else if (!containsChineseNumeralCharacter(text) && !containsNumeralCandidate(text)) {
        outcome = QStringLiteral("no_digit_match");
    } else {
        NumeralNormalizationResult normalized = normalizeTranscriptNumerals(text, glossaryTerms);
        outcome = normalized.changed ? QStringLiteral("applied") : QStringLiteral("unchanged");
        result = std::move(normalized.text);
    }
    // std::llround takes halves away from zero.
    const auto durationMs =
        std::llround(std::chrono::duration<double, std::milli>(clock.monotonicNow() - start).count());
    logReRecognition(QStringLiteral("[HistoryStore] numeral_normalization=%1 changed=%2 duration_ms=%3")
                         .arg(outcome, logText::boolText(outcome == QLatin1String("applied")))
                         .arg(durationMs));
    return result;
}

} // namespace

HistoryReRecognition::HistoryReRecognition(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

// Returns a value only in candidate mode and only on success; a saved result, a failure and a
// cancellation all give nullopt. The parameters are taken by value because the coroutine still
// reads them after it has been suspended.
QCoro::Task<std::optional<HistoryRetryCandidate>> HistoryReRecognition::reRecognize(
    Recording recording, AvailableModel model, ContextLevel contextLevel, ReRecognitionMode mode,
    std::optional<MultimodalConfig> configuration, std::shared_ptr<CancellationFlag> cancellation)
{
    // Everything up to the first request runs without suspending: no second run can slip in
    // between the flag's test and its setting.
    const Dependencies deps = m_dependencies;
    HistoryStore &store = deps.store;
    if (store.isReRecognizing())
        co_return std::nullopt;
    // Tested before the run begins, so this return has no flag to end.
    if (!recording.audioFilePath || !QFileInfo(*recording.audioFilePath).isFile()) {
        logReRecognition(QStringLiteral("[HistoryStore] No audio file for re-recognition"));
        co_return std::nullopt;
    }
    // From here on, a return without `endReRecognition` would leave the store busy, and each later
    // run would be turned away by the test above.
    store.beginReRecognition();
    std::optional<std::vector<float>> samples = HistoryAudioFile::readSamples(*recording.audioFilePath);
    if (!samples) {
        logReRecognition(QStringLiteral("[HistoryStore] Failed to load audio samples"));
        store.endReRecognition();
        co_return std::nullopt;
    }
    const bool isCandidate = mode == ReRecognitionMode::candidate;
    const ReRecognitionSettings settings = deps.readSettings();
    MultimodalConfig config = settings.effectiveConfig;
    // A given configuration replaces the one from the settings as a whole. Without it only the
    // speech role is exchanged for the chosen model at its provider's default endpoint, and the
    // language model of the settings stays.
    if (configuration) {
        config = *configuration;
    } else {
        config.speechRecognition = ModelRoleConfiguration{model.provider,
                                                          multimodalProvider::defaultEndpoint(model.provider),
                                                          model.model.id, QString()};
    }
    const VoiceCommandSettings commandSettings = VoiceCommandSettings::load(deps.shared);
    std::vector<VoiceCommandAction> enabledCommands;
    // Commands are considered only for a candidate and only with a usable language model, which
    // has to carry them out. Explaining needs both the labs switch and its own.
    if (isCandidate && config.hasUsableLanguageModel()) {
        const DictationSettings switches(deps.standard, deps.shared);
        if (switches.autoTranslateEnabled())
            enabledCommands.push_back(VoiceCommandAction::translate);
        if (switches.labsEnabled() && switches.labsAutoExplainEnabled())
            enabledCommands.push_back(VoiceCommandAction::explain);
    }
    const RecordingProcessingMode processingMode =
        chooseTranscriptionProcessingMode(settings.enhancementEnabled, config, settings.promptedAudioAllowed);
    // The prompt goes to the speech request in the prompted mode and to the enhancement in the
    // other; the remaining modes do without one.
    const bool buildsPrompt = processingMode == RecordingProcessingMode::promptedMultimodal ||
                              processingMode == RecordingProcessingMode::nativeASRWithLanguageEnhancement;
    const QString systemPrompt =
        buildsPrompt ? deps.buildPrompt({.baseInstruction = settings.baseInstruction.value_or(QString()),
                                         .contextLevel = contextLevel,
                                         .sourceApp = recording.sourceApp,
                                         .glossaryTerms = settings.glossaryTerms})
                     : QString();
    logReRecognition(QStringLiteral("[HistoryStore] Re-recognizing: model=") + model.label() +
                     QStringLiteral(", contextLevel=") + contextLevel::label(contextLevel));
    logReRecognition(QStringLiteral("[HistoryStore] Re-recognition request: route=") +
                     rawValue(config.transcriptionRoute) + QStringLiteral(", provider=") +
                     rawValue(config.speechRecognition.provider) + QStringLiteral(", model=") +
                     config.effectiveSpeechModelId());

    // A copy takes the speech role, so that `config` reaches the command and enhancement steps
    // unchanged.
    MultimodalConfig requestConfig = config;
    requestConfig.requestRole = ModelRole::speechRecognition;
    // An empty prompt is sent as none, yet the mode stays prompted, so an empty answer still leads
    // to the second request.
    const std::optional<QString> requestPrompt =
        processingMode == RecordingProcessingMode::promptedMultimodal && !systemPrompt.isEmpty()
            ? std::optional(systemPrompt)
            : std::nullopt;
    // Shared by all requests of the run, so that the caller's cancellation reaches whichever is
    // under way.
    const RequestContext context{std::nullopt, CancellationFlag::linkedTo(cancellation)};
    const auto abandon = [&store] { store.endReRecognition(); };

    ReRecognitionRead read = co_await readSpeech(
        deps.service.transcriptionStream(*samples, requestPrompt, settings.glossaryTerms, requestConfig, context), store,
        cancellation);
    if (read.isAbandoned) {
        abandon();
        co_return std::nullopt;
    }
    if (read.error) {
        const QString description = cloudRequestError::description(*read.error);
        logReRecognition(QStringLiteral("[HistoryStore] Re-recognition error: ") + description);
        // A candidate must come from a complete answer, so any error ends it; a direct run goes on
        // with what arrived.
        if (isCandidate || isCancelled(cancellation)) {
            abandon();
            co_return std::nullopt;
        }
        // With nothing received, the error message takes the place of the text on show and nothing
        // is saved.
        if (read.text.isEmpty()) {
            store.setReRecognizingText(localizedString("error.recognition_failed_fmt").arg(description));
            store.endReRecognition();
            co_return std::nullopt;
        }
        // A partly received answer is used.
    }

    // Tags are stripped from the joined text, since one may be split between two pieces.
    QString text = MultimodalService::stripTranscriptionTags(read.text);
    // Kept apart from `processingMode`: this one records how the text came about, while the other
    // still decides the later steps.
    RecordingProcessingMode finalMode = processingMode;
    if (processingMode == RecordingProcessingMode::promptedMultimodal && text.isEmpty()) {
        // The prompted request answered nothing: once more, plainly.
        ReRecognitionRead plain = co_await readSpeech(
            deps.service.transcriptionStream(*samples, std::nullopt, settings.glossaryTerms, requestConfig, context),
            store, cancellation);
        if (plain.isAbandoned) {
            abandon();
            co_return std::nullopt;
        }
        if (plain.error) {
            logReRecognition(QStringLiteral("[HistoryStore] Plain multimodal fallback failed: ") +
                             errorTypeName(*plain.error));
            if (isCandidate || isCancelled(cancellation)) {
                abandon();
                co_return std::nullopt;
            }
            text = plain.text;
        } else {
            text = MultimodalService::stripTranscriptionTags(plain.text);
            finalMode = RecordingProcessingMode::plainMultimodal;
        }
    }
    // Catches a cancellation that came after the last piece, before a further request is made.
    if (isCancelled(cancellation)) {
        abandon();
        co_return std::nullopt;
    }

    // A matched command takes the place of the enhancement; the two never both run.
    const std::optional<VoiceCommandMatch> command = commandSettings.matchCommand(text, enabledCommands);
    if (command) {
        // The configuration is captured by value, so the command works with the one this run
        // started with.
        VoiceCommandPostProcessor commands(deps.service, [config] { return config; });
        const VoiceCommandPostProcessor::Outcome outcome =
            co_await commands.process(command->action, command->text, commandSettings.translationTargetName(),
                                      VoiceCommandProcessingMode::speed, context);
        const auto *decision = std::get_if<PostprocessDecision>(&outcome);
        if (!decision) {
            abandon();
            co_return std::nullopt;
        }
        text = decision->finalText;
    } else if (processingMode == RecordingProcessingMode::nativeASRWithLanguageEnhancement && !text.isEmpty()) {
        TranscriptionEnhancementProcessor enhancer(deps.service);
        const TextResult enhanced =
            co_await enhancer.enhance(text, systemPrompt, config, VoiceCommandProcessingMode::speed, context);
        // `text` is overwritten only on success, so a direct run whose enhancement fails goes on
        // with the recognized text.
        if (const auto *enhancedText = std::get_if<QString>(&enhanced)) {
            text = *enhancedText;
        } else {
            logReRecognition(QStringLiteral("[HistoryStore] AI enhancement failed; raw re-recognition preserved: ") +
                             cloudRequestError::description(std::get<CloudRequestError>(enhanced)));
            if (isCandidate || isCancelled(cancellation)) {
                abandon();
                co_return std::nullopt;
            }
        }
    }

    text = normalizeNumerals(text, command.has_value(), config, settings.glossaryTerms, deps.clock);
    store.setReRecognizingText(text);
    // The row is looked up in the store itself: a deletion already saved may not have reached
    // the list the caller saw.
    if (isCancelled(cancellation) || recording.id.isNull() || !store.isRecordingStored(recording.id)) {
        abandon();
        co_return std::nullopt;
    }

    if (isCandidate) {
        // Text of nothing but spaces is no candidate.
        if (text.trimmed().isEmpty()) {
            abandon();
            co_return std::nullopt;
        }
        HistoryRetryCandidate candidate;
        candidate.text = text;
        candidate.modelName = config.effectiveSpeechModelId();
        candidate.processingMode = kRecordingProcessingModeTable.text(finalMode);
        // Named only when the mode or a matched command calls for the language model.
        if ((processingMode == RecordingProcessingMode::nativeASRWithLanguageEnhancement || command) && config.language)
            candidate.languageModelName = config.language->effectiveModelId();
        candidate.contextLevel = contextLevel::rawValue(contextLevel);
        candidate.systemPrompt = systemPrompt;
        // Nothing is written to the recording here; the candidate is only handed back.
        store.endReRecognition();
        co_return candidate;
    }

    // The recording's own text is filled only when it was blank: with "  " before and "Hello" now,
    // "Hello" is passed on; with "Hi" before, nullopt is. The result is saved beside it either
    // way.
    const bool isRowBlank = recording.originalText.value_or(QString()).trimmed().isEmpty();
    TranscriptionResult result;
    result.id = QUuid::createUuid();
    result.createdAt = deps.clock.wallNow();
    result.text = text;
    result.modelName = model.model.displayName;
    result.providerName = multimodalProvider::displayName(model.provider);
    result.contextLevel = contextLevel::rawValue(contextLevel);
    store.saveReRecognitionResult(recording.id, kRecordingProcessingModeTable.text(finalMode),
                                  isRowBlank && !text.isEmpty() ? std::optional(text) : std::nullopt, result);
    store.endReRecognition();
    co_return std::nullopt;
}

} // namespace talvenor
