// Arbitrary bytes as the stored provider configuration. Aborts when a configuration that decodes
// is not read back unchanged from what it writes, or when what it writes does not decode.
#include "FuzzInput.h"

#include "providers/MultimodalConfigCoding.h"

using namespace talvenor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto config = MultimodalConfigCoding::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!config)
        return 0;
    const std::optional<QByteArray> written = MultimodalConfigCoding::encode(*config);
    if (!written)
        return 0;
    const auto readAgain = MultimodalConfigCoding::decode(*written);
    fuzzing::require(readAgain == config);
    fuzzing::require(MultimodalConfigCoding::encode(*readAgain) == written);
    return 0;
}
