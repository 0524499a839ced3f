#pragma once

#include <functional>

namespace talvenor {

struct QueuedRecordingSession;

// Turns one queued session into its text and delivers it. The queue runner hands it one session
// at a time and waits for `finished`. Main thread only.
class QueuedSessionProcessor {
public:
    virtual ~QueuedSessionProcessor() = default;

    // Calls `finished` exactly once, later, on the main thread, unless `cancel` came first.
    virtual void process(const QueuedRecordingSession &session, std::function<void()> finished) = 0;
    // Abandons the session in processing; its `finished` is then never called. Its segmentation
    // session stops at once; the processing lets it go once it has noticed the cancel.
    virtual void cancel() = 0;
};

} // namespace talvenor
