/*
 * Gets the voice-activity model from the bundle and rates 512-sample windows with it as one
 * stream. create() loads a model through loadModel() and gives it to a new detector, while the
 * constructor takes one already loaded, so several detectors can share it. Each
 * speechProbability() call hands the model the stored context and state, and stores what the next
 * call needs once the outputs have passed their checks.
 */
#include "segmentation/SileroVoiceDetector.h"

#include "platform/Bundle.h"
#include "segmentation/HelperVoiceActivityModel.h"
#include "segmentation/OnnxVoiceActivityModel.h"

#include <algorithm>

namespace talvenor {

namespace {

AccelerationConfigurationError invalid(const char *detail)
{
    return {QString::fromUtf8(detail)};
}

} // namespace

SileroVoiceDetector::SileroVoiceDetector(std::shared_ptr<VoiceActivityModel> model)
    : m_model(std::move(model))
{
}

std::variant<std::shared_ptr<VoiceActivityModel>, VoiceDetectorError> SileroVoiceDetector::loadModel(const Bundle &bundle,
                                                                                               const QString &helperProgram)
{
    const QString modelPath = bundle.path(QStringLiteral("silero_vad"), QStringLiteral("onnx"), QStringLiteral("VAD"));
    if (modelPath.isEmpty())
        return invalid("缺少 VAD 模型");
    if (!helperProgram.isEmpty()) {
        auto started = HelperVoiceActivityModel::start(helperProgram, modelPath);
        if (auto *error = std::get_if<InferenceError>(&started))
            return *error;
        // Both branches return the base type, so a detector runs the same on the helper as in this
        // process.
        return std::shared_ptr<VoiceActivityModel>(std::get<0>(std::move(started)));
    }
    auto loaded = OnnxVoiceActivityModel::load(modelPath);
    if (auto *error = std::get_if<InferenceError>(&loaded))
        return *error;
    return std::shared_ptr<VoiceActivityModel>(std::get<0>(std::move(loaded)));
}

VoiceDetectorCreation SileroVoiceDetector::create(const Bundle &bundle)
{
    auto loaded = loadModel(bundle);
    if (auto *error = std::get_if<VoiceDetectorError>(&loaded))
        return *error;
    return std::make_unique<SileroVoiceDetector>(std::get<0>(std::move(loaded)));
}

std::variant<float, VoiceDetectorError> SileroVoiceDetector::speechProbability(std::span<const float> window)
{
    if (window.size() != std::size_t(kWindowSamples))
        return invalid("VAD 窗口长度不正确");

    // 64 samples of context, then the 512 of the window: 576 floats.
    std::array<float, kContextSamples + kWindowSamples> input;
    std::copy(m_context.begin(), m_context.end(), input.begin());
    std::copy(window.begin(), window.end(), input.begin() + kContextSamples);

    auto ran = m_model->run(input, m_state, kSampleRate);
    if (auto *error = std::get_if<InferenceError>(&ran))
        return *error;
    auto &outputs = std::get<VoiceActivityModel::Outputs>(ran);
    if (!outputs.output || !outputs.stateN)
        return invalid("VAD 输出不完整");
    // One probability and 2 * 1 * 128 = 256 state floats; the copy into m_state relies on this
    // check to stay within the array.
    if (outputs.output->size() != 1 || outputs.stateN->size() != m_state.size())
        return invalid("VAD 输出维度不正确");

    std::copy(outputs.stateN->begin(), outputs.stateN->end(), m_state.begin());
    // Samples 448 to 511 of this window lead the next one.
    std::copy(window.end() - kContextSamples, window.end(), m_context.begin());
    return outputs.output->front();
}

} // namespace talvenor
