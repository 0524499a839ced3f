// Arbitrary bytes as an answer of DashScope's native recognition, with the request's key chosen by
// the input: the transcript and "no words" decoders, and the error text the user would read.
// Aborts when the error text repeats the key or is longer than the message limit allows.
#include "FuzzInput.h"

#include "transports/DashScopeNativeRecognition.h"
#include "transports/DirectProviderRules.h"

using namespace talvenor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const fuzzing::KeyAndBody input = fuzzing::keyAndBody(data, size);
    const QByteArray body = input.body.toByteArray();
    for (const bool acceptsEmpty : {false, true}) {
        const auto text = dashScopeASRSupport::transcript(body, acceptsEmpty);
        if (const auto *transcript = std::get_if<QString>(&text))
            fuzzing::require(acceptsEmpty || !transcript->isEmpty());
    }
    (void)dashScopeASRSupport::noWordsMessage(body);
    const QString message = directProvider::errorMessage(directProvider::strictUtf8(body), {input.key});
    fuzzing::requireNoKey(message, input.key);
    return 0;
}
