/*
 * Builds the two error types for microphone capture, one for the stages of starting and keeping a
 * capture, the other for failures around input devices and their binding. Named factories are the
 * way in: each picks the kind or code and fills in the details the message needs.
 * AudioRecordingStartupError stores its payload in fields and composes the text from them, so a
 * factory has to set its fields before calling finish(). AudioPlatformError receives its message
 * ready-made and stores it beside a numeric code.
 */
#include "audio/AudioRecordingStartupError.h"

#include "core/LanguageManager.h"

#include <charconv>
#include <cmath>

namespace talvenor {

// Sets the kind alone and leaves m_what without the description, so code that constructs an error
// this way must still call finish().
AudioRecordingStartupError::AudioRecordingStartupError(Kind kind)
    : m_kind(kind)
{
}

// Takes a snapshot of the description as UTF-8 in m_what. A field changed afterwards would show up
// in errorDescription(), which composes its text anew on each call, but not in m_what.
void AudioRecordingStartupError::finish()
{
    m_what = errorDescription().toStdString();
}

AudioRecordingStartupError AudioRecordingStartupError::invalidInputFormat(double sampleRate, quint32 channelCount)
{
    AudioRecordingStartupError error(Kind::invalidInputFormat);
    error.m_sampleRate = sampleRate;
    error.m_channelCount = channelCount;
    error.finish();
    return error;
}

AudioRecordingStartupError AudioRecordingStartupError::unsupportedInputPCMFormat(quint32 commonFormatRawValue, bool interleaved)
{
    AudioRecordingStartupError error(Kind::unsupportedInputPCMFormat);
    error.m_commonFormat = commonFormatRawValue;
    error.m_interleaved = interleaved;
    error.finish();
    return error;
}

AudioRecordingStartupError AudioRecordingStartupError::audioConverterUnavailable(double sampleRate)
{
    AudioRecordingStartupError error(Kind::audioConverterUnavailable);
    error.m_sampleRate = sampleRate;
    error.finish();
    return error;
}

AudioRecordingStartupError AudioRecordingStartupError::inputSignalUnavailable(QString deviceID, AudioInputRouteSource source)
{
    AudioRecordingStartupError error(Kind::inputSignalUnavailable);
    error.m_deviceID = std::move(deviceID);
    error.m_source = source;
    error.finish();
    return error;
}

// Meant for the kinds whose description is a fixed sentence. The assertion guards debug builds
// only; with assertions compiled out, a payload kind would get through and its message would be
// composed from fields that no factory had filled.
AudioRecordingStartupError AudioRecordingStartupError::withoutPayload(Kind kind)
{
    Q_ASSERT(kind != Kind::invalidInputFormat && kind != Kind::unsupportedInputPCMFormat
             && kind != Kind::audioConverterUnavailable && kind != Kind::inputSignalUnavailable);
    AudioRecordingStartupError error(kind);
    error.finish();
    return error;
}

QString AudioRecordingStartupError::formatSampleRate(double sampleRate)
{
    // Non-finite values leave early because their text has neither a dot nor an 'e', so the suffix
    // step below would turn them into "nan.0" or "inf.0".
    if (std::isnan(sampleRate))
        return QStringLiteral("nan");
    if (std::isinf(sampleRate))
        return sampleRate > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buffer[64];
    // Without a precision argument, to_chars writes the shortest text that reads back as the same
    // double, independent of locale. That is at most 24 characters, so the 64-byte buffer cannot
    // overflow and the error code needs no check. The text is not null-terminated, hence the
    // explicit length in the next step.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, sampleRate);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    // Marks whole numbers as floating point: 48000 comes out as "48000" and becomes "48000.0",
    // while 22050.5 stays as it is. 100000 is shorter in exponent form, "1e+05", and the 'e' test
    // keeps it from becoming "1e+05.0".
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString AudioRecordingStartupError::errorDescription() const
{
    // There is no default label, so compilers that check enum switches can warn when a new kind
    // has no text here. A new kind with a payload also belongs in the assertion of
    // withoutPayload().
    switch (m_kind) {
    case Kind::invalidInputFormat:
        return QStringLiteral("Invalid microphone input format: ") + formatSampleRate(m_sampleRate)
             + QStringLiteral("Hz, ") + QString::number(m_channelCount) + QStringLiteral(" channels");
    case Kind::unsupportedInputPCMFormat:
        return QStringLiteral("Unsupported microphone PCM format: ") + QString::number(m_commonFormat)
             + QStringLiteral(", interleaved=") + (m_interleaved ? QStringLiteral("true") : QStringLiteral("false"));
    case Kind::audioConverterUnavailable:
        return QStringLiteral("Unable to create microphone converter from ") + formatSampleRate(m_sampleRate)
             + QStringLiteral("Hz to 16000Hz");
    case Kind::inputSignalUnavailable:
        return QStringLiteral("Microphone delivered only digital silence: ") + m_deviceID + QStringLiteral(" (")
             + audioInputRouteSource::rawValue(m_source) + QStringLiteral(")");
    case Kind::routeStabilityTimedOut:
        return QStringLiteral("Microphone input route did not stabilize");
    case Kind::inputBindingFormatStabilityTimedOut:
        return QStringLiteral("Microphone input binding and format did not stabilize");
    case Kind::configurationStabilityTimedOut:
        return QStringLiteral("Microphone configuration did not stabilize");
    case Kind::firstBufferTimedOut:
        return QStringLiteral("Microphone did not deliver audio data");
    case Kind::engineConfigurationChanged:
        return QStringLiteral("Microphone configuration changed while recording");
    }
    Q_UNREACHABLE();
    return {};
}

// m_what is built from the member m_message because the parameter has already been moved from.
// This relies on m_message being declared before m_what, since members are initialised in
// declaration order.
AudioPlatformError::AudioPlatformError(int code, QString message)
    : m_code(code)
    , m_message(std::move(message))
    , m_what(m_message.toStdString())
{
}

AudioPlatformError AudioPlatformError::noSystemDefaultInput()
{
    return {kNoInputRoute, QStringLiteral("No system default input device is available")};
}

AudioPlatformError AudioPlatformError::noConfiguredInput()
{
    return {kNoInputRoute, QStringLiteral("No configured input device is available")};
}

AudioPlatformError AudioPlatformError::preferredOnlyUnavailable()
{
    // Shares its code with the two factories above, so only the message tells the three cases
    // apart. The text is looked up when the error is created, and the stored copy does not follow
    // a later language change.
    return {kNoInputRoute, localizedString(QStringLiteral("onboarding.microphone.device_unavailable"))};
}

AudioPlatformError AudioPlatformError::defaultInputUnreadable(qint32 status)
{
    return {kDefaultInputUnreadable, QStringLiteral("Failed to read default input device: ") + QString::number(status)};
}

AudioPlatformError AudioPlatformError::inputUnitUnavailable()
{
    return {kInputUnitUnavailable, QStringLiteral("Audio engine input unit is unavailable")};
}

AudioPlatformError AudioPlatformError::bindingFailed(qint32 status)
{
    return {kBindingFailed, QStringLiteral("Failed to bind audio engine input device: ") + QString::number(status)};
}

AudioPlatformError AudioPlatformError::boundDeviceUnreadable(qint32 status)
{
    return {kBoundDeviceUnreadableOrMismatch,
            QStringLiteral("Failed to read bound audio input device: ") + QString::number(status)};
}

AudioPlatformError AudioPlatformError::bindingMismatch(quint32 requested, quint32 actual)
{
    // Carries the same code as boundDeviceUnreadable(): a failed read-back and a read-back that
    // names another device differ only in their message.
    return {kBoundDeviceUnreadableOrMismatch, QStringLiteral("Audio engine input binding mismatch: requested ")
                                                 + QString::number(requested) + QStringLiteral(", actual ")
                                                 + QString::number(actual)};
}

AudioPlatformError AudioPlatformError::deviceNoLongerUsable(quint32 deviceNumber)
{
    return {kDeviceNoLongerUsable,
            QStringLiteral("Requested audio input device is no longer usable: ") + QString::number(deviceNumber)};
}

} // namespace talvenor
