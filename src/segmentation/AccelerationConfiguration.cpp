/*
 * Turns the stored tunables into usable numbers, derives the variant for live text display, and
 * converts the configuration to and from JSON. Lookups go through value(), which falls back to the
 * default; integerValue() and sampleCount() build on it and saturate their results. The adjusting
 * method works on a copy, and reading JSON yields a complete configuration or nothing.
 */
#include "segmentation/AccelerationConfiguration.h"

#include "segmentation/TextDisplay.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace talvenor {

namespace {

constexpr double kInt64Bound = 9223372036854775808.0; // 2^63, exactly representable

// Converting a double outside the integer range is undefined behaviour in C++, so NaN and both
// ends are handled before the cast.
std::int64_t saturated(double whole)
{
    if (std::isnan(whole))
        return 0;
    // Inclusive here, since 2^63 is one more than the largest integer; the lower test is strict,
    // since -2^63 itself still fits.
    if (whole >= kInt64Bound)
        return std::numeric_limits<std::int64_t>::max();
    if (whole < -kInt64Bound)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(whole);
}

} // namespace

std::int64_t saturatingRound(double value)
{
    return saturated(std::round(value)); // std::round rounds halves away from zero
}

// Drops the fraction on either side of zero: 2.9 gives 2 and -2.9 gives -2, where
// saturatingRound() gives 3 and -3.
std::int64_t saturatingTruncate(double value)
{
    return saturated(std::trunc(value));
}

double AccelerationConfiguration::value(AccelerationTunable tunable) const
{
    const auto found = values.find(tunable);
    if (found != values.end() && std::isfinite(found->second))
        return found->second;
    return AccelerationTunableDescriptor::of(tunable).defaultValue;
}

std::int64_t AccelerationConfiguration::integerValue(AccelerationTunable tunable) const
{
    return saturatingTruncate(value(tunable));
}

std::int64_t AccelerationConfiguration::sampleCount(AccelerationTunable tunable) const
{
    // 0.6 s times 16000 gives 9600 samples; rounding also absorbs the small error of a decimal
    // fraction held as a double.
    return saturatingRound(value(tunable) * kSampleRate);
}

AccelerationConfiguration AccelerationConfiguration::applyingTextDisplay(TextDisplayMode mode,
                                                                         TextDisplayFrequency frequency) const
{
    if (mode == TextDisplayMode::afterRecording)
        return *this;
    AccelerationConfiguration adjusted = *this;
    adjusted.segmentation = true;
    adjusted.preferTail = true;
    adjusted.forceSegmentation = false;
    // This and the silence below replace whatever was configured for the two tunables; the others
    // are kept.
    adjusted.values[AccelerationTunable::minimumSegment] = frequency == TextDisplayFrequency::aggressive ? 2 : 3;
    adjusted.values[AccelerationTunable::silence] = 0.6;
    return adjusted;
}

QByteArray AccelerationConfiguration::toJson() const
{
    // The ordered type keeps keys as inserted; the plain json type used for reading would sort
    // them by name.
    nlohmann::ordered_json tunables = nlohmann::ordered_json::object();
    for (const auto &[tunable, number] : values)
        tunables[kAccelerationTunableTable.text(tunable).toStdString()] = number;
    nlohmann::ordered_json json;
    json["version"] = version;
    json["segmentation"] = segmentation;
    json["crossRecording"] = crossRecording;
    json["parallelPostprocessing"] = parallelPostprocessing;
    json["forceSegmentation"] = forceSegmentation;
    json["preferTail"] = preferTail;
    json["values"] = std::move(tunables);
    return QByteArray::fromStdString(json.dump());
}

std::optional<AccelerationConfiguration> AccelerationConfiguration::fromJson(const QByteArray &text)
{
    // The last argument turns exceptions off: malformed text gives a discarded value, which is not
    // an object and so fails the next test.
    const nlohmann::json json = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto flag = [&json](const char *key) -> std::optional<bool> {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_boolean())
            return std::nullopt;
        return found->get<bool>();
    };
    const auto version = json.find("version");
    const auto tunables = json.find("values");
    const auto segmentation = flag("segmentation");
    const auto crossRecording = flag("crossRecording");
    const auto parallelPostprocessing = flag("parallelPostprocessing");
    const auto forceSegmentation = flag("forceSegmentation");
    const auto preferTail = flag("preferTail");
    // The flags are optionals, so the tests ask whether a key was present as a boolean, not
    // whether it was true. A version written as 1.0 is refused, because it is not an integer in
    // JSON.
    if (version == json.end() || !version->is_number_integer() || tunables == json.end() || !tunables->is_object()
        || !segmentation || !crossRecording || !parallelPostprocessing || !forceSegmentation || !preferTail)
        return std::nullopt;

    AccelerationConfiguration configuration;
    configuration.version = version->get<int>();
    configuration.segmentation = *segmentation;
    configuration.crossRecording = *crossRecording;
    configuration.parallelPostprocessing = *parallelPostprocessing;
    configuration.forceSegmentation = *forceSegmentation;
    configuration.preferTail = *preferTail;
    for (const auto &[name, number] : tunables->items()) {
        // Checked before the name is looked up, so a non-number rejects the whole text even under
        // an unknown name. Whole numbers pass and are stored as doubles.
        if (!number.is_number())
            return std::nullopt;
        if (const auto tunable = kAccelerationTunableTable.value(name))
            configuration.values[*tunable] = number.get<double>();
    }
    return configuration;
}

} // namespace talvenor
