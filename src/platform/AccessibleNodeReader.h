#pragma once

#include "platform/AccessibilityService.h"
#include "platform/AccessibleElement.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace talvenor {

// What a reader of a conversation needs to know of an element's role.
enum class AccessibleNodeRole {
    other,      // containers and everything not named below: its texts are labels
    staticText, // a label or paragraph
    heading,
    status,     // status bars and progress indicators
    control,    // buttons, fields, menus, bars, images: never read, nor anything inside
    secureText, // a password field: never read, nor anything inside
};

// One element's role, frame, texts and children, read in one go.
struct AccessibleNodeSnapshot {
    AccessibleNodeRole role = AccessibleNodeRole::other;
    std::optional<QRectF> frame{}; // screen coordinates
    std::optional<QString> value{};
    std::optional<QString> title{};
    std::optional<QString> description{};
    std::optional<QString> label{};
    QList<AccessibleElementPtr> children{};
};

// Reads elements of other applications' accessible trees for the reply assistant. Each
// element read is bounded by a short messaging time-out, and an element that lets one call
// time out is given up at once, so a hung application costs at most one time-out per element.
// Main thread only.
class AccessibleNodeReader {
public:
    virtual ~AccessibleNodeReader() = default;

    virtual std::optional<qint64> processIdentifier(const AccessibleElementPtr &element) = 0;
    // None when the element's process id cannot be read or the application stops answering.
    virtual std::optional<AccessibleNodeSnapshot> snapshot(const AccessibleElementPtr &element) = 0;
};

namespace accessibilityBackends {
// Reads elements of `service`'s bus; each call waits at most `callTimeout` for an answer.
std::unique_ptr<AccessibleNodeReader> createNodeReader(AccessibilityService &service, std::chrono::milliseconds callTimeout);
} // namespace accessibilityBackends

} // namespace talvenor
