#pragma once

#include "insertion/ReplyAccessibilityCaptureTarget.h"

#include <QRectF>
#include <QString>

#include <optional>

namespace talvenor {

class TextInsertionService;
class TextInsertionTarget;

// What the reply assistant takes of a captured target: the conversation window, the composer
// and the draft it held when recording started.
struct ReplyTargetSnapshot {
    qint64 processIdentifier = 0;
    std::optional<QString> appName;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> windowTitle;
    QRectF windowFrame;
    std::optional<QRectF> messagePaneFrame;
    QString draftText;
    ReplyAccessibilityCaptureTarget accessibilityTarget;

    // None unless the target is still clean, its composer still a text field of its window,
    // and its window frame and draft were read at capture. Reads nothing from the application
    // beyond that check.
    static std::optional<ReplyTargetSnapshot> capture(TextInsertionService &service, const TextInsertionTarget *target);
};

} // namespace talvenor
