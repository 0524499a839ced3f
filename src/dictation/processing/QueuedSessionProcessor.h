#pragma once

#include <functional>
#include <memory>

namespace talvenor {

class DictationRun;

// Turns one queued session into its text and delivers it, reporting through the session's run.
// The queue runner hands it one run at a time and waits for `finished`. Main thread only.
class QueuedSessionProcessor {
public:
    virtual ~QueuedSessionProcessor() = default;

    // Calls `finished` exactly once, later, on the main thread, unless `cancel` came first. The
    // run finishes in every case, a cancelled one once the processing has noticed the cancel.
    virtual void process(std::shared_ptr<DictationRun> run, std::function<void()> finished) = 0;
    // Abandons the session in processing; its `finished` is then never called. Its segmentation
    // session stops at once; the processing lets it go once it has noticed the cancel.
    virtual void cancel() = 0;
};

} // namespace talvenor
