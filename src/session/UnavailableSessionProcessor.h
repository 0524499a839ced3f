#pragma once

#include "session/QueuedSessionProcessor.h"

#include <QObject>
#include <QString>

#include <functional>

namespace talvenor {

// The processing of a build without speech recognition: each session ends at once with a log
// line saying why, its target is let go, and no text is produced.
class UnavailableSessionProcessor final : public QObject, public QueuedSessionProcessor {
    Q_OBJECT
public:
    explicit UnavailableSessionProcessor(std::function<void(const QString &)> log, QObject *parent = nullptr);

    void process(std::shared_ptr<DictationRun> run, std::function<void()> finished) override;
    void cancel() override;

private:
    std::function<void(const QString &)> m_log;
    quint64 m_generation = 0;
};

} // namespace talvenor
