#include "segmentation/OnnxVoiceActivityModel.h"

#include <onnxruntime_c_api.h>

#include <array>

namespace talvenor {

namespace {

const OrtApi &ort()
{
    static const OrtApi *api = OrtGetApiBase()->GetApi(ORT_API_VERSION);
    return *api;
}

template<typename T, void (*Release)(T *)>
struct Releaser {
    void operator()(T *handle) const
    {
        if (handle)
            Release(handle);
    }
};

void releaseEnv(OrtEnv *h) { ort().ReleaseEnv(h); }
void releaseSessionOptions(OrtSessionOptions *h) { ort().ReleaseSessionOptions(h); }
void releaseSession(OrtSession *h) { ort().ReleaseSession(h); }
void releaseMemoryInfo(OrtMemoryInfo *h) { ort().ReleaseMemoryInfo(h); }
void releaseValue(OrtValue *h) { ort().ReleaseValue(h); }
void releaseStatus(OrtStatus *h) { ort().ReleaseStatus(h); }
void releaseShapeInfo(OrtTensorTypeAndShapeInfo *h) { ort().ReleaseTensorTypeAndShapeInfo(h); }

using EnvPtr = std::unique_ptr<OrtEnv, Releaser<OrtEnv, releaseEnv>>;
using SessionOptionsPtr = std::unique_ptr<OrtSessionOptions, Releaser<OrtSessionOptions, releaseSessionOptions>>;
using SessionPtr = std::unique_ptr<OrtSession, Releaser<OrtSession, releaseSession>>;
using MemoryInfoPtr = std::unique_ptr<OrtMemoryInfo, Releaser<OrtMemoryInfo, releaseMemoryInfo>>;
using ValuePtr = std::unique_ptr<OrtValue, Releaser<OrtValue, releaseValue>>;
using StatusPtr = std::unique_ptr<OrtStatus, Releaser<OrtStatus, releaseStatus>>;
using ShapeInfoPtr = std::unique_ptr<OrtTensorTypeAndShapeInfo, Releaser<OrtTensorTypeAndShapeInfo, releaseShapeInfo>>;

// The runtime's message of a failed call, none for success.
std::optional<InferenceError> failure(OrtStatus *rawStatus)
{
    const StatusPtr status(rawStatus);
    if (!status)
        return std::nullopt;
    return InferenceError{QString::fromUtf8(ort().GetErrorMessage(status.get()))};
}

std::variant<ValuePtr, InferenceError> tensor(const OrtMemoryInfo *memory, void *data, std::size_t bytes,
                                              std::span<const std::int64_t> shape, ONNXTensorElementDataType type)
{
    OrtValue *value = nullptr;
    if (auto error = failure(ort().CreateTensorWithDataAsOrtValue(memory, data, bytes, shape.data(), shape.size(), type, &value)))
        return *error;
    return ValuePtr(value);
}

// The floats of an output tensor; none when the model did not produce it.
std::variant<std::optional<std::vector<float>>, InferenceError> floatsOf(OrtValue *rawValue)
{
    const ValuePtr value(rawValue);
    if (!value)
        return std::optional<std::vector<float>>{};
    OrtTensorTypeAndShapeInfo *rawInfo = nullptr;
    if (auto error = failure(ort().GetTensorTypeAndShape(value.get(), &rawInfo)))
        return *error;
    const ShapeInfoPtr info(rawInfo);
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::size_t count = 0;
    if (auto error = failure(ort().GetTensorElementType(info.get(), &type)))
        return *error;
    if (auto error = failure(ort().GetTensorShapeElementCount(info.get(), &count)))
        return *error;
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        return InferenceError{QStringLiteral("output is not a float tensor")};
    float *data = nullptr;
    if (auto error = failure(ort().GetTensorMutableData(value.get(), reinterpret_cast<void **>(&data))))
        return *error;
    return std::optional<std::vector<float>>(std::vector<float>(data, data + count));
}

} // namespace

struct OnnxVoiceActivityModel::Handles {
    EnvPtr environment;
    SessionOptionsPtr options;
    SessionPtr session;
    MemoryInfoPtr memory;
};

OnnxVoiceActivityModel::OnnxVoiceActivityModel(std::unique_ptr<Handles> handles)
    : m_handles(std::move(handles))
{
}

OnnxVoiceActivityModel::~OnnxVoiceActivityModel() = default;

std::variant<std::unique_ptr<OnnxVoiceActivityModel>, InferenceError> OnnxVoiceActivityModel::load(const QString &modelPath)
{
    auto handles = std::make_unique<Handles>();
    OrtEnv *environment = nullptr;
    if (auto error = failure(ort().CreateEnv(ORT_LOGGING_LEVEL_WARNING, "talvenor-vad", &environment)))
        return *error;
    handles->environment.reset(environment);

    OrtSessionOptions *options = nullptr;
    if (auto error = failure(ort().CreateSessionOptions(&options)))
        return *error;
    handles->options.reset(options);
    // Sized for one small recurrent network rated 31 times a second on a 576-sample window: it
    // runs on the calling thread (no pool of the runtime's own), and each tensor, a few
    // kilobytes, comes from the heap and goes back to it after the run. The runtime's arena
    // would keep its largest chunk for the program's life, and a memory pattern plans buffers
    // the heap gives as cheaply.
    if (auto error = failure(ort().SetIntraOpNumThreads(options, 1)))
        return *error;
    if (auto error = failure(ort().SetInterOpNumThreads(options, 1)))
        return *error;
    if (auto error = failure(ort().DisableCpuMemArena(options)))
        return *error;
    if (auto error = failure(ort().DisableMemPattern(options)))
        return *error;
    if (auto error = failure(ort().AddSessionConfigEntry(options, "session.intra_op.allow_spinning", "0")))
        return *error;
    if (auto error = failure(ort().AddSessionConfigEntry(options, "session.inter_op.allow_spinning", "0")))
        return *error;

    OrtSession *session = nullptr;
    if (auto error = failure(ort().CreateSession(environment, modelPath.toUtf8().constData(), options, &session)))
        return *error;
    handles->session.reset(session);

    OrtMemoryInfo *memory = nullptr;
    if (auto error = failure(ort().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory)))
        return *error;
    handles->memory.reset(memory);
    return std::unique_ptr<OnnxVoiceActivityModel>(new OnnxVoiceActivityModel(std::move(handles)));
}

