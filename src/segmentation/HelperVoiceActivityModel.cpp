/*
 * Runs the voice-activity network in a child process over a byte stream. start() launches the
 * helper and waits for its load reply; each run() then writes one request and reads a reply
 * header, followed by the floats or an error message it announces. Nothing in the stream marks
 * where a reply begins, so once one can't be read to its end the helper is dropped, and a mutex
 * keeps each exchange whole.
 */
#include "segmentation/HelperVoiceActivityModel.h"

#include "platform/HelperProcess.h"
#include "segmentation/VoiceActivityWire.h"

#include <cstring>
#include <optional>
#include <type_traits>

namespace talvenor {

namespace wire = voiceActivityWire;

namespace {

const QString kNoAnswer = QStringLiteral("the voice-activity helper stopped answering");

template<typename T>
bool readValue(HelperProcess &helper, T &value, std::chrono::milliseconds timeout)
{
    // The bytes go straight into the object, so the helper must use the same layout and byte
    // order.
    static_assert(std::is_trivially_copyable_v<T>);
    return helper.read(std::span(reinterpret_cast<char *>(&value), sizeof value), timeout);
}

std::optional<std::vector<float>> readFloats(HelperProcess &helper, std::uint32_t count, std::chrono::milliseconds timeout)
{
    // The caller has to pass the count through validCount() first, since it sizes this allocation.
    // Zero gives an empty vector, not a missing one.
    std::vector<float> floats(count);
    if (!helper.read(std::span(reinterpret_cast<char *>(floats.data()), floats.size() * sizeof(float)), timeout))
        return std::nullopt;
    return floats;
}

// The message of a failed reply; none when it did not arrive whole.
std::optional<QString> readMessage(HelperProcess &helper, std::uint32_t bytes, std::chrono::milliseconds timeout)
{
    // Refused before the buffer is allocated, because the length comes from the other process.
    if (bytes > wire::kMostMessageBytes)
        return std::nullopt;
    QByteArray message(qsizetype(bytes), Qt::Uninitialized);
    if (!helper.read(std::span(message.data(), std::size_t(message.size())), timeout))
        return std::nullopt;
    return QString::fromUtf8(message);
}

bool validCount(std::uint32_t count)
{
    // kAbsent marks an output that was not produced; it is not a length.
    return count == wire::kAbsent || count <= wire::kMostFloats;
}

} // namespace

HelperVoiceActivityModel::HelperVoiceActivityModel(std::unique_ptr<HelperProcess> helper, std::chrono::milliseconds runTimeout)
    : m_runTimeout(runTimeout)
    , m_helper(std::move(helper))
{
}

HelperVoiceActivityModel::~HelperVoiceActivityModel() = default;

std::variant<std::unique_ptr<HelperVoiceActivityModel>, InferenceError>
HelperVoiceActivityModel::start(const QString &helperProgram, const QString &modelPath, Timeouts timeouts)
{
    auto started = HelperProcess::start(helperProgram, {modelPath});
    if (auto *error = std::get_if<QString>(&started))
        return InferenceError{*error};
    std::unique_ptr<HelperProcess> helper = std::get<std::unique_ptr<HelperProcess>>(std::move(started));
    wire::Reply loaded;
    if (!readValue(*helper, loaded, timeouts.load))
        return InferenceError{kNoAnswer};
    if (loaded.status == wire::kFailed)
        return InferenceError{readMessage(*helper, loaded.first, timeouts.load).value_or(kNoAnswer)};
    // A successful load announces no floats, so any other count means the two sides disagree on
    // the format.
    if (loaded.status != wire::kSucceeded || loaded.first != 0 || loaded.second != 0)
        return InferenceError{kNoAnswer};
    return std::unique_ptr<HelperVoiceActivityModel>(new HelperVoiceActivityModel(std::move(helper), timeouts.run));
}

std::variant<VoiceActivityModel::Outputs, InferenceError>
HelperVoiceActivityModel::run(std::span<const float> input, std::span<const float> state, std::int64_t sampleRate)
{
    // Checked before anything is sent, so this error leaves the helper usable.
    if (input.size() > wire::kMostFloats || state.size() > wire::kMostFloats)
        return InferenceError{QStringLiteral("the window is too long for the voice-activity helper")};
    std::lock_guard lock(m_mutex);
    if (!m_helper)
        return InferenceError{kNoAnswer};
    // One message, so the helper reads it in one go.
    const wire::RequestHeader header{std::uint32_t(input.size()), std::uint32_t(state.size()), sampleRate};
    // With a 576-float window the input takes 2304 bytes, and the state starts that far after the
    // header.
    std::vector<char> request(sizeof header + input.size_bytes() + state.size_bytes());
    std::memcpy(request.data(), &header, sizeof header);
    std::memcpy(request.data() + sizeof header, input.data(), input.size_bytes());
    std::memcpy(request.data() + sizeof header + input.size_bytes(), state.data(), state.size_bytes());

    const auto fail = [this](QString message) {
        // A late answer would otherwise be read as the reply to the next call. Later calls stop at
        // the null check above.
        m_helper.reset();
        return InferenceError{std::move(message)};
    };
    wire::Reply reply;
    if (!m_helper->write(request) || !readValue(*m_helper, reply, m_runTimeout))
        return fail(kNoAnswer);
    if (reply.status == wire::kFailed) {
        // A message read whole ends the reply, so the helper is kept and the next call can
        // succeed.
        if (std::optional<QString> message = readMessage(*m_helper, reply.first, m_runTimeout))
            return InferenceError{*message};
        return fail(kNoAnswer);
    }
    if (reply.status != wire::kSucceeded || !validCount(reply.first) || !validCount(reply.second))
        return fail(kNoAnswer);
    Outputs outputs;
    // The order matters: the output's floats come before the next state's in the stream.
    for (const auto &[count, output] : {std::pair{reply.first, &outputs.output}, std::pair{reply.second, &outputs.stateN}}) {
        if (count == wire::kAbsent)
            continue;
        *output = readFloats(*m_helper, count, m_runTimeout);
        if (!*output)
            return fail(kNoAnswer);
    }
    return outputs;
}

} // namespace talvenor
