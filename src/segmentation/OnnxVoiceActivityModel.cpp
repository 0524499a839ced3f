#include "segmentation/OnnxVoiceActivityModel.h"

#include "platform/SharedLibrary.h"

#include <onnxruntime_c_api.h>

#include <array>

namespace talvenor {

namespace {

// The runtime's library, loaded by each model for itself (the system loader shares one copy among
// the models alive at once) and unloaded with the last of them.
constexpr auto kLibraryName = "libonnxruntime.so.1";

// Releases one kind of runtime handle through the API of the library that made it.
template<typename T, void (*OrtApi::*Release)(T *)>
struct Releaser {
    const OrtApi *api = nullptr;

    void operator()(T *handle) const
    {
        if (handle)
            (api->*Release)(handle);
    }
};

using EnvPtr = std::unique_ptr<OrtEnv, Releaser<OrtEnv, &OrtApi::ReleaseEnv>>;
using SessionOptionsPtr = std::unique_ptr<OrtSessionOptions, Releaser<OrtSessionOptions, &OrtApi::ReleaseSessionOptions>>;
using SessionPtr = std::unique_ptr<OrtSession, Releaser<OrtSession, &OrtApi::ReleaseSession>>;
using MemoryInfoPtr = std::unique_ptr<OrtMemoryInfo, Releaser<OrtMemoryInfo, &OrtApi::ReleaseMemoryInfo>>;
using ValuePtr = std::unique_ptr<OrtValue, Releaser<OrtValue, &OrtApi::ReleaseValue>>;
using StatusPtr = std::unique_ptr<OrtStatus, Releaser<OrtStatus, &OrtApi::ReleaseStatus>>;
using ShapeInfoPtr =
    std::unique_ptr<OrtTensorTypeAndShapeInfo, Releaser<OrtTensorTypeAndShapeInfo, &OrtApi::ReleaseTensorTypeAndShapeInfo>>;

// The runtime's message of a failed call, none for success.
std::optional<InferenceError> failure(const OrtApi &api, OrtStatus *rawStatus)
{
    const StatusPtr status(rawStatus, {&api});
    if (!status)
        return std::nullopt;
    return InferenceError{QString::fromUtf8(api.GetErrorMessage(status.get()))};
}

std::variant<ValuePtr, InferenceError> tensor(const OrtApi &api, const OrtMemoryInfo *memory, void *data, std::size_t bytes,
                                              std::span<const std::int64_t> shape, ONNXTensorElementDataType type)
{
    OrtValue *value = nullptr;
    if (auto error = failure(api, api.CreateTensorWithDataAsOrtValue(memory, data, bytes, shape.data(), shape.size(), type, &value)))
        return *error;
    return ValuePtr(value, {&api});
}

// The floats of an output tensor; none when the model did not produce it.
std::variant<std::optional<std::vector<float>>, InferenceError> floatsOf(const OrtApi &api, OrtValue *rawValue)
{
    const ValuePtr value(rawValue, {&api});
    if (!value)
        return std::optional<std::vector<float>>{};
    OrtTensorTypeAndShapeInfo *rawInfo = nullptr;
    if (auto error = failure(api, api.GetTensorTypeAndShape(value.get(), &rawInfo)))
        return *error;
    const ShapeInfoPtr info(rawInfo, {&api});
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::size_t count = 0;
    if (auto error = failure(api, api.GetTensorElementType(info.get(), &type)))
        return *error;
    if (auto error = failure(api, api.GetTensorShapeElementCount(info.get(), &count)))
        return *error;
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        return InferenceError{QStringLiteral("output is not a float tensor")};
    float *data = nullptr;
    if (auto error = failure(api, api.GetTensorMutableData(value.get(), reinterpret_cast<void **>(&data))))
        return *error;
    return std::optional<std::vector<float>>(std::vector<float>(data, data + count));
}

} // namespace

// Members are released in reverse order: every runtime handle before the library that made it.
struct OnnxVoiceActivityModel::Handles {
    std::unique_ptr<SharedLibrary> library;
    const OrtApi *api = nullptr;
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
    auto opened = SharedLibrary::open(QString::fromLatin1(kLibraryName));
    if (auto *error = std::get_if<QString>(&opened))
        return InferenceError{*error};
    handles->library = std::get<std::unique_ptr<SharedLibrary>>(std::move(opened));
    using ApiBaseGetter = const OrtApiBase *(ORT_API_CALL *)();
    const auto getApiBase = reinterpret_cast<ApiBaseGetter>(handles->library->symbol("OrtGetApiBase"));
    const OrtApiBase *apiBase = getApiBase ? getApiBase() : nullptr;
    handles->api = apiBase ? apiBase->GetApi(ORT_API_VERSION) : nullptr;
    if (!handles->api)
        return InferenceError{QStringLiteral("%1 offers no API of version %2").arg(QLatin1String(kLibraryName)).arg(ORT_API_VERSION)};
    const OrtApi &api = *handles->api;

