#pragma once

#include "session/QualityWaitStage.h"
#include "theme/ThemeDefinition.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace talvenor {

class AIWaitRotatingText;

// The one status line of the transcribing capsule, the first rule that applies: the offer to
// cancel while the pointer rests on the capsule, the rotating model-wait message, a stopwatch
// with the seconds of a wait (its stage only in the tooltip and what assistive technology
// reads), the stage's wait text, a ready-made message, the recording's length. Pure.
struct TranscribingLine {
    enum class Kind { cancel, rotatingMessage, stageSeconds, stage, message, duration };

    struct Inputs {
        double audioDuration = 0;
        bool isHovering = false;
        std::optional<QString> message;
        std::optional<QualityWaitStage> qualityWaitStage;
        std::optional<int> qualityWaitSeconds;
        std::optional<QString> aiWaitMessageKey;
    };

    Kind kind = Kind::duration;
    // What is drawn: the seconds alone beside the stopwatch; empty for the rotating message,
    // which draws its key itself.
    QString text;
    // The rotating message's key.
    QString messageKey;
    // The tooltip and what assistive technology reads (the drawn text where none is needed).
    QString description;
    // How far a line too long for the capsule may shrink before it is cut.
    double minimumScale = 1.0;

    static TranscribingLine choose(const Inputs &inputs);
    static QString stageMessageKey(QualityWaitStage stage);
    // Whole seconds below a minute, else minutes and seconds; empty for a length that is not a
    // finite, non-negative number within the 64-bit range.
    static QString formattedDuration(double seconds);
};

// The transcribing capsule's content. It fills the room it is given and reports the pointer
// entering and leaving through `onHoverChanged` (the hover lives in the capsule root); the
// cancelling tap is the root's. Main thread only.
class TranscribingView : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        TranscribingLine::Inputs line;
        bool reduceMotion = false;
        QColor contentColor;
        ThemeDefinition theme;
        std::optional<ThemeFontAsset> fontAsset;
    };

    explicit TranscribingView(QWidget *parent = nullptr);

    void setFields(Fields fields);
    const TranscribingLine &line() const { return m_line; }
    // Fades the view in (at once with reduced motion); the root calls it when the capsule
    // switches to transcribing.
    void appear();
    // Fades the view out and hides it (at once with reduced motion); the root calls it when the
    // capsule, still shown, leaves transcribing. Meanwhile it takes no pointer and reads nothing
    // to assistive technology: the capsule's new content does.
    void disappear();
    bool isDisappearing() const { return m_isDisappearing; }
    double shownOpacity() const { return m_opacity; }

    std::function<void(bool)> onHoverChanged;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void paintLine(QPainter &painter, const TranscribingLine &line);
    void placeRotatingText();

    Fields m_fields;
    TranscribingLine m_line;
    // The line before the pointer moved on or off, faded out as the new one fades in.
    std::optional<TranscribingLine> m_previousLine;
    double m_hoverBlend = 1.0;
    double m_opacity = 1.0;
    bool m_isDisappearing = false;
    QVariantAnimation *m_hoverFade = nullptr;
    QVariantAnimation *m_appearFade = nullptr;
    AIWaitRotatingText *m_rotatingText = nullptr;
};

} // namespace talvenor
