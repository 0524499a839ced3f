#pragma once

#include "session/CapsuleLook.h"
#include "theme/ThemeRecord.h"

#include <QWidget>

#include <memory>

namespace talvenor {

class AudioLevelProvider;
class OverlayStateProvider;
class RecordingOverlayContent;

// One capsule of a theme in one look of a simulated dictation, for the gallery's cards: the
// capsule's own content drawn from a state of the preview's own (never the library's selection)
// with the record's images and font, no microphone indicator, no hover look and no taps. The
// waveform follows `audioLevel` only while the preview plays; otherwise every looping animation
// is off. Its size is the capsule content's. Main thread only.
class ThemeCapsulePreview : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        ThemeRecord record;
        CapsuleLook look = {.kind = CapsuleLook::Kind::recording};
        bool isPlaying = false;
        // Where the bar of a transcribing look stands.
        double transcriptionProgress = 0;
    };

    ThemeCapsulePreview(Fields fields, AudioLevelProvider &audioLevel, QWidget *parent = nullptr);
    ~ThemeCapsulePreview() override;

    void setFields(Fields fields);
    const Fields &fields() const { return m_fields; }
    // The desktop's reduce-motion setting.
    void setReduceMotion(bool reduceMotion);

    // The state the capsule draws and the capsule itself, for the screens and tests.
    const OverlayStateProvider &state() const { return *m_state; }
    RecordingOverlayContent &content() const { return *m_content; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildContent();
    void showFields();

    AudioLevelProvider &m_audioLevel;
    Fields m_fields;
    bool m_reduceMotion = false;
    std::unique_ptr<OverlayStateProvider> m_state;
    RecordingOverlayContent *m_content = nullptr;
};

} // namespace talvenor
