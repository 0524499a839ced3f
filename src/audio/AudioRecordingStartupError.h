#pragma once

#include "audio/AudioInputRouteRecords.h"

#include <QString>

#include <exception>
#include <stop_token>
#include <string>

namespace talvenor {

// Why a microphone start failed. The description is fixed English developer text for logs;
// users see the coordinator's own messages.
class AudioRecordingStartupError : public std::exception {
public:
    enum class Kind {
        invalidInputFormat,
        unsupportedInputPCMFormat,
        audioConverterUnavailable,
        inputSignalUnavailable,
        routeStabilityTimedOut,
        inputBindingFormatStabilityTimedOut,
        configurationStabilityTimedOut,
        firstBufferTimedOut,
        engineConfigurationChanged,
    };

    static AudioRecordingStartupError invalidInputFormat(double sampleRate, quint32 channelCount);
    static AudioRecordingStartupError unsupportedInputPCMFormat(quint32 commonFormatRawValue, bool interleaved);
    static AudioRecordingStartupError audioConverterUnavailable(double sampleRate);
    static AudioRecordingStartupError inputSignalUnavailable(QString deviceID, AudioInputRouteSource source);
    static AudioRecordingStartupError withoutPayload(Kind kind);

    Kind kind() const { return m_kind; }
    double sampleRate() const { return m_sampleRate; }
    quint32 channelCount() const { return m_channelCount; }
    quint32 commonFormatRawValue() const { return m_commonFormat; }
    bool isInterleaved() const { return m_interleaved; }
    QString deviceID() const { return m_deviceID; }
    AudioInputRouteSource source() const { return m_source; }

    QString errorDescription() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    // A sample rate as the shortest decimal that reads back to the same double, always with a
    // fractional part (48000 gives "48000.0").
    static QString formatSampleRate(double sampleRate);

private:
    explicit AudioRecordingStartupError(Kind kind);
    void finish();

    Kind m_kind;
    double m_sampleRate = 0;
    quint32 m_channelCount = 0;
    quint32 m_commonFormat = 0;
    bool m_interleaved = false;
    QString m_deviceID;
    AudioInputRouteSource m_source = AudioInputRouteSource::primary;
    std::string m_what;
};

// A route-binding or device-access failure: domain "Talvenor", a code and one English sentence.
class AudioPlatformError : public std::exception {
public:
    static constexpr auto kDomain = "Talvenor";
    enum Code : int {
        kNoInputRoute = 510,
        kDefaultInputUnreadable = 511,
        kInputUnitUnavailable = 513,
        kBindingFailed = 514,
        kBoundDeviceUnreadableOrMismatch = 515,
        kDeviceNoLongerUsable = 516,
    };

    AudioPlatformError(int code, QString message);

    static AudioPlatformError noSystemDefaultInput();
    static AudioPlatformError noConfiguredInput();
    static AudioPlatformError preferredOnlyUnavailable(); // the localised onboarding text
    static AudioPlatformError defaultInputUnreadable(qint32 status);
    static AudioPlatformError inputUnitUnavailable();
    static AudioPlatformError bindingFailed(qint32 status);
    static AudioPlatformError boundDeviceUnreadable(qint32 status);
    static AudioPlatformError bindingMismatch(quint32 requested, quint32 actual);
    static AudioPlatformError deviceNoLongerUsable(quint32 deviceNumber);

    int code() const { return m_code; }
    QString localizedDescription() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    int m_code;
    QString m_message;
    std::string m_what;
};

// A start refused because the program may not record from the microphone (the sound server
// refuses it). Unlike a cancellation it is retried inside a start and reaches the caller.
class AudioCaptureNotAuthorized : public std::exception {
public:
    const char *what() const noexcept override { return "Microphone access is not authorized"; }
};

// A start, wait or check that ended because its task was cancelled.
class AudioCaptureCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

// Throws AudioCaptureCancelled once `token` was asked to stop.
inline void throwIfCancelled(const std::stop_token &token)
{
    if (token.stop_requested())
        throw AudioCaptureCancelled();
}

} // namespace talvenor