    OrtEnv *environment = nullptr;
    if (auto error = failure(api, api.CreateEnv(ORT_LOGGING_LEVEL_WARNING, "talvenor-vad", &environment)))
        return *error;
    handles->environment = EnvPtr(environment, {&api});

    OrtSessionOptions *options = nullptr;
    if (auto error = failure(api, api.CreateSessionOptions(&options)))
        return *error;
    handles->options = SessionOptionsPtr(options, {&api});
    // Sized for one small recurrent network rated 31 times a second on a 576-sample window: it
    // runs on the calling thread (no pool of the runtime's own), one node after another, and each
    // tensor, a few kilobytes, comes from the heap and goes back to it after the run. The
    // runtime's arena would keep its largest chunk for the model's life, and a memory pattern
    // plans buffers the heap gives as cheaply. The graph is run as stored: its optimisation
    // would cost a load three times as long and several megabytes more for as long as the model
    // lives, to spare a tenth of a millisecond per window; the ratings stay the same.
    if (auto error = failure(api, api.SetIntraOpNumThreads(options, 1)))
        return *error;
    if (auto error = failure(api, api.SetInterOpNumThreads(options, 1)))
        return *error;
    if (auto error = failure(api, api.SetSessionExecutionMode(options, ORT_SEQUENTIAL)))
        return *error;
    if (auto error = failure(api, api.SetSessionGraphOptimizationLevel(options, ORT_DISABLE_ALL)))
        return *error;
    if (auto error = failure(api, api.DisableCpuMemArena(options)))
        return *error;
    if (auto error = failure(api, api.DisableMemPattern(options)))
        return *error;
    if (auto error = failure(api, api.AddSessionConfigEntry(options, "session.intra_op.allow_spinning", "0")))
        return *error;
    if (auto error = failure(api, api.AddSessionConfigEntry(options, "session.inter_op.allow_spinning", "0")))
        return *error;

    OrtSession *session = nullptr;
    if (auto error = failure(api, api.CreateSession(environment, modelPath.toUtf8().constData(), options, &session)))
        return *error;
    handles->session = SessionPtr(session, {&api});

    OrtMemoryInfo *memory = nullptr;
    if (auto error = failure(api, api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory)))
        return *error;
    handles->memory = MemoryInfoPtr(memory, {&api});
    return std::unique_ptr<OnnxVoiceActivityModel>(new OnnxVoiceActivityModel(std::move(handles)));
}

std::variant<VoiceActivityModel::Outputs, InferenceError>
OnnxVoiceActivityModel::run(std::span<const float> input, std::span<const float> state, std::int64_t sampleRate)
{
    const OrtApi &api = *m_handles->api;
    // The runtime only reads input tensors; its C API takes their data without const.
    const std::array<std::int64_t, 2> inputShape{1, std::int64_t(input.size())};
    const std::array<std::int64_t, 3> stateShape{2, 1, std::int64_t(state.size() / 2)};
    auto inputTensor = tensor(api, m_handles->memory.get(), const_cast<float *>(input.data()), input.size_bytes(), inputShape,
                              ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    auto stateTensor = tensor(api, m_handles->memory.get(), const_cast<float *>(state.data()), state.size_bytes(), stateShape,
                              ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    auto rateTensor =
        tensor(api, m_handles->memory.get(), &sampleRate, sizeof sampleRate, {}, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
    for (const auto *created : {&inputTensor, &stateTensor, &rateTensor}) {
        if (const auto *error = std::get_if<InferenceError>(created))
            return *error;
    }

    static constexpr std::array<const char *, 3> kInputNames{"input", "state", "sr"};
    static constexpr std::array<const char *, 2> kOutputNames{"output", "stateN"};
    const std::array<const OrtValue *, 3> inputs{std::get<ValuePtr>(inputTensor).get(), std::get<ValuePtr>(stateTensor).get(),
                                                 std::get<ValuePtr>(rateTensor).get()};
    std::array<OrtValue *, 2> outputs{};
    if (auto error = failure(api, api.Run(m_handles->session.get(), nullptr, kInputNames.data(), inputs.data(), inputs.size(),
                                          kOutputNames.data(), kOutputNames.size(), outputs.data()))) {
        for (OrtValue *output : outputs)
            ValuePtr released(output, {&api});
        return *error;
    }

    auto probability = floatsOf(api, outputs[0]);
    auto nextState = floatsOf(api, outputs[1]);
    for (const auto *read : {&probability, &nextState}) {
        if (const auto *error = std::get_if<InferenceError>(read))
            return *error;
    }
    return Outputs{std::get<0>(std::move(probability)), std::get<0>(std::move(nextState))};
}

} // namespace talvenor
