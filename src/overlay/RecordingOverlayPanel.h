#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;


namespace talvenor {

class PanelTranslucency;

// The recording capsule near the bottom of the screen. For now it shows hints only; the
// recording and result looks join with the capsule's own screens. Main thread only.
class RecordingOverlayPanel : public QObject {
    Q_OBJECT
public:
    static constexpr int kCornerRadius = 16;
    explicit RecordingOverlayPanel(QObject *parent = nullptr);
    ~RecordingOverlayPanel() override;

    // Hides again after `seconds` unless `persistent`.
    virtual void showHint(const QString &message, double seconds, bool persistent);
    // Hides the capsule and drops its pending timers.
    virtual void hide();

    bool isVisible() const;
    QString hintText() const;
    // Grows at every hide; a delayed action does nothing once it has changed.
    quint64 generation() const { return m_generation; }

    std::function<void()> onTransientFeedbackEnded;

private:
    QWidget *window();

    QPointer<QWidget> m_window;
    QLabel *m_label = nullptr;
    PanelTranslucency *m_translucency = nullptr;
    quint64 m_generation = 0;
};

} // namespace talvenor
