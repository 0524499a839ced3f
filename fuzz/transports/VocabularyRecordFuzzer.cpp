// Arbitrary bytes as the stored vocabulary record. Aborts when a record that decodes does not
// survive being written and read again unchanged.
#include "FuzzInput.h"

#include "transports/FunASRVocabularyRecord.h"

using namespace talvenor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto record = FunASRVocabularyRecord::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!record)
        return 0;
    const std::optional<QByteArray> written = record->encode();
    if (!written)
        return 0;
    const auto readAgain = FunASRVocabularyRecord::decode(*written);
    fuzzing::require(readAgain.has_value());
    const std::optional<QByteArray> writtenAgain = readAgain->encode();
    fuzzing::require(writtenAgain == written);
    return 0;
}
