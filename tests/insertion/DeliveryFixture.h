#pragma once

// The delivery flows over the fake world: keys and pastes land in whichever field has the
// focus, activation brings an application to the front, and tasks run on the test clock.

#include "FakeInsertionWorld.h"
#include "insertion/TextDeliveryService.h"

#include <QCoreApplication>

#include <chrono>

namespace talvenor::testing {

class DeliveryFixture : public FakeInsertionWorld {
public:
    static constexpr qint64 kOtherPid = 5151;

    DeliveryFixture()
    {
        m_other = RunningApplication{kOtherPid, QStringLiteral("other"), QStringLiteral("other"),
                                     QDateTime::fromSecsSinceEpoch(2000, Qt::UTC)};
        m_backend.m_running[kOtherPid] = m_other;
        // Keys and pastes go where the focus is, as on a desktop.
        m_backend.afterChunk = [this](QStringView chunk) { typeIntoFocus(chunk.toString()); };
        m_backend.onPasteShortcut = [this] {
            const auto items = m_backend.m_clipboard.items();
            if (!items.empty())
                typeIntoFocus(QString::fromUtf8(items.front().second));
        };
        m_backend.onActivate = [this](qint64 pid) {
            const auto found = m_backend.m_running.find(pid);
            if (found == m_backend.m_running.end())
                return false;
            m_backend.m_frontmost = found->second;
            return true;
        };
    }

    // Another application comes to the front.
    void switchAway() { m_backend.m_frontmost = m_other; }

    void typeIntoFocus(const QString &text)
    {
        if (!m_backend.m_frontmost || m_backend.m_frontmost->processId != kPid || !m_backend.m_observation)
            return;
        const AccessibleElementPtr focus
            = m_backend.m_observation->element ? m_backend.m_observation->element : m_unobservedFocus;
        if (auto *field = dynamic_cast<FakeAccessibleElement *>(focus.get()); field && !m_keysIgnored)
            field->setSelectedText(text);
    }

    TextInsertionService::TargetPtr capture()
    {
        TextInsertionService::TargetPtr target = captureNow();
        EXPECT_TRUE(target && target->element);
        return target;
    }

    // A target live typing began on: its generation is the clock's value now.
    TextInsertionService::TargetPtr captureLive()
    {
        TextInsertionService::TargetPtr target = capture();
        if (target)
            target->liveInteractionGeneration = m_interactions.value();
        return target;
    }

    // Runs a task to its end, moving the test clock in small steps (up to 50 s of it).
    template<typename T>
    T drive(QCoro::Task<T> task)
    {
        std::optional<T> result;
        [](QCoro::Task<T> running, std::optional<T> *out) -> QCoro::Task<> {
            *out = co_await std::move(running);
        }(std::move(task), &result);
        for (int step = 0; step < 10000 && !result; ++step) {
            QCoreApplication::processEvents();
            if (!result)
                m_clock.advance(std::chrono::milliseconds(5));
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(result) << "the task never ended";
        return result.value_or(T{});
    }

    InsertionResult insert(const QString &text, const TextInsertionService::TargetPtr &target, bool isReplacing,
                           bool isLive, TextInsertionIntent intent = TextInsertionIntent::automatic)
    {
        return drive(m_delivery.insert(text, target, isReplacing, isLive, intent));
    }

    // Whether `expected` appear among the target's lines in this order (others may come between).
    ::testing::AssertionResult logged(const TextInsertionTarget &target, const QStringList &expected) const
    {
        const QStringList lines = linesOf(target);
        qsizetype next = 0;
        for (const QString &line : lines) {
            if (next < expected.size() && line == expected[next])
                ++next;
        }
        if (next == expected.size())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "missing \"" << expected[next].toStdString() << "\" in:\n"
                                             << lines.join(QLatin1Char('\n')).toStdString();
    }

    TextDeliveryService m_delivery{m_service};
    RunningApplication m_other;
    // A field that has the focus without the observation naming it.
    FakeElementPtr m_unobservedFocus;
    // The field takes no keys (they are sent, nothing changes).
    bool m_keysIgnored = false;
    // Targets a scenario keeps alive beside the one it writes into.
    std::vector<TextInsertionService::TargetPtr> m_kept;
};

} // namespace talvenor::testing
