/*
 * Holds an enhancement's outcome, storing it before the signal goes out so that woken waiters can
 * read it.
 */
#include "postprocess/FinalEnhancementRun.h"

namespace talvenor {

FinalEnhancementRun::FinalEnhancementRun()
    : m_cancellation(std::make_shared<CancellationFlag>())
{
}

void FinalEnhancementRun::finish(FinalEnhancementResult result)
{
    if (m_result)
        return;
    m_result = std::move(result);
    Q_EMIT finished();
}

} // namespace talvenor
