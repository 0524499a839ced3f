/*
 * Collects the texts of a conversation from an accessible tree by a breadth-first walk under fixed
 * limits. startWalk() checks the application and the process ids, picks the root and the bounds,
 * and sets the deadline. advance() then visits queued elements, and a visit may queue children and
 * add candidates. readContext() runs the walk in one go, while readContextInSlices() returns to
 * the event loop between slices; both end with result(), which sorts what was found. The walk
 * object carries the state from slice to slice.
 */
#include "postprocess/ReplyAccessibilityContextReader.h"

#include "platform/AccessibilityTrust.h"
#include "platform/Workspace.h"

#include <QCoro/QCoroTimer>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <cmath>

namespace talvenor {

using namespace replyAccessibilityReading;

SystemReplyAccessibilityBackend::SystemReplyAccessibilityBackend(AccessibilityTrust &trust, Workspace &workspace,
                                                                 AccessibleNodeReader &nodes)
    : m_trust(trust)
    , m_workspace(workspace)
    , m_nodes(nodes)
{
}

bool SystemReplyAccessibilityBackend::isApplicationAlive(const TextApplicationIdentity &identity)
{
    // Missing accessibility permission counts as a dead application, so startWalk() stops before
    // it touches an element.
    if (!m_trust.isTrusted())
        return false;
    return identity
        .runningApplication([this](qint64 pid) { return m_workspace.runningApplication(pid); })
        .has_value();
}

std::optional<qint64> SystemReplyAccessibilityBackend::processIdentifier(const AccessibleElementPtr &element)
{
    return m_nodes.processIdentifier(element);
}

std::optional<AccessibleNodeSnapshot> SystemReplyAccessibilityBackend::snapshot(const AccessibleElementPtr &element)
{
    return m_nodes.snapshot(element);
}

QString replyAccessibilityReading::normalizedText(const QString &text)
{
    return text.simplified();
}

QString replyAccessibilityReading::prefixWithinUtf16Limit(const QString &text, qsizetype limit)
{
    if (limit < 1)
        return {};
    if (text.size() <= limit)
        return text;
    // Cutting at grapheme boundaries keeps surrogate pairs and combined characters whole: with
    // limit 3, "ab" and a two-unit emoji give "ab", because the next boundary is 4.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // toNextBoundary() gives -1 past the end. When even the first character is too long, end stays
    // 0 and the result is empty.
    for (qsizetype next = characters.toNextBoundary(); next > 0 && next <= limit; next = characters.toNextBoundary())
        end = next;
    return text.left(end);
}

ReplyAccessibilityPosition replyAccessibilityReading::horizontalPosition(const std::optional<QRectF> &frame,
                                                                         const QRectF &bounds)
{
    if (!frame || bounds.width() <= 0)
        return ReplyAccessibilityPosition::unknown;
    // In bounds from x 100 with width 400, a centre at 260 gives 0.4 and left, 300 gives 0.5 and
    // center, 340 gives 0.6 and right.
    const double ratio = (frame->center().x() - bounds.left()) / bounds.width();
    if (ratio < 0.44)
        return ReplyAccessibilityPosition::left;
    if (ratio > 0.56)
        return ReplyAccessibilityPosition::right;
    return ReplyAccessibilityPosition::center;
}

namespace {

struct ReadingCandidate {
    ReplyAccessibilityItem item;
    std::optional<QRectF> frame;
    int discoveryOrder = 0;
};

bool withinTolerance(double a, double b)
{
    return std::abs(a - b) <= kFrameTolerance;
}

bool framesMatch(const std::optional<QRectF> &a, const std::optional<QRectF> &b)
{
    // Two missing frames match, so the same text on two frameless elements counts as a duplicate.
    if (!a || !b)
        return !a && !b;
    return withinTolerance(a->left(), b->left()) && withinTolerance(a->top(), b->top())
        && withinTolerance(a->width(), b->width()) && withinTolerance(a->height(), b->height());
}

// Reading order: framed items by row (2-point tolerance), then by column, then as found; frameless
// items after them as found. Rows within tolerance chain, so this is no strict weak order: an
// insertion sort only ever compares neighbours and stays well defined.
bool readsBefore(const ReadingCandidate &a, const ReadingCandidate &b)
{
    if (a.frame && !b.frame)
        return true;
    if (!a.frame)
        return !b.frame && a.discoveryOrder < b.discoveryOrder;
    // Tops of 10 and 11.5 count as one row, so the left edges decide there.
    if (!withinTolerance(a.frame->top(), b.frame->top()))
        return a.frame->top() < b.frame->top();
    if (!withinTolerance(a.frame->left(), b.frame->left()))
        return a.frame->left() < b.frame->left();
    return a.discoveryOrder < b.discoveryOrder;
}

// Quadratic, but the walk stops at kMaxItems candidates, so 256 items need at most 32640
// comparisons.
void sortInReadingOrder(QList<ReadingCandidate> &candidates)
{
    for (qsizetype index = 1; index < candidates.size(); ++index) {
        ReadingCandidate moving = std::move(candidates[index]);
        qsizetype slot = index;
        while (slot > 0 && readsBefore(moving, candidates[slot - 1])) {
            candidates[slot] = std::move(candidates[slot - 1]);
            --slot;
        }
        candidates[slot] = std::move(moving);
    }
}

ReplyAccessibilityItemKind itemKind(AccessibleNodeRole role)
{
    switch (role) {
    case AccessibleNodeRole::heading: return ReplyAccessibilityItemKind::heading;
    case AccessibleNodeRole::status: return ReplyAccessibilityItemKind::status;
    case AccessibleNodeRole::staticText: return ReplyAccessibilityItemKind::text;
    // Password fields and controls never get here, since visit() drops them first.
    default: return ReplyAccessibilityItemKind::label;
    }
}

bool containsElement(const QList<AccessibleElementPtr> &elements, const AccessibleElementPtr &element)
{
    for (const AccessibleElementPtr &known : elements) {
        if (sameElement(known, element))
            return true;
    }
    return false;
}

} // namespace

// The state of one breadth-first walk, advanced a slice at a time.
class ReplyAccessibilityWalk {
public:
    ReplyAccessibilityWalk(ReplyAccessibilityElementReading &backend, const ReplyAccessibilityCaptureTarget &target,
                           AccessibleElementPtr root, QRectF readingBounds, double deadline)
        : m_backend(backend)
        , m_target(target)
        , m_root(std::move(root))
        , m_bounds(readingBounds)
        , m_deadline(deadline)
    {
        m_queue.append(m_root);
    }

