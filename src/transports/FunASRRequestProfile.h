#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace talvenor {

// How one realtime recognition is biased: by a custom vocabulary created on the service for the
// dated model (`precompiled`), or by the terms themselves sent as context to the mainline model
// (`mainline`).
struct FunASRRequestProfile {
    enum class Kind { precompiled, mainline };

    static constexpr auto kPrecompiledModel = "fun-asr-realtime-2026-02-28";
    static constexpr auto kMainlineModel = "fun-asr-realtime";

    Kind kind = Kind::precompiled;
    std::optional<QString> vocabularyId; // precompiled
    QStringList contextTerms;            // mainline

    static FunASRRequestProfile precompiled(std::optional<QString> vocabularyId)
    {
        return {Kind::precompiled, std::move(vocabularyId), {}};
    }
    static FunASRRequestProfile mainline(QStringList contextTerms) { return {Kind::mainline, {}, std::move(contextTerms)}; }

    QString model() const;

    friend bool operator==(const FunASRRequestProfile &, const FunASRRequestProfile &) = default;
};

} // namespace talvenor
