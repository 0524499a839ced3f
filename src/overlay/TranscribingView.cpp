/*
 * Draws the transcribing capsule's line and animates its changes. setFields() turns the inputs
 * into one TranscribingLine through choose(), and paintEvent() draws that line, or blends it with
 * the previous one while a hover change fades. A second, independent animation drives the opacity
 * of what is painted here for appear() and disappear(). The rotating message is the exception: a
 * child widget draws it, and painting here skips it. The pointer is reported outward, and a hover
 * takes effect only when it comes back through setFields().
 */
#include "overlay/TranscribingView.h"

#include "core/EnumTable.h"
#include "core/LanguageManager.h"
#include "overlay/AIWaitRotatingText.h"
#include "overlay/CapsuleAccessibility.h"
#include "overlay/CapsuleText.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <cstdint>

namespace talvenor {

namespace {

constexpr EnumTable<QualityWaitStage, 4> kWaitStageMessageKeys{{{
    {QualityWaitStage::recognizing, "overlay.wait.recognizing"},
    {QualityWaitStage::polishing, "overlay.wait.polishing"},
    {QualityWaitStage::processing, "overlay.wait.processing"},
    {QualityWaitStage::inserting, "overlay.wait.inserting"},
}}};

constexpr int kTranscribingHoverMilliseconds = 120;
constexpr int kTranscribingAppearMilliseconds = 200;
constexpr double kStopwatchSpacing = 5;

} // namespace

QString TranscribingLine::stageMessageKey(QualityWaitStage stage)
{
    return kWaitStageMessageKeys.text(stage);
}

QString TranscribingLine::formattedDuration(double seconds)
{
    // 2^63 is the first double past the 64-bit range.
    constexpr double kInt64Limit = 9223372036854775808.0;
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= kInt64Limit)
        return {};
    const auto whole = static_cast<std::int64_t>(std::trunc(seconds));
    if (whole < 60)
        return localizedString("duration.sec_fmt").arg(whole);
    return localizedString("duration.min_sec_fmt").arg(QString::number(whole / 60), QString::number(whole % 60));
}

// Branch order is the priority. The branches that return early have set a description that differs
// from the drawn text; the others fall through to the end, where the description becomes a copy of
// the text.
TranscribingLine TranscribingLine::choose(const Inputs &inputs)
{
    TranscribingLine line;
    if (inputs.isHovering) {
        line.kind = Kind::cancel;
        line.text = localizedString("overlay.cancel_transcription");
    } else if (inputs.aiWaitMessageKey) {
        line.kind = Kind::rotatingMessage;
        line.messageKey = *inputs.aiWaitMessageKey;
        line.description = localizedString(*inputs.aiWaitMessageKey);
        line.minimumScale = 0.5;
        return line;
    } else if (inputs.qualityWaitStage && inputs.qualityWaitSeconds) {
        // Needs both values. Seconds without a stage are ignored and the choice goes on to the
        // message or the duration; a stage without seconds takes the next branch.
        line.kind = Kind::stageSeconds;
        line.text = QString::number(*inputs.qualityWaitSeconds);
        line.description = localizedString("overlay.wait.accessibility_fmt")
                               .arg(localizedString(stageMessageKey(*inputs.qualityWaitStage)), line.text);
        return line;
    } else if (inputs.qualityWaitStage) {
        line.kind = Kind::stage;
        line.text = localizedString(stageMessageKey(*inputs.qualityWaitStage));
    } else if (inputs.message) {
        line.kind = Kind::message;
        line.text = *inputs.message;
        line.minimumScale = 0.5;
    } else {
        line.kind = Kind::duration;
        line.text = localizedString("overlay.transcribing_duration_fmt").arg(formattedDuration(inputs.audioDuration));
    }
    line.description = line.text;
    return line;
}

TranscribingView::TranscribingView(QWidget *parent)
    : QWidget(parent)
    , m_hoverFade(new QVariantAnimation(this))
    , m_appearFade(new QVariantAnimation(this))
    , m_rotatingText(new AIWaitRotatingText(this))
{
    setObjectName(QStringLiteral("capsule-transcribing"));
    capsuleAccessibility::setRole(*this, QAccessible::StaticText);
    m_rotatingText->hide();
    m_hoverFade->setDuration(kTranscribingHoverMilliseconds);
    m_hoverFade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_hoverFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_hoverBlend = value.toDouble();
        update();
    });
    // The old line is kept just for the length of the fade. This signal comes when the animation
    // reaches its end, not when stop() interrupts it, so restarting a fade midway does not drop
    // the line that was just stored.
    connect(m_hoverFade, &QVariantAnimation::finished, this, [this] { m_previousLine.reset(); });
    m_appearFade->setObjectName(QStringLiteral("capsule-transcribing-fade"));
    m_appearFade->setDuration(kTranscribingAppearMilliseconds);
    connect(m_appearFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toDouble();
        update();
    });
    // Both directions share this animation, so the flag decides: a finished fade-in leaves the
    // view shown, a finished fade-out hides it.
    connect(m_appearFade, &QVariantAnimation::finished, this, [this] {
        if (m_isDisappearing)
            hide();
    });
}

