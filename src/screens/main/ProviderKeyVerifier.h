#pragma once

#include "providers/MultimodalConfig.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace talvenor {

class MultimodalService;

// One small real request per role that tells whether the role's provider accepts its key: the
// speech role has DashScope recognise the bundled clip, the language role asks for a short
// answer, the vision role drafts a reply to a small white picture the way a reply from a window
// is drafted. Any answer (any accepted draft) counts as success; its text is not looked at.
class ProviderKeyVerifier {
public:
    static constexpr auto kLanguageMessage = "ping";
    static constexpr auto kLanguageSystemPrompt = "Return exactly: pong";
    static constexpr auto kManagedOperation = "postprocess";
    static constexpr auto kVisionInstruction = "Return only: pong";
    // The conversation's application the vision check names: this program itself.
    static constexpr auto kVisionAppName = "Talvenor";

    struct Outcome {
        bool isSuccess = false;
        // One sentence for the user in the interface language (never the server's answer).
        QString errorDescription;
    };

    // `loadClip` reads the speech check's clip; nothing when the resource is missing.
    ProviderKeyVerifier(MultimodalService &service, std::function<std::optional<QByteArray>()> loadClip);

    // Whether this build can check the role at all.
    static bool canVerify(ModelRole role);

    // `config` is the published configuration; the role's key is read from it.
    QCoro::Task<Outcome> verify(ModelRole role, MultimodalConfig config);

private:
    QCoro::Task<Outcome> verifySpeech(MultimodalConfig config);
    QCoro::Task<Outcome> verifyLanguage(MultimodalConfig config);
    QCoro::Task<Outcome> verifyVision(MultimodalConfig config);

    MultimodalService &m_service;
    std::function<std::optional<QByteArray>()> m_loadClip;
};

} // namespace talvenor
