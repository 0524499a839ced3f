// talvenor-voice-activity MODEL: the program's voice-activity helper. Loads the model, then rates
// the windows the program sends on standard input until it closes it, answering each on standard
// output (segmentation/VoiceActivityWire.h).
#include "platform/BackgroundThreadPriority.h"
#include "segmentation/OnnxVoiceActivityModel.h"
#include "segmentation/VoiceActivityWire.h"

#include <cstdio>
#include <type_traits>
#include <vector>

using namespace talvenor;
namespace wire = voiceActivityWire;

namespace {

template<typename T>
bool readValue(T &value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    return std::fread(&value, sizeof value, 1, stdin) == 1;
}

bool readFloats(std::vector<float> &floats, std::uint32_t count)
{
    floats.resize(count);
    return count == 0 || std::fread(floats.data(), sizeof(float), count, stdin) == count;
}

bool sendFailure(const QString &message)
{
    const QByteArray text = message.toUtf8().left(wire::kMostMessageBytes);
    const wire::Reply reply{wire::kFailed, std::uint32_t(text.size()), 0};
    return std::fwrite(&reply, sizeof reply, 1, stdout) == 1
           && std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout) == std::size_t(text.size())
           && std::fflush(stdout) == 0;
}

std::uint32_t countOf(const std::optional<std::vector<float>> &floats)
{
    return floats ? std::uint32_t(floats->size()) : wire::kAbsent;
}

bool sendOutputs(const VoiceActivityModel::Outputs &outputs)
{
    const wire::Reply reply{wire::kSucceeded, countOf(outputs.output), countOf(outputs.stateN)};
    if (std::fwrite(&reply, sizeof reply, 1, stdout) != 1)
        return false;
    for (const auto *floats : {&outputs.output, &outputs.stateN}) {
        // An empty vector's data() may be null, which fwrite must not be given even for no items.
        if (*floats && !(*floats)->empty()
            && std::fwrite((*floats)->data(), sizeof(float), (*floats)->size(), stdout) != (*floats)->size())
            return false;
    }
    return std::fflush(stdout) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: talvenor-voice-activity MODEL\n");
        return 2;
    }
    // The load is a fifth of a second of one core while a recording starts; on a busy machine
    // the start goes first. The ratings that follow are waited for and keep their priority.
    std::variant<std::unique_ptr<OnnxVoiceActivityModel>, InferenceError> loaded;
    runAtLowerPriority([&] { loaded = OnnxVoiceActivityModel::load(QString::fromLocal8Bit(argv[1])); });
    if (const auto *error = std::get_if<InferenceError>(&loaded)) {
        sendFailure(error->message);
        return 1;
    }
    OnnxVoiceActivityModel &model = *std::get<0>(loaded);
    // Loaded: a reply with no floats.
    if (!sendOutputs({std::vector<float>{}, std::vector<float>{}}))
        return 1;

    std::vector<float> input;
    std::vector<float> state;
    wire::RequestHeader request;
    while (readValue(request)) {
        if (request.inputCount > wire::kMostFloats || request.stateCount > wire::kMostFloats)
            return 1;
        if (!readFloats(input, request.inputCount) || !readFloats(state, request.stateCount))
            return 1;
        auto ran = model.run(input, state, request.sampleRate);
        const bool sent = std::holds_alternative<InferenceError>(ran) ? sendFailure(std::get<InferenceError>(ran).message)
                                                                      : sendOutputs(std::get<VoiceActivityModel::Outputs>(ran));
        if (!sent)
            return 1;
    }
    return 0;
}
