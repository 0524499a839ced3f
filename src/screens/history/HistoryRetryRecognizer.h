#pragma once

#include "history/Recording.h"
#include "providers/ContextLevel.h"
#include "screens/history/HistoryRetrySession.h"

#include <QObject>

#include <optional>

namespace talvenor {

class HistoryReRecognition;
class MultimodalConfigStore;

// What the history list needs to retry a stored recording: whether speech can be recognised
// now, and the recognition of one recording that proposes a new text and stores nothing.
class HistoryRetryRecognizer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isSpeechServiceAvailable() const = 0;
    // The retry of `recording` at `level` with the current speech model and configuration,
    // both taken now; none when there is no speech model to use.
    virtual std::optional<HistoryRetrySession::Operation> retryOperation(const Recording &recording,
                                                                          ContextLevel level) = 0;

Q_SIGNALS:
    // Whether speech can be recognised may have changed.
    void availabilityChanged();
};

// The retry over the provider configuration and the program's re-recognition.
class ConfiguredHistoryRetryRecognizer : public HistoryRetryRecognizer {
    Q_OBJECT
public:
    // Both must outlive the recognizer and every retry it starts.
    ConfiguredHistoryRetryRecognizer(MultimodalConfigStore &configStore, HistoryReRecognition &reRecognition,
                                     QObject *parent = nullptr);

    bool isSpeechServiceAvailable() const override;
    std::optional<HistoryRetrySession::Operation> retryOperation(const Recording &recording,
                                                                  ContextLevel level) override;

private:
    MultimodalConfigStore &m_configStore;
    HistoryReRecognition &m_reRecognition;
};

} // namespace talvenor
