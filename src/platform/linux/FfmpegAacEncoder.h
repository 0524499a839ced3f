#pragma once

#include "platform/AacEncoder.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace talvenor {

// FFmpeg's native AAC encoder into the "ipod" (M4A) muxer. Every call builds and frees its own
// codec and format contexts, so calls share nothing but the libraries: libavcodec and
// libavformat bring some seventy libraries of every codec FFmpeg was built with (some 15 MB
// resident), so they are loaded when a file is first asked for (or prepared) and unloaded at
// releaseUnused(), once the last call using them has returned. A few of those libraries cannot
// be unloaded and stay (x265, p11-kit, openmpt); pixman, which leaves its own tables behind at
// every unload, is kept loaded once the first load brought it in. What each load and unload
// still leaves is a few kilobytes of the system loader's bookkeeping: far less than keeping them
// all loaded between takes.
class FfmpegAacEncoder final : public AacEncoder {
public:
    FfmpegAacEncoder();
    ~FfmpegAacEncoder() override;

    void prepare() const override;
    void releaseUnused() const override;
    std::optional<AacEncoderError> writeM4aFile(const QString &filePath, std::span<const float> samples,
                                                const AacEncoderSettings &settings) const override;

private:
    struct Loader;
    std::shared_ptr<Loader> m_loader;
    // The load prepare() started last, joined before the encoder goes: a load (and with it the
    // libraries' own start-up and clean-up code) left running while the program ends would run
    // beside the process's exit handlers.
    mutable std::mutex m_preparationMutex;
    mutable std::jthread m_preparation; // guarded by m_preparationMutex
    mutable std::atomic<bool> m_isPreparing = false;
};

} // namespace talvenor
