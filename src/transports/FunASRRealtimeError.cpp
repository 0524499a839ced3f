#include "transports/FunASRRealtimeError.h"

namespace talvenor {

QString FunASRRealtimeError::errorDescription() const
{
    switch (kind) {
    case Kind::taskFailed:
        return QStringLiteral("实时识别失败：") + detail;
    case Kind::invalidEvent:
        return QStringLiteral("实时识别返回了无效事件。");
    case Kind::audioBacklogExceeded:
        return QStringLiteral("实时识别连接过慢，请重试。");
    case Kind::timedOut:
        return QStringLiteral("实时识别等待超时，请重试。");
    }
    return {};
}

QString FunASRRealtimeError::caseName() const
{
    switch (kind) {
    case Kind::taskFailed:
        return QStringLiteral("taskFailed");
    case Kind::invalidEvent:
        return QStringLiteral("invalidEvent");
    case Kind::audioBacklogExceeded:
        return QStringLiteral("audioBacklogExceeded");
    case Kind::timedOut:
        return QStringLiteral("timedOut");
    }
    return {};
}

} // namespace talvenor
