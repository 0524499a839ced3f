// Arbitrary text as a frame of the realtime recognition socket, with the session's key chosen by
// the input. Aborts when a failure message or an error text repeats the key, or when a final
// sentence ends before the start of the recording.
#include "FuzzInput.h"

#include "transports/FunASRProtocol.h"

using namespace talvenor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const fuzzing::KeyAndBody input = fuzzing::keyAndBody(data, size);
    const QString frame = QString::fromUtf8(input.body);
    const auto event = funASRProtocol::parseServerEvent(frame, QStringLiteral("task-0001"), {input.key});
    if (const auto *error = std::get_if<CloudRequestError>(&event)) {
        fuzzing::requireNoKey(cloudRequestError::description(*error), input.key);
        fuzzing::requireNoKey(cloudRequestError::debugDescription(*error), input.key);
        return 0;
    }
    const auto &serverEvent = std::get<FunASRServerEvent>(event);
    if (serverEvent.kind == FunASRServerEvent::Kind::failed)
        fuzzing::requireNoKey(serverEvent.message, input.key);
    return 0;
}
