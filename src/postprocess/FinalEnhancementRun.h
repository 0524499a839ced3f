#pragma once

#include "postprocess/FinalEnhancementResult.h"
#include "transports/RequestContext.h"

#include <QObject>

#include <memory>
#include <optional>

namespace talvenor {

// The one enhancement a gate starts: its cancellation and, once it has ended, its result.
// Shared by the gate, the running enhancement and every caller waiting for it. Main thread.
class FinalEnhancementRun : public QObject {
    Q_OBJECT
public:
    FinalEnhancementRun();

    const std::optional<FinalEnhancementResult> &result() const { return m_result; }
    const std::shared_ptr<CancellationFlag> &cancellation() const { return m_cancellation; }

    // Records the result and announces it; only the first call counts.
    void finish(FinalEnhancementResult result);

Q_SIGNALS:
    void finished();

private:
    std::optional<FinalEnhancementResult> m_result;
    std::shared_ptr<CancellationFlag> m_cancellation;
};

} // namespace talvenor