void TranscribingView::setFields(Fields fields)
{
    // Must be read before m_fields is overwritten, as it compares the incoming hover with the
    // stored one.
    const bool hoverChanged = fields.line.isHovering != m_fields.line.isHovering;
    m_fields = std::move(fields);
    // A copy, because the next line replaces m_line and the fade still has to draw the old
    // content.
    const TranscribingLine previous = m_line;
    m_line = TranscribingLine::choose(m_fields.line);
    // Only a hover change cross-fades; a new stage or new seconds swap in at once. If such a
    // change arrives during a running fade, the fade goes on and its incoming half shows the new
    // line.
    if (hoverChanged && !m_fields.reduceMotion && isVisible()) {
        m_previousLine = previous;
        m_hoverBlend = 0;
        m_hoverFade->stop();
        m_hoverFade->setStartValue(0.0);
        m_hoverFade->setEndValue(1.0);
        m_hoverFade->start();
    } else if (hoverChanged) {
        // With reduced motion or while not visible the change lands at once: a blend of 1 and no
        // previous line make paintEvent() draw the current line alone.
        m_hoverFade->stop();
        m_previousLine.reset();
        m_hoverBlend = 1;
    }
    const bool rotates = m_line.kind == TranscribingLine::Kind::rotatingMessage;
    m_rotatingText->setAppearance(capsuleText::font(m_fields.theme, m_fields.fontAsset), m_fields.contentColor);
    if (rotates)
        m_rotatingText->setMessageKey(m_line.messageKey, m_fields.reduceMotion);
    // The child takes no part in the cross-fade: it shows or hides at once, while a line painted
    // by this view on the other side of the change still fades.
    m_rotatingText->setVisible(rotates);
    setAccessibleName(m_line.description);
    setToolTip(m_line.kind == TranscribingLine::Kind::stageSeconds || m_line.kind == TranscribingLine::Kind::stage
                       || rotates
                   ? m_line.description
                   : QString());
    update();
}

void TranscribingView::appear()
{
    // Stopping first keeps an unfinished fade-out from reaching its end and hiding the view. This
    // method does not show the widget, so after a completed disappear() the caller has to do that
    // itself.
    m_appearFade->stop();
    m_isDisappearing = false;
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (m_fields.reduceMotion) {
        m_opacity = 1;
        update();
        return;
    }
    m_opacity = 0;
    m_appearFade->setStartValue(0.0);
    m_appearFade->setEndValue(1.0);
    m_appearFade->start();
}

void TranscribingView::disappear()
{
    // A repeated call would restart the fade at its full length, and a hidden view has nothing to
    // fade.
    if (m_isDisappearing || isHidden())
        return;
    m_appearFade->stop();
    if (m_fields.reduceMotion) {
        hide();
        return;
    }
    m_isDisappearing = true;
    // The view stays on screen during the fade, so pointer events must pass through to what lies
    // beneath. appear() switches this back.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAccessibleName(QString());
    setToolTip(QString());
    // Starts from the current opacity, so leaving during a fade-in does not jump: at 0.6 it runs
    // from 0.6 to 0, still over the full 200 ms.
    m_appearFade->setStartValue(m_opacity);
    m_appearFade->setEndValue(0.0);
    m_appearFade->start();
}

void TranscribingView::enterEvent(QEnterEvent *event)
{
    // The callback may be unset, and calling an empty std::function throws.
    if (onHoverChanged)
        onHoverChanged(true);
    QWidget::enterEvent(event);
}

void TranscribingView::leaveEvent(QEvent *event)
{
    if (onHoverChanged)
        onHoverChanged(false);
    QWidget::leaveEvent(event);
}

void TranscribingView::resizeEvent(QResizeEvent *event)
{
    placeRotatingText();
    QWidget::resizeEvent(event);
}

void TranscribingView::placeRotatingText()
{
    // No layout manages the child, so it is stretched over the whole view by hand on each resize.
    m_rotatingText->setGeometry(rect());
}

void TranscribingView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    // The two weights add up to m_opacity. At opacity 0.8 and blend 0.25 the old line is drawn at
    // 0.6 and the new one at 0.2.
    if (m_previousLine && m_hoverBlend < 1) {
        painter.setOpacity(m_opacity * (1 - m_hoverBlend));
        paintLine(painter, *m_previousLine);
        painter.setOpacity(m_opacity * m_hoverBlend);
    }
    paintLine(painter, m_line);
}

void TranscribingView::paintLine(QPainter &painter, const TranscribingLine &line)
{
    if (line.kind == TranscribingLine::Kind::rotatingMessage)
        return;
    const QFont font = capsuleText::font(m_fields.theme, m_fields.fontAsset);
    const QRectF area(rect());
    if (line.kind == TranscribingLine::Kind::stageSeconds) {
        const double side = capsuleSymbol::side(QFontInfo(font).pixelSize());
        const capsuleText::FittedLine seconds =
            capsuleText::fit(line.text, font, area.width() - side - kStopwatchSpacing, 1.0);
        // Symbol, gap and digits are centred as one group. With a side of 12, a gap of 5 and
        // digits 13 wide, the group is 30 wide; around a centre of 100 the symbol starts at 85 and
        // the digits at 102.
        const double width = side + kStopwatchSpacing + seconds.width;
        const double left = area.center().x() - width / 2;
        capsuleSymbol::paint(painter, QStringLiteral("stopwatch"),
                             QRectF(left, area.center().y() - side / 2, side, side), m_fields.contentColor);
        capsuleText::drawLine(painter, QRectF(left + side + kStopwatchSpacing, area.top(), seconds.width, area.height()),
                              seconds, m_fields.contentColor);
        return;
    }
    // The fitted width, not the original one, is used for centring, so a line that was shrunk or
    // cut still sits in the middle.
    const capsuleText::FittedLine fitted = capsuleText::fit(line.text, font, area.width(), line.minimumScale);
    capsuleText::drawLine(painter,
                          QRectF(area.center().x() - fitted.width / 2, area.top(), fitted.width, area.height()),
                          fitted, m_fields.contentColor);
}

} // namespace talvenor
