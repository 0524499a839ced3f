// Arbitrary bytes as a provider's answer: cut into lines from pieces whose size the input
// chooses, every "data: " payload through the streamed-answer decoders, and the whole input
// through the one-shot answer, error body and allowance decoders. Aborts when the lines cut from
// pieces differ from those of the whole input, or from a plain reference cutter, or when an error
// text keeps the key the request carried (the key and the error body are cut from the input
// again, so a body may echo the key).
#include "FuzzInput.h"
#include "providers/ManagedBackendErrorBody.h"
#include "providers/ManagedEntitlement.h"
#include "transports/DirectProviderRules.h"
#include "transports/GeminiRequests.h"
#include "transports/LineSplitter.h"
#include "transports/ManagedErrorMapping.h"
#include "transports/OpenAICompatibleRequests.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>

using namespace talvenor;

namespace {

// A small cap so that overlong lines are common.
constexpr qsizetype kMaximumLineBytes = 48;

struct Lines {
    QList<QByteArray> lines;
    bool isOverlong = false;
};

Lines drain(LineSplitter &splitter, bool atEnd, Lines lines)
{
    while (auto line = splitter.takeLine(atEnd))
        lines.lines.append(*line);
    lines.isOverlong = splitter.isOverlong();
    return lines;
}

Lines inPieces(QByteArrayView input, qsizetype pieceBytes)
{
    LineSplitter splitter(kMaximumLineBytes);
    Lines lines;
    for (qsizetype offset = 0; offset < input.size() && !lines.isOverlong; offset += pieceBytes) {
        splitter.append(input.sliced(offset, std::min(pieceBytes, input.size() - offset)));
        lines = drain(splitter, false, std::move(lines));
    }
    return lines.isOverlong ? lines : drain(splitter, true, std::move(lines));
}

// Lines end at "\r\n", "\r" or "\n"; what follows the last end is the last line.
Lines reference(QByteArrayView input)
{
    Lines lines;
    QByteArray current;
    const auto finish = [&] {
        if (current.size() > kMaximumLineBytes)
            lines.isOverlong = true;
        else
            lines.lines.append(current);
        current.clear();
    };
    for (qsizetype i = 0; i < input.size() && !lines.isOverlong; ++i) {
        const char c = input.at(i);
        if (c == '\r' || c == '\n') {
            finish();
            if (c == '\r' && i + 1 < input.size() && input.at(i + 1) == '\n')
                ++i;
        } else {
            current.append(c);
            if (current.size() > kMaximumLineBytes)
                lines.isOverlong = true;
        }
    }
    if (!lines.isOverlong && !current.isEmpty())
        finish();
    return lines;
}

void decodeObject(const nlohmann::json &object)
{
    if (!object.is_object())
        return;
    (void)GeminiRequests::candidateTexts(object, true);
    (void)GeminiRequests::candidateTexts(object, false);
    (void)OpenAICompatibleRequests::deltaContent(object);
    (void)OpenAICompatibleRequests::messageContent(object);
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const qsizetype pieceBytes = data[0] % 16 + 1;
    const int statusCode = 200 + (data[1] % 5) * 100 + data[1] / 5 % 30;
    const QByteArrayView input(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    const Lines whole = inPieces(input, input.size() + 1);
    const Lines pieces = inPieces(input, pieceBytes);
    const Lines expected = reference(input);
    check(pieces.lines == whole.lines && pieces.isOverlong == whole.isOverlong);
    check(whole.lines == expected.lines && whole.isOverlong == expected.isOverlong);

    for (const QByteArray &line : pieces.lines) {
        check(line.size() <= kMaximumLineBytes && !line.contains('\r') && !line.contains('\n'));
        if (!line.startsWith("data: "))
            continue;
        const QByteArray payload = line.mid(6);
        decodeObject(nlohmann::json::parse(payload.constBegin(), payload.constEnd(), nullptr, false));
    }

    const QByteArray body = input.toByteArray();
    decodeObject(nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false));
    (void)ManagedEntitlement::decode(body);
    const QString text = directProvider::strictUtf8(body);
    (void)directProvider::isReasoningOptionRejection(statusCode, text);
    check(managedErrorMapping::cutToCharacters(text, 300).size() <= text.size());

    const auto [key, errorBodyView] = fuzzing::keyAndBody(data + 2, size - 2);
    const QByteArray errorBody = errorBodyView.toByteArray();
    if (const auto backendError = managedBackendErrorBody::parse(statusCode, errorBody, {key}))
        fuzzing::requireNoKey(backendError->errorDescription(), key);
    const ManagedRequestError mapped = managedErrorMapping::mapManagedError(statusCode, errorBody, {key});
    if (const auto *serviceError = std::get_if<MultimodalServiceError>(&mapped))
        fuzzing::requireNoKey(serviceError->message, key);
    fuzzing::requireNoKey(directProvider::errorMessage(directProvider::strictUtf8(errorBody), {key}), key);
    return 0;
}
