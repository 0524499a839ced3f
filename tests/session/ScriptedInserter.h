#pragma once

#include "insertion/TextInserter.h"
#include "insertion/TextInsertionTarget.h"
#include "platform/Clock.h"

#include <QCoro/QCoroSignal>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace talvenor::testing {

// A field that answers each write with the next scripted result (verified once the script is
// used up). A write takes `writeDuration` on `clock`, so a test can add text while one is in flight.
class ScriptedInserter final : public TextInserter {
public:
    struct Write {
        QString text;
        bool isReplacing = false;
        bool isLive = false;
        TextInsertionIntent intent = TextInsertionIntent::automatic;
        MonotonicTime at;
    };

    explicit ScriptedInserter(Clock &clock) : m_clock(clock) {}

    std::deque<InsertionResult> script;
    std::chrono::milliseconds writeDuration{0};
    std::vector<Write> writes;

    QStringList texts() const
    {
        QStringList list;
        for (const Write &write : writes)
            list.append(write.text);
        return list;
    }

    QCoro::Task<InsertionResult> insert(QString text, std::shared_ptr<TextInsertionTarget>, bool isReplacing,
                                        bool isLive, TextInsertionIntent intent) override
    {
        writes.push_back({text, isReplacing, isLive, intent, m_clock.monotonicNow()});
        InsertionResult result = InsertionResult::verified;
        if (!script.empty()) {
            result = script.front();
            script.pop_front();
        }
        if (writeDuration.count() > 0) {
            const std::unique_ptr<ClockTimer> timer = m_clock.createTimer();
            timer->start(writeDuration);
            co_await qCoro(timer.get(), &ClockTimer::timedOut);
        }
        co_return result;
    }

    // What settling a predicted text answers, and how often it was asked.
    bool settles = false;
    int settleRequests = 0;

    QCoro::Task<bool> settlePredictedText(std::shared_ptr<TextInsertionTarget>) override
    {
        ++settleRequests;
        co_return settles;
    }

private:
    Clock &m_clock;
};

} // namespace talvenor::testing
