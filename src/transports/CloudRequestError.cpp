#include "transports/CloudRequestError.h"

namespace talvenor::cloudRequestError {

namespace {

template<typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

} // namespace

QString description(const CloudRequestError &error)
{
    return std::visit(
        Overloaded{
            [](const MultimodalServiceError &serviceError) { return serviceError.errorDescription(); },
            [](const VoiceCommandProcessingError &processingError) {
                return voiceCommandProcessing::errorDescription(processingError);
            },
            [](const NetworkRequestError &networkError) { return networkError.description; },
            [](const RequestCancelled &) { return QStringLiteral("cancelled"); },
        },
        error);
}

} // namespace talvenor::cloudRequestError
