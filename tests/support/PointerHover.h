#pragma once

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QPointF>
#include <QWidget>

#include <gtest/gtest.h>

namespace talvenor::testing {

// The pointer entering `widget` at `at` (its own coordinates), or leaving it, as the window
// system reports it.
inline void hover(QWidget *widget, bool entering, QPointF at = QPointF(5, 5))
{
    ASSERT_NE(widget, nullptr);
    if (entering) {
        QEnterEvent enter(at, at, at);
        QCoreApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
}

} // namespace talvenor::testing
