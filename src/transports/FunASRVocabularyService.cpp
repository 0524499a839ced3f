/*
 * Sends vocabulary requests to one DashScope address as coroutines and turns each reply into a
 * value or a CloudRequestError. createOrUpdateVocabulary() and queryVocabularyReady() build an
 * "input" object, postCustomization() wraps, sends and parses it, and outputOf() unwraps the reply
 * for them. A failed request passes through outputOf() unchanged, so both need one check for it.
 * No state is kept between calls: the caller holds the id from a create and passes it to later
 * updates and queries.
 */
#include "transports/FunASRVocabularyService.h"

#include "net/HttpExchange.h"
#include "net/SecretRedaction.h"

namespace talvenor {

namespace {

using nlohmann::json;

CloudRequestError requestFailed()
{
    return FunASRRealtimeError::taskFailed(QStringLiteral("热词同步请求失败"));
}

// The reply's "output" object, or the request's failure, or invalidEvent when there is none.
std::variant<json, CloudRequestError> outputOf(std::variant<json, CloudRequestError> posted)
{
    if (auto *error = std::get_if<CloudRequestError>(&posted))
        return std::move(*error);
    json &reply = std::get<json>(posted);
    const auto output = reply.find("output");
    if (output == reply.end() || !output->is_object())
        return cloudRequestError::invalidRealtimeEvent();
    return std::move(*output);
}

} // namespace

FunASRVocabularyService::FunASRVocabularyService(QNetworkAccessManager &network, Clock &clock,
                                                 DashScopeEndpoint endpoint)
    : m_network(network)
    , m_clock(clock)
    , m_endpoint(std::move(endpoint))
{
}

// Arguments come by value because the coroutine may outlive the caller's own variables; the copies
// live in its frame across the wait.
QCoro::Task<std::variant<json, CloudRequestError>> FunASRVocabularyService::postCustomization(json input,
                                                                                            QString apiKey)
{
    HttpExchangeRequest exchange;
    // dump() throws on text that is not valid UTF-8; catching it here gives the caller an error
    // value like any other failure.
    try {
        json body = json::object();
        body["model"] = kModel;
        body["input"] = std::move(input);
        exchange.body = QByteArray::fromStdString(body.dump());
    } catch (const json::exception &error) {
        co_return CloudRequestError(JsonCodingError{QString::fromUtf8(error.what())});
    }
    exchange.request = QNetworkRequest(m_endpoint.customizationUrl());
    // Redirects are followed, but not from https to http, which would send the Authorization
    // header unencrypted.
    exchange.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    exchange.request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    exchange.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    exchange.method = "POST";
    exchange.timeout = kTimeout;
    exchange.secrets = {apiKey};

    HttpExchangeResult result = co_await sendHttpRequest(m_network, m_clock, std::move(exchange));
    if (result.error)
        co_return CloudRequestError(std::move(*result.error));
    if (!result.response || !result.response->isSuccess())
        co_return requestFailed();
    const QByteArray &body = result.response->body;
    json reply;
    try {
        reply = json::parse(body.constBegin(), body.constEnd());
    } catch (const json::exception &error) {
        // The parser quotes what it last read, which may be the key a reply repeats.
        co_return CloudRequestError(JsonCodingError{secretRedaction::redact(QString::fromUtf8(error.what()), {apiKey})});
    }
    // Valid JSON such as [] or 42 parses but ends here, with the same failure as a 404.
    if (!reply.is_object())
        co_return requestFailed();
    co_return reply;
}

QCoro::Task<std::variant<QString, CloudRequestError>>
FunASRVocabularyService::createOrUpdateVocabulary(QStringList terms, std::optional<QString> existingId, QString apiKey)
{
    json vocabulary = json::array();
    // The term "Qt" becomes {"text": "Qt", "weight": 4}; every term gets the same weight.
    for (const QString &term : terms)
        vocabulary.push_back({{"text", term.toStdString()}, {"weight", kTermWeight}});
    json input = {{"vocabulary", std::move(vocabulary)}};
    // The id alone decides the action; target model and prefix go out only with a create.
    if (existingId) {
        input["action"] = "update_vocabulary";
        input["vocabulary_id"] = existingId->toStdString();
    } else {
        input["action"] = "create_vocabulary";
        input["target_model"] = kTargetModel;
        input["prefix"] = kPrefix;
    }
    auto posted = co_await postCustomization(std::move(input), std::move(apiKey));
    auto output = outputOf(std::move(posted));
    if (auto *error = std::get_if<CloudRequestError>(&output))
        co_return std::move(*error);
    // An update still needs an "output" object in the reply, but the id is the caller's own, so
    // {"output": {}} is enough.
    if (existingId)
        co_return *existingId;
    const json &object = std::get<json>(output);
    const auto id = object.find("vocabulary_id");
    // An empty id is refused like a missing one: the store would save it and send it with later
    // updates and queries.
    if (id == object.end() || !id->is_string() || id->get<std::string>().empty())
        co_return cloudRequestError::invalidRealtimeEvent();
    co_return QString::fromStdString(id->get<std::string>());
}

QCoro::Task<std::variant<bool, CloudRequestError>> FunASRVocabularyService::queryVocabularyReady(QString id,
                                                                                               QString apiKey)
{
    json input = json::object();
    input["action"] = "query_vocabulary";
    input["vocabulary_id"] = id.toStdString();
    auto posted = co_await postCustomization(std::move(input), std::move(apiKey));
    auto output = outputOf(std::move(posted));
    if (auto *error = std::get_if<CloudRequestError>(&output))
        co_return std::move(*error);
    const json &object = std::get<json>(output);
    const auto status = object.find("status");
    if (status == object.end() || !status->is_string())
        co_return cloudRequestError::invalidRealtimeEvent();
    // Any other string, even "ok", means not ready yet and is no error; a missing or non-string
    // status has already failed above.
    co_return bool(status->get<std::string>() == "OK");
}

} // namespace talvenor
