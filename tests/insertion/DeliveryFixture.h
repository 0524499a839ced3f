#pragma once

// The delivery flows over a fake platform: one application in front with one window and a
// text field reading "hello world" with the caret at the end, a hand-driven clock, and keys
// and pastes that land in whichever field has the focus.

#include "FakeInsertionPlatform.h"
#include "insertion/TextDeliveryService.h"
#include "insertion/TextInsertionService.h"
#include "platform/TextInputInteractionClock.h"
#include "support/ManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>

namespace talvenor::testing {

class DeliveryFixture {
public:
    static constexpr qint64 kPid = 4242;
    static constexpr qint64 kOtherPid = 5151;

    DeliveryFixture()
    {
        m_window = std::make_shared<FakeAccessibleElement>(AccessibleRole::window);
        m_field = makeField(QStringLiteral("hello world"), TextRange{11, 0});
        m_application = RunningApplication{kPid, QStringLiteral("qt_text_app"), QStringLiteral("qt_text_app"),
                                           QDateTime::fromSecsSinceEpoch(1000, Qt::UTC)};
        m_other = RunningApplication{kOtherPid, QStringLiteral("other"), QStringLiteral("other"),
                                     QDateTime::fromSecsSinceEpoch(2000, Qt::UTC)};
        m_backend.m_frontmost = m_application;
        m_backend.m_running[kPid] = m_application;
        m_backend.m_running[kOtherPid] = m_other;
        focusOn(m_field);
        m_service.onDiagnostic = [this](const QString &line) { m_lines << line; };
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

    FakeElementPtr makeField(const QString &value, TextRange selection)
    {
        auto field = std::make_shared<FakeAccessibleElement>(AccessibleRole::textField);
        field->m_value = value;
        field->m_selection = selection;
        field->m_window = m_window;
        field->m_selectedTextSettable = true;
        return field;
    }

    void focusOn(const AccessibleElementPtr &element, const AccessibleElementPtr &window = nullptr)
    {
        TextFocusObservation observation;
        observation.processIdentifier = kPid;
        observation.window = window ? window : m_window;
        observation.element = element;
        observation.context.appName = QStringLiteral("qt_text_app");
        observation.context.bundleID = QStringLiteral("qt_text_app");
        observation.context.windowTitle = QStringLiteral("qt_text_app");
        observation.windowFrame = QRectF(0, 0, 480, 320);
        observation.appLaunchDate = m_application.launchTime;
        m_backend.m_observation = observation;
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
        TextInsertionService::TargetPtr target = m_service.captureTarget();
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

    // Runs a task to its end, moving the test clock in small steps.
    template<typename T>
    T drive(QCoro::Task<T> task)
    {
        std::optional<T> result;
        [](QCoro::Task<T> running, std::optional<T> *out) -> QCoro::Task<> {
            *out = co_await std::move(running);
        }(std::move(task), &result);
        for (int step = 0; step < 2000 && !result; ++step) {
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

    // The lines about `target`, without their prefix.
    QStringList linesOf(const TextInsertionTarget &target) const
    {
        QStringList lines;
        const QString prefix = QStringLiteral("[TextInsertion] session=") + target.logId() + QLatin1Char(' ');
        for (const QString &line : m_lines) {
            if (line.startsWith(prefix))
                lines << line.mid(prefix.size());
        }
        return lines;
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

    ManualClock m_clock;
    TextInputInteractionClock m_interactions;
    FakeTextInsertionBackend m_backend;
    TextInsertionService m_service{m_backend, m_clock, m_interactions};
    TextDeliveryService m_delivery{m_service};
    FakeElementPtr m_window;
    FakeElementPtr m_field;
    RunningApplication m_application;
    RunningApplication m_other;
    // A field that has the focus without the observation naming it.
    FakeElementPtr m_unobservedFocus;
    // The field takes no keys (they are sent, nothing changes).
    bool m_keysIgnored = false;
    // Targets a scenario keeps alive beside the one it writes into.
    std::vector<TextInsertionService::TargetPtr> m_kept;
    QStringList m_lines;
};

} // namespace talvenor::testing
