/*
 * Holds the label, unit, default and editor range of each tunable in one constant table, read by
 * the enumerator's position.
 */
#include "segmentation/AccelerationTunable.h"

namespace talvenor {

namespace {

// In declaration order of AccelerationTunable.
constexpr std::array<AccelerationTunableDescriptor, kAccelerationTunableCount> kDescriptors{{
    {"最短分段", "秒", 12, 2, 30, 0.5},
    {"停顿确认", "秒", 1.0, 0.3, 1.5, 0.05},
    {"语音确认", "秒", 0.35, 0.032, 1.0, 0.032},
    {"语音开始阈值", "概率", 0.5, 0.05, 0.95, 0.01},
    {"语音结束阈值", "概率", 0.35, 0.05, 0.95, 0.01},
    {"停顿内切点", "比例", 0.5, 0, 1, 0.05},
    {"强制切段长度", "秒", 30, 4, 120, 1},
    {"全局并发", "请求", 2, 1, 8, 1},
    {"ASR 并发", "请求", 2, 1, 8, 1},
    {"后处理并发", "请求", 2, 1, 8, 1},
    {"提前准备", "条录音", 1, 0, 4, 1},
    {"ASR 超时", "秒", 60, 5, 300, 1},
    {"后处理超时", "秒", 60, 5, 300, 1},
    {"限流退避基准", "秒", 1.0, 0.25, 30, 0.25},
    {"限流退避上限", "秒", 30, 1, 120, 1},
    {"限流退避倍率", "倍", 2.0, 1.0, 4.0, 0.25},
    {"限流重试上限", "次", 2, 0, 5, 1},
    {"统计窗口", "条录音", 20, 5, 200, 1},
    {"面板刷新", "秒", 0.5, 0.1, 5, 0.1},
}};

} // namespace

const AccelerationTunableDescriptor &AccelerationTunableDescriptor::of(AccelerationTunable tunable)
{
    // The enumerator's number is the row: silence is 1, so it gets the second row, default 1.0
    // within 0.3 to 1.5. A new enumerator needs its row at the same place, or the ones after it
    // show another tunable's values.
    return kDescriptors[static_cast<std::size_t>(tunable)];
}

} // namespace talvenor
