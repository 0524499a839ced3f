/*
 * Looks up both texts of an error, the sentence for the user and the name for diagnostics, in one
 * constant table, so the two cannot drift apart.
 */
#include "transports/FunASRRealtimeError.h"

#include <array>

namespace talvenor {

namespace {

using Kind = FunASRRealtimeError::Kind;

struct CaseRow {
    Kind kind;
    const char *name;
    const char *userText; // taskFailed: followed by the detail
};

const std::array<CaseRow, 4> kCases{{
    {Kind::taskFailed, "taskFailed", "实时识别失败："},
    {Kind::invalidEvent, "invalidEvent", "实时识别返回了无效事件。"},
    {Kind::audioBacklogExceeded, "audioBacklogExceeded", "实时识别连接过慢，请重试。"},
    {Kind::timedOut, "timedOut", "实时识别等待超时，请重试。"},
}};

const CaseRow &row(Kind kind)
{
    for (const CaseRow &candidate : kCases) {
        if (candidate.kind == kind)
            return candidate;
    }
    // A kind without a row falls back to the second one, invalidEvent, so the order of the table
    // matters here.
    return kCases[1];
}

} // namespace

QString FunASRRealtimeError::errorDescription() const
{
    const QString text = QString::fromUtf8(row(kind).userText);
    // The detail is dropped for the other kinds, even if it is set.
    return kind == Kind::taskFailed ? text + detail : text;
}

QString FunASRRealtimeError::caseName() const
{
    return QString::fromLatin1(row(kind).name);
}

} // namespace talvenor
