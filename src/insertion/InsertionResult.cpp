/*
 * Gives insertion outcomes their log names and answers two independent questions about each:
 * whether the user must look at it and whether text may have been left behind.
 */
#include "insertion/InsertionResult.h"

#include "core/EnumTable.h"

namespace talvenor {

namespace {
constexpr EnumTable<InsertionResult, 6> kNames{{{
    {InsertionResult::verified, "verified"},
    {InsertionResult::retryable, "retryable"},
    {InsertionResult::provisional, "provisional"},
    {InsertionResult::eventsSentUnverified, "eventsSentUnverified"},
    {InsertionResult::notInserted, "notInserted"},
    {InsertionResult::uncertain, "uncertain"},
}}};
} // namespace

QString insertionResultName(InsertionResult result)
{
    return kNames.text(result);
}

// The answers can differ: notInserted needs attention but leaves no text in doubt, while
// eventsSentUnverified leaves doubt without asking for attention.
bool requiresAttention(InsertionResult result)
{
    return result != InsertionResult::verified && result != InsertionResult::eventsSentUnverified;
}

bool leavesUncertainText(InsertionResult result)
{
    return result == InsertionResult::provisional || result == InsertionResult::eventsSentUnverified
        || result == InsertionResult::uncertain;
}

} // namespace talvenor