    // Walks elements until the walk ends or `now` reaches `sliceEnd`; true when it ended.
    bool advance(const ReplyAccessibilityContextReader::SecondsClock &now, double sliceEnd)
    {
        while (!m_finished) {
            // Tested before the limits, so a queue that runs out at exactly 800 visited elements
            // is not marked truncated.
            if (m_next >= m_queue.size()) {
                m_finished = true;
                break;
            }
            if (m_visited.size() >= kMaxVisitedElements || m_candidates.size() >= kMaxItems) {
                m_finished = m_truncated = true;
                break;
            }
            const double time = now();
            // Tested before the slice end, so a spent budget ends the walk instead of asking for
            // another slice.
            if (time >= m_deadline) {
                m_finished = m_truncated = true;
                break;
            }
            // m_next has not moved yet, so the next call goes on with the same element.
            if (time >= sliceEnd)
                return false;
            visit(m_queue[m_next++]);
        }
        return true;
    }

    ReplyAccessibilityContext result()
    {
        sortInReadingOrder(m_candidates);
        ReplyAccessibilityContext context;
        context.truncated = m_truncated;
        for (const ReadingCandidate &candidate : m_candidates)
            context.items.append(candidate.item);
        return context;
    }

private:
    void visit(const AccessibleElementPtr &element)
    {
        // Two parents can both queue an element before its first visit, so the check when queueing
        // is not enough.
        if (containsElement(m_visited, element))
            return;
        // Marked before the tests below, so rejected elements also count towards
        // kMaxVisitedElements.
        m_visited.append(element);
        if (sameElement(element, m_target.composer))
            return;
        const std::optional<qint64> pid = m_backend.processIdentifier(element);
        // Checked for each element, because a tree can hold elements of another process.
        if (!pid || *pid != m_target.processIdentifier)
            return;
        const std::optional<AccessibleNodeSnapshot> node = m_backend.snapshot(element);
        if (!node)
            return;
        // Returning before the children are queued drops the whole subtree, as for the composer
        // above.
        if (node->role == AccessibleNodeRole::secureText || node->role == AccessibleNodeRole::control)
            return;
        // Worked out before the children are queued: element refers into m_queue, which append()
        // may reallocate, so it must not be used after that loop.
        const bool isRoot = sameElement(element, m_root);
        // An element outside the bounds takes its subtree with it; the root and elements without a
        // frame still pass.
        if (node->frame && !node->frame->intersects(m_bounds) && !isRoot)
            return;
        for (const AccessibleElementPtr &child : node->children) {
            if (!containsElement(m_visited, child))
                m_queue.append(child);
        }
        // The root only leads to its children; its own title or value is no part of the
        // conversation.
        if (!isRoot)
            collectItems(*node);
    }

