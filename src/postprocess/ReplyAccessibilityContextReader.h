#pragma once

#include "insertion/ReplyAccessibilityCaptureTarget.h"
#include "platform/AccessibleNodeReader.h"
#include "postprocess/ReplyAccessibilityContext.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class AccessibilityTrust;
class Workspace;

// How the reader reaches the target application's accessible tree.
class ReplyAccessibilityElementReading {
public:
    virtual ~ReplyAccessibilityElementReading() = default;
    // Whether the identity still names the same running application (not relaunched).
    virtual bool isApplicationAlive(const TextApplicationIdentity &identity) = 0;
    virtual std::optional<qint64> processIdentifier(const AccessibleElementPtr &element) = 0;
    virtual std::optional<AccessibleNodeSnapshot> snapshot(const AccessibleElementPtr &element) = 0;
};

// The live desktop: accessibility must be on, and the application must still run with the
// launch time and identifier it had when the target was captured.
class SystemReplyAccessibilityBackend final : public ReplyAccessibilityElementReading {
public:
    SystemReplyAccessibilityBackend(AccessibilityTrust &trust, Workspace &workspace, AccessibleNodeReader &nodes);

    bool isApplicationAlive(const TextApplicationIdentity &identity) override;
    std::optional<qint64> processIdentifier(const AccessibleElementPtr &element) override;
    std::optional<AccessibleNodeSnapshot> snapshot(const AccessibleElementPtr &element) override;

private:
    AccessibilityTrust &m_trust;
    Workspace &m_workspace;
    AccessibleNodeReader &m_nodes;
};

namespace replyAccessibilityReading {
inline constexpr double kTimeBudgetSeconds = 0.5;
inline constexpr int kMaxVisitedElements = 800;
inline constexpr int kMaxItems = 256;
inline constexpr qsizetype kMaxItemUtf16 = 2000;
inline constexpr qsizetype kMaxTotalUtf16 = 32768;
inline constexpr double kFrameTolerance = 2.0;
// One messaging round trip. A slice of the walk ends after kSliceSeconds, and the backend gives
// up an element after 250 ms plus at most one round trip, so the event loop waits about 300 ms
// at worst, on a busy machine; on an idle one a plain element takes well under a millisecond.
inline constexpr std::chrono::milliseconds kCallTimeout{50};
inline constexpr double kSliceSeconds = 0.01;

// White space runs collapsed to one space, leading and trailing white space dropped.
QString normalizedText(const QString &text);
// The longest prefix of whole characters that fits in `limit` UTF-16 code units.
QString prefixWithinUtf16Limit(const QString &text, qsizetype limit);
ReplyAccessibilityPosition horizontalPosition(const std::optional<QRectF> &frame, const QRectF &bounds);
} // namespace replyAccessibilityReading

class ReplyAccessibilityWalk;

// Reads the conversation shown in a reply target's window from its accessible tree: texts of
// the message pane in reading order, without the composer, controls or password fields.
// Bounded by element, item, text and time limits.
class ReplyAccessibilityContextReader {
public:
    using SecondsClock = std::function<double()>;

    ReplyAccessibilityContextReader(ReplyAccessibilityElementReading &backend, SecondsClock now);

    // The whole walk at once. None when the application is no longer the captured one or its
    // elements belong to another process.
    std::optional<ReplyAccessibilityContext> readContext(const ReplyAccessibilityCaptureTarget &target) const;
    // The same walk in short slices with the event loop running between them, for the main
    // thread.
    QCoro::Task<std::optional<ReplyAccessibilityContext>> readContextInSlices(ReplyAccessibilityCaptureTarget target) const;

private:
    std::unique_ptr<ReplyAccessibilityWalk> startWalk(const ReplyAccessibilityCaptureTarget &target) const;

    ReplyAccessibilityElementReading &m_backend;
    SecondsClock m_now;
};

} // namespace talvenor
