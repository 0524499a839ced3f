#pragma once

// One application in front with one window and a text field reading "hello world" with the
// caret at the end, over the fake insertion platform, with a hand-driven clock and the
// service's diagnostic lines collected.

#include "FakeInsertionPlatform.h"
#include "insertion/TextInsertionService.h"
#include "platform/TextInputInteractionClock.h"
#include "support/ManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace talvenor::testing {

class FakeInsertionWorld {
public:
    static constexpr qint64 kPid = 4242;

    FakeInsertionWorld()
    {
        m_window = std::make_shared<FakeAccessibleElement>(AccessibleRole::window);
        m_field = makeField(QStringLiteral("hello world"), TextRange{11, 0});
        m_application = RunningApplication{kPid, QStringLiteral("qt_text_app"), QStringLiteral("qt_text_app"),
                                           QDateTime::fromSecsSinceEpoch(1000, Qt::UTC)};
        m_backend.m_frontmost = m_application;
        m_backend.m_running[kPid] = m_application;
        focusOn(m_field);
        m_service.onDiagnostic = [this](const QString &line) { m_lines << line; };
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

    // A capture as at a recording's start, with its first look at the field taken (it runs on the
    // next turn of the event loop); later attempts wait for the test clock.
    std::shared_ptr<TextInsertionTarget> captureNow()
    {
        std::shared_ptr<TextInsertionTarget> target = m_service.captureTarget();
        for (int turn = 0; turn < 10 && target && target->isCapturePending() && !target->window; ++turn)
            QCoreApplication::processEvents();
        return target;
    }

    ManualClock m_clock;
    TextInputInteractionClock m_interactions;
    FakeTextInsertionBackend m_backend;
    TextInsertionService m_service{m_backend, m_clock, m_interactions};
    FakeElementPtr m_window;
    FakeElementPtr m_field;
    RunningApplication m_application;
    QStringList m_lines;
};

} // namespace talvenor::testing
