/*
 * Derives the glossary's limit from the speech configuration and measures terms against it. The
 * checks receive the limit as an argument and never look at the configuration, so they depend on
 * their inputs alone. Normalising, comparing and measuring all go through funASRContextTerms,
 * which keeps single additions and imports agreed on what a duplicate is.
 */
#include "prompts/GlossaryCapacityPolicy.h"

#include "providers/MultimodalConfig.h"
#include "providers/TextTrimming.h"
#include "transports/FunASRContextTerms.h"

#include <QSet>

#include <algorithm>

namespace talvenor {

namespace {

// Expects terms already trimmed; canonical forms are used for lookup only and never returned as
// terms.
QSet<QString> canonicalSet(const QStringList &normalizedTerms)
{
    QSet<QString> set;
    for (const QString &term : normalizedTerms)
        set.insert(funASRContextTerms::canonical(term));
    return set;
}

} // namespace

std::optional<GlossaryCapacityPolicy::Limit> GlossaryCapacityPolicy::limit(const MultimodalConfig &config)
{
    if (config.usesFunASRRealtime())
        return Limit::characters(kRealtimeCharacterLimit);
    if (config.usesDashScopeNativeASR() && config.effectiveSpeechModelId() == QLatin1String(kNativeFlashModelId))
        return Limit::terms(kNativeFlashTermLimit);
    return std::nullopt;
}

GlossaryCapacityPolicy::Limit GlossaryCapacityPolicy::storeLimit(const MultimodalConfig &config)
{
    return limit(config).value_or(Limit::terms(kGlossaryTermCeiling));
}

QStringList GlossaryCapacityPolicy::normalizedTerms(const QStringList &terms)
{
    return funASRContextTerms::normalizedTerms(terms);
}

qsizetype GlossaryCapacityPolicy::joinedTermLength(const QStringList &terms)
{
    return funASRContextTerms::joinedTermLength(terms);
}

GlossaryCapacityPolicy::AdditionResult GlossaryCapacityPolicy::evaluateAddition(const QString &term,
                                                                                const QStringList &currentTerms,
                                                                                std::optional<Limit> limit)
{
    const QString candidate = textTrimming::trimmed(term);
    if (candidate.isEmpty())
        return AdditionResult::emptyOrDuplicate;
    if (canonicalSet(normalizedTerms(currentTerms)).contains(funASRContextTerms::canonical(candidate)))
        return AdditionResult::emptyOrDuplicate;
    if (!limit)
        return AdditionResult::accepted;
    // Counts the terms as stored, without normalising: at a limit of 2000, a list of 1999 takes
    // one more and a list of 2000 does not.
    if (limit->kind == Limit::Kind::terms)
        return currentTerms.size() < limit->value ? AdditionResult::accepted : AdditionResult::overLimit;
    // Measures the whole list with the candidate in it, so the separator counts too: 390 joined
    // plus a term of 9 makes 400 and fits, a term of 10 makes 401 and does not.
    return joinedTermLength(currentTerms + QStringList{candidate}) > limit->value ? AdditionResult::overLimit
                                                                                 : AdditionResult::accepted;
}

GlossaryCapacityPolicy::CapacityState GlossaryCapacityPolicy::state(const QStringList &currentTerms,
                                                                    std::optional<Limit> limit)
{
    if (!limit || limit->kind != Limit::Kind::characters)
        return CapacityState::normal;
    const qsizetype length = joinedTermLength(currentTerms);
    if (length > limit->value)
        return CapacityState::exceeded;
    if (length == limit->value)
        return CapacityState::reached;
    // The threshold is a fixed length, not a share of the limit. At a limit of 400, 379 is normal
    // and 380 to 399 is approaching.
    if (length < kApproachingThreshold)
        return CapacityState::normal;
    return CapacityState::approaching;
}

GlossaryImportSelection GlossaryCapacityPolicy::evaluateImport(const QStringList &currentTerms,
                                                               const QStringList &importedTerms,
                                                               std::optional<Limit> limit)
{
    const QSet<QString> present = canonicalSet(normalizedTerms(currentTerms));
    QStringList newTerms;
    // Repeats within the import are gone after normalising, so only the current terms need
    // checking.
    for (const QString &term : normalizedTerms(importedTerms)) {
        if (!present.contains(funASRContextTerms::canonical(term)))
            newTerms.append(term);
    }

    GlossaryImportSelection selection;
    // Counts the raw import, blanks and duplicates included, so it can exceed added and skipped
    // together.
    selection.result.attemptedCount = static_cast<int>(importedTerms.size());
    if (!limit) {
        selection.terms = newTerms;
    } else if (limit->kind == Limit::Kind::terms) {
        // A glossary already over its limit would give a negative room. With 2001 terms against
        // 2000 that is -1, which mid takes as "to the end", and the whole import would slip in.
        const qsizetype room = std::max<qsizetype>(0, limit->value - currentTerms.size());
        selection.terms = newTerms.mid(0, std::min(room, newTerms.size()));
    } else if (!newTerms.isEmpty() && joinedTermLength(currentTerms + newTerms) > limit->value) {
        // The selection stays empty, so every new term counts as skipped below. An import with
        // nothing new never gets here, even when the glossary is already too long.
        selection.result.exceedsCharacterLimit = true;
    } else {
        selection.terms = newTerms;
    }
    // Five imported terms with one blank, one duplicate and room for two give 5 attempted, 2 added
    // and 1 skipped.
    selection.result.addedCount = static_cast<int>(selection.terms.size());
    selection.result.skippedDueToLimit = static_cast<int>(newTerms.size() - selection.terms.size());
    return selection;
}

} // namespace talvenor