    void collectItems(const AccessibleNodeSnapshot &node)
    {
        const ReplyAccessibilityItemKind kind = itemKind(node.role);
        // One element can give up to four items of the same kind and frame; a title repeated as
        // the label is dropped as a duplicate below.
        for (const std::optional<QString> &text : {node.value, node.title, node.description, node.label}) {
            if (!text)
                continue;
            const QString normalized = normalizedText(*text);
            if (normalized.isEmpty())
                continue;
            const QString clipped = prefixWithinUtf16Limit(normalized, kMaxItemUtf16);
            if (clipped.size() < normalized.size())
                m_truncated = true;
            if (clipped.isEmpty())
                continue;
            // With 32000 units taken, 768 remain, so a text of 1000 units is cut to 768 or
            // slightly less.
            const qsizetype remaining = kMaxTotalUtf16 - m_total;
            // advance() does not watch m_total, so later elements still come here and are turned
            // away.
            if (remaining <= 0) {
                m_truncated = true;
                return;
            }
            const QString fitted = prefixWithinUtf16Limit(clipped, remaining);
            const ReplyAccessibilityPosition position = horizontalPosition(node.frame, m_bounds);
            const bool isDuplicate = std::any_of(m_candidates.cbegin(), m_candidates.cend(), [&](const ReadingCandidate &c) {
                return c.item.text == fitted && framesMatch(c.frame, node.frame);
            });
            if (!isDuplicate && !fitted.isEmpty()) {
                // The list's size before the append serves as the discovery order, the last
                // tie-breaker when sorting.
                m_candidates.append({{fitted, kind, position}, node.frame, int(m_candidates.size())});
                m_total += fitted.size();
            }
            // Reaching a limit exactly is enough: the 256th item already marks the result
            // truncated.
            if (m_candidates.size() >= kMaxItems || m_total >= kMaxTotalUtf16) {
                m_truncated = true;
                return;
            }
            // Needed even below the total limit: with one unit left and a two-unit character next,
            // fitted is shorter while m_total stays under the maximum.
            if (fitted.size() < clipped.size())
                m_truncated = true;
        }
    }

    ReplyAccessibilityElementReading &m_backend;
    const ReplyAccessibilityCaptureTarget m_target;
    const AccessibleElementPtr m_root;
    const QRectF m_bounds;
    const double m_deadline;
    QList<AccessibleElementPtr> m_queue;
    // Index of the next element to visit; entries before it stay in the queue.
    qsizetype m_next = 0;
    QList<AccessibleElementPtr> m_visited;
    QList<ReadingCandidate> m_candidates;
    qsizetype m_total = 0;
    bool m_truncated = false;
    bool m_finished = false;
};

ReplyAccessibilityContextReader::ReplyAccessibilityContextReader(ReplyAccessibilityElementReading &backend,
                                                                 SecondsClock now)
    : m_backend(backend)
    , m_now(std::move(now))
{
}

std::unique_ptr<ReplyAccessibilityWalk> ReplyAccessibilityContextReader::startWalk(
    const ReplyAccessibilityCaptureTarget &target) const
{
    if (!m_backend.isApplicationAlive(target.applicationIdentity))
        return nullptr;
    const std::optional<qint64> windowPid = m_backend.processIdentifier(target.window);
    if (!windowPid || *windowPid != target.processIdentifier)
        return nullptr;
    AccessibleElementPtr root;
    QRectF bounds;
    if (target.messagePane) {
        const std::optional<qint64> panePid = m_backend.processIdentifier(target.messagePane);
        if (!panePid || *panePid != *windowPid)
            return nullptr;
        root = target.messagePane;
        bounds = target.messagePaneFrame.value_or(target.windowFrame);
    } else {
        // Walking from the whole window needs the pane's frame, the only thing that then keeps
        // text around the conversation out.
        if (!target.messagePaneFrame)
            return nullptr;
        root = target.window;
        bounds = *target.messagePaneFrame;
    }
    // The deadline is fixed here, so pauses between slices also use up the time budget.
    return std::make_unique<ReplyAccessibilityWalk>(m_backend, target, std::move(root), bounds,
                                                    m_now() + kTimeBudgetSeconds);
}

std::optional<ReplyAccessibilityContext> ReplyAccessibilityContextReader::readContext(
    const ReplyAccessibilityCaptureTarget &target) const
{
    std::unique_ptr<ReplyAccessibilityWalk> walk = startWalk(target);
    if (!walk)
        return std::nullopt;
    // With an endless slice only the end of the walk can stop advance(), so its result needs no
    // check.
    walk->advance(m_now, INFINITY);
    return walk->result();
}

// The target is taken by value because the coroutine can outlive the caller's argument. The reader
// itself must live until the task ends, since each slice reads m_now.
QCoro::Task<std::optional<ReplyAccessibilityContext>> ReplyAccessibilityContextReader::readContextInSlices(
    ReplyAccessibilityCaptureTarget target) const
{
    std::unique_ptr<ReplyAccessibilityWalk> walk = startWalk(target);
    if (!walk)
        co_return std::nullopt;
    while (!walk->advance(m_now, m_now() + kSliceSeconds)) {
        QTimer pause;
        pause.setSingleShot(true);
        // A zero timeout fires once the event loop has had its turn, so pending events run before
        // the next slice.
        pause.start(0);
        co_await pause;
    }
    co_return walk->result();
}

} // namespace talvenor
