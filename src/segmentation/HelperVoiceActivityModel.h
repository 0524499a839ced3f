#pragma once

#include "segmentation/VoiceActivityModel.h"

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>

namespace talvenor {

class HelperProcess;

struct HelperVoiceActivityTimeouts {
    // A load is a fifth of a second, many times that on a machine busy with other work.
    std::chrono::milliseconds load{30000};
    // A rating is a fraction of a millisecond; one that takes this long will not come.
    std::chrono::milliseconds run{5000};
};

// The voice-activity network run by the program's helper (talvenor-voice-activity), a process
// of its own started with the model and ended with it. The runtime allocates some 15 MB while it
// loads a model and frees them when it unloads; inside the program, what a take allocated
// meanwhile (its log lines, its history row, its requests) settles between those blocks and
// keeps their pages, a little more after every take. In a helper all of it goes back when the
// helper ends.
//
// run() may be called from several threads: the calls take turns on the one connection. A helper
// that ends, sends what the wire format does not allow or does not answer in time fails that
// call and every later one; the next model starts a new helper.
class HelperVoiceActivityModel final : public VoiceActivityModel {
public:
    using Timeouts = HelperVoiceActivityTimeouts;

    ~HelperVoiceActivityModel() override;

    // Starts `helperProgram` on the model file and waits until it has loaded it; the helper's or
    // the runtime's message when it cannot.
    static std::variant<std::unique_ptr<HelperVoiceActivityModel>, InferenceError>
    start(const QString &helperProgram, const QString &modelPath, Timeouts timeouts = {});

    std::variant<Outputs, InferenceError> run(std::span<const float> input, std::span<const float> state,
                                              std::int64_t sampleRate) override;

private:
    HelperVoiceActivityModel(std::unique_ptr<HelperProcess> helper, std::chrono::milliseconds runTimeout);

    const std::chrono::milliseconds m_runTimeout;
    std::mutex m_mutex;
    std::unique_ptr<HelperProcess> m_helper; // guarded by m_mutex; null once it failed
};

} // namespace talvenor
