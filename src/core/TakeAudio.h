#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace talvenor {

// The audio of one take, 16 kHz mono. Read-only once captured, so every copy of the take (the
// queue's, the capsule's, the processing's, a retry's) shares one buffer instead of copying it.
class TakeAudio {
public:
    TakeAudio() = default;
    // Implicit: a capture's samples become its take's audio.
    TakeAudio(std::vector<float> samples)
        : m_samples(std::make_shared<const std::vector<float>>(std::move(samples)))
    {
    }

    const std::vector<float> &samples() const
    {
        static const std::vector<float> none;
        return m_samples ? *m_samples : none;
    }
    std::size_t size() const { return samples().size(); }
    bool empty() const { return samples().empty(); }

    friend bool operator==(const TakeAudio &a, const TakeAudio &b) { return a.samples() == b.samples(); }

private:
    std::shared_ptr<const std::vector<float>> m_samples;
};

} // namespace talvenor