std::variant<VoiceActivityModel::Outputs, InferenceError>
OnnxVoiceActivityModel::run(std::span<const float> input, std::span<const float> state, std::int64_t sampleRate)
{
    // The runtime only reads input tensors; its C API takes their data without const.
    const std::array<std::int64_t, 2> inputShape{1, std::int64_t(input.size())};
    const std::array<std::int64_t, 3> stateShape{2, 1, std::int64_t(state.size() / 2)};
    auto inputTensor = tensor(m_handles->memory.get(), const_cast<float *>(input.data()), input.size_bytes(), inputShape,
                              ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    auto stateTensor = tensor(m_handles->memory.get(), const_cast<float *>(state.data()), state.size_bytes(), stateShape,
                              ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    auto rateTensor = tensor(m_handles->memory.get(), &sampleRate, sizeof sampleRate, {}, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
    for (const auto *created : {&inputTensor, &stateTensor, &rateTensor}) {
        if (const auto *error = std::get_if<InferenceError>(created))
            return *error;
    }

    static constexpr std::array<const char *, 3> kInputNames{"input", "state", "sr"};
    static constexpr std::array<const char *, 2> kOutputNames{"output", "stateN"};
    const std::array<const OrtValue *, 3> inputs{std::get<ValuePtr>(inputTensor).get(), std::get<ValuePtr>(stateTensor).get(),
                                                 std::get<ValuePtr>(rateTensor).get()};
    std::array<OrtValue *, 2> outputs{};
    if (auto error = failure(ort().Run(m_handles->session.get(), nullptr, kInputNames.data(), inputs.data(), inputs.size(),
                                       kOutputNames.data(), kOutputNames.size(), outputs.data()))) {
        for (OrtValue *output : outputs)
            ValuePtr released(output);
        return *error;
    }

    auto probability = floatsOf(outputs[0]);
    auto nextState = floatsOf(outputs[1]);
    for (const auto *read : {&probability, &nextState}) {
        if (const auto *error = std::get_if<InferenceError>(read))
            return *error;
    }
    return Outputs{std::get<0>(std::move(probability)), std::get<0>(std::move(nextState))};
}

} // namespace talvenor
