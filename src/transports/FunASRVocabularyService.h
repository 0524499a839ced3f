#pragma once

#include "transports/CloudRequestError.h"
#include "transports/DashScopeEndpoint.h"

#include <QStringList>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace talvenor {

class Clock;

// DashScope's vocabulary customisation: create or update the custom vocabulary of a key and ask
// whether the service has deployed it. Error bodies are never read. Main thread.
class FunASRVocabularyService {
public:
    static constexpr auto kModel = "speech-biasing";
    static constexpr auto kTargetModel = "fun-asr-realtime-2026-02-28";
    static constexpr auto kPrefix = "talvenor";
    static constexpr int kTermWeight = 4;
    static constexpr std::chrono::seconds kTimeout{60};

    FunASRVocabularyService(QNetworkAccessManager &network, Clock &clock, DashScopeEndpoint endpoint);

    // The reply object of a POST {"model", "input": input}; a status outside 2xx or a reply that
    // is not an object fails with taskFailed("热词同步请求失败"), a reply that is not JSON with the
    // reader's error, no answer with the network's error.
    QCoro::Task<std::variant<nlohmann::json, CloudRequestError>> postCustomization(nlohmann::json input,
                                                                                  QString apiKey);
    // Creates a vocabulary (no id) or replaces the terms of `existingId`; gives the id.
    QCoro::Task<std::variant<QString, CloudRequestError>> createOrUpdateVocabulary(QStringList terms,
                                                                                  std::optional<QString> existingId,
                                                                                  QString apiKey);
    // Whether the service reports the vocabulary ready ("OK").
    QCoro::Task<std::variant<bool, CloudRequestError>> queryVocabularyReady(QString id, QString apiKey);

private:
    QNetworkAccessManager &m_network;
    Clock &m_clock;
    const DashScopeEndpoint m_endpoint;
};

} // namespace talvenor
