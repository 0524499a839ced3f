/*
 * Reads the two text display settings and turns missing or unusable values into a definite choice.
 * The mode falls back to a value derived from older keys, which is stored so that the next call
 * finds it; the frequency falls back to normal without a write.
 */
#include "segmentation/TextDisplay.h"

#include "core/AppPreferenceKeys.h"
#include "platform/PreferenceStore.h"
#include "segmentation/SegmentationPreferenceKeys.h"

namespace talvenor {

namespace {

// Earlier versions had a live-transcription switch; before that, the labs' concurrent
// acceleration meant results after the recording.
TextDisplayMode derivedTextDisplayMode(const PreferenceStore &store)
{
    using namespace segmentationkeys;
    // The key's presence is tested first, so a stored false gives afterRecording, while a missing
    // key goes on to the older settings.
    if (store.contains(QLatin1String(kLegacyLiveTranscriptionEnabled)))
        return store.value(QLatin1String(kLegacyLiveTranscriptionEnabled)).toBool() ? TextDisplayMode::whileSpeaking
                                                                                    : TextDisplayMode::afterRecording;
    if (store.value(QLatin1String(appkeys::kLabsEnabled)).toBool()
        && store.value(QLatin1String(kLegacyConcurrentAccelerationEnabled)).toBool())
        return TextDisplayMode::afterRecording;
    return TextDisplayMode::whileSpeaking;
}

} // namespace

TextDisplayMode storedTextDisplayMode(PreferenceStore &standardStore)
{
    const QString key = QLatin1String(segmentationkeys::kTextDisplayMode);
    const QVariant stored = standardStore.value(key);
    // A value of another type, or a text the table does not know, falls through to the derivation
    // and is overwritten.
    if (stored.typeId() == QMetaType::QString) {
        if (const auto mode = kTextDisplayModeTable.value(stored.toString()))
            return *mode;
    }
    const TextDisplayMode mode = derivedTextDisplayMode(standardStore);
    // From here on the stored mode decides, and later changes to the older keys have no effect.
    standardStore.setValue(key, kTextDisplayModeTable.text(mode));
    return mode;
}

TextDisplayFrequency storedTextDisplayFrequency(const PreferenceStore &standardStore)
{
    const QVariant stored = standardStore.value(QLatin1String(segmentationkeys::kTextDisplayFrequency));
    if (stored.typeId() == QMetaType::QString && stored.toString() == kTextDisplayFrequencyTable.text(TextDisplayFrequency::aggressive))
        return TextDisplayFrequency::aggressive;
    return TextDisplayFrequency::normal;
}

} // namespace talvenor
