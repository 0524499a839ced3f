/*
 * Chooses the microphone catalog at creation: the environment switch is tested first, so "none"
 * avoids contacting the sound server, and then the PulseAudio backend is tried. When that gives
 * nothing, the caller still gets an object whose queries answer empty and which carries the
 * reason, so the result is never null.
 */
#include "platform/AudioDeviceCatalog.h"

#include "platform/PlatformLogging.h"
#include "platform/linux/PulseAudioDeviceCatalog.h"

namespace talvenor {

namespace {

// Used when no sound server can be reached: no microphones, no default input, no reports.
class NullAudioDeviceCatalog final : public AudioDeviceCatalog {
public:
    NullAudioDeviceCatalog(QString reason, QObject *parent)
        : AudioDeviceCatalog(parent)
        , m_reason(std::move(reason))
    {
    }

    QList<quint32> deviceNumbers() const override { return {}; }
    std::optional<AudioSourceDescription> device(quint32) const override { return std::nullopt; }
    std::optional<quint32> defaultInputDevice() const override { return std::nullopt; }
    bool canReportChanges() const override { return false; }
    QString unavailableReason() const override { return m_reason; }

private:
    QString m_reason;
};

} // namespace

std::unique_ptr<AudioDeviceCatalog> createAudioDeviceCatalog(QObject *parent)
{
    // The match is exact and case-sensitive: "None" or an empty value goes on to the sound server.
    if (qEnvironmentVariable("TALVENOR_AUDIO_DEVICES") == QLatin1String("none"))
        return std::make_unique<NullAudioDeviceCatalog>(QStringLiteral("disabled by TALVENOR_AUDIO_DEVICES"), parent);
    QString reason;
    if (auto catalog = PulseAudioDeviceCatalog::create(&reason, parent))
        return catalog;
    qCWarning(lcPlatform).noquote() << "No sound server for the microphone list:" << reason;
    return std::make_unique<NullAudioDeviceCatalog>(reason, parent);
}

} // namespace talvenor
