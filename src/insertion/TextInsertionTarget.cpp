/*
 * Stores the application facts known at creation and signals when a pending capture ends, whether
 * cancelled or settled.
 */
#include "insertion/TextInsertionTarget.h"

namespace talvenor {

TextInsertionTarget::TextInsertionTarget(Capture capture)
    : id(QUuid::createUuid())
    , processIdentifier(capture.processIdentifier)
    , appIcon(std::move(capture.appIcon))
    , applicationIdentity(std::move(capture.applicationIdentity))
    , sourceContext(std::move(capture.sourceContext))
    , captureFocusGeneration(capture.captureFocusGeneration)
{
}

TextInsertionTarget::~TextInsertionTarget() = default;

void TextInsertionTarget::cancel()
{
    // Set before the pending state ends, so directly connected captureSettled() slots already see
    // the target as cancelled.
    m_cancelled = true;
    setCapturePending(false);
}

void TextInsertionTarget::setCapturePending(bool isPending)
{
    // Cancelling after the capture has ended returns here, so captureSettled() does not fire
    // twice.
    if (m_isCapturePending == isPending)
        return;
    m_isCapturePending = isPending;
    if (!isPending)
        Q_EMIT captureSettled();
}

QString TextInsertionTarget::logId() const
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace talvenor
