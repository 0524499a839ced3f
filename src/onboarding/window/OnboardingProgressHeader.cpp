/*
 * Draws the header as a strip inside a fixed-height frame and moves it by writing an opacity and
 * an offset. present() picks the target and either jumps there or starts a motion whose frames
 * call showAt(), which stores both values so that an interrupted motion can carry on from where it
 * stood. The strip is in no layout: showAt() and resizeEvent() place it by hand from the stored
 * offset. Step changes enter through setPosition(), which turns position and count into the bar's
 * fill and sweep time and rewrites the counter.
 */
#include "onboarding/window/OnboardingProgressHeader.h"

#include "core/LanguageManager.h"
#include "onboarding/window/OnboardingAnimatedProgressBar.h"
#include "onboarding/window/OnboardingMotion.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace talvenor {

OnboardingProgressHeader::OnboardingProgressHeader(Clock &clock, bool reduceMotion, QWidget *parent)
    : QWidget(parent)
    , m_strip(new QWidget(this))
    , m_fade(new QGraphicsOpacityEffect(m_strip))
    , m_motion(new OnboardingMotion(clock, OnboardingMotion::kFrameInterval, this))
    , m_counter(new QLabel(m_strip))
    , m_bar(new OnboardingAnimatedProgressBar(clock, reduceMotion, m_strip))
{
    setFixedHeight(kHeight);
    // The strip, background and all, fades and slides inside this frame, which cuts it off.
    m_strip->setAutoFillBackground(true);
    m_strip->setBackgroundRole(QPalette::Window);
    // At rest the strip is drawn plainly; the effect is on only while it is not wholly opaque.
    m_fade->setEnabled(false);
    m_strip->setGraphicsEffect(m_fade);
    auto *column = new QVBoxLayout(m_strip);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *titleRow = new QWidget(m_strip);
    titleRow->setFixedHeight(44);
    auto *row = new QHBoxLayout(titleRow);
    row->setContentsMargins(32, 0, 32, 0);
    auto *name = new QLabel(QStringLiteral("Talvenor"), titleRow);
    QFont nameFont = name->font();
    nameFont.setPixelSize(14);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    row->addWidget(name);
    row->addStretch(1);
    QFont captionFont = m_counter->font();
    captionFont.setPixelSize(11);
    m_counter->setFont(captionFont);
    m_counter->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_counter);
    column->addWidget(titleRow);
    column->addWidget(m_bar);
    column->addStretch(1);
    retranslate();
}

double OnboardingProgressHeader::progress(int position, int count)
{
    // Step 3 of 6 fills 0.5 of the bar; a single step at position 1 gives 1.0, a full bar.
    return count >= 2 ? double(position) / double(count) : double(position);
}

double OnboardingProgressHeader::sweepDuration(int position, int count)
{
    // A single step counts as the last one; this also keeps count - 1 below from being a zero
    // divisor.
    if (count < 2)
        return 0.9;
    // x runs from 0 on the first step to 1 on the last: of five steps, the third has x = 0.5 and
    // takes 1.1 s. Positions outside the range are held to 1.3 and 0.9.
    const double x = double(position - 1) / double(count - 1);
    return x <= 0 ? 1.3 : 1.3 - 0.4 * std::min(x, 1.0);
}

void OnboardingProgressHeader::setPosition(int position, int count)
{
    m_position = position;
    m_count = count;
    m_bar->setSweepDuration(sweepDuration(position, count));
    m_bar->setProgress(progress(position, count));
    retranslate();
}

void OnboardingProgressHeader::setActive(bool isActive)
{
    m_bar->setActive(isActive);
}

void OnboardingProgressHeader::setComplete(bool isComplete)
{
    m_bar->setComplete(isComplete);
}

void OnboardingProgressHeader::markWindowClosed()
{
    m_bar->markWindowClosed();
}

QString OnboardingProgressHeader::counterText() const
{
    return formatCounter(localizedString("onboarding.progress_fmt"), m_position, m_count);
}

QString OnboardingProgressHeader::formatCounter(const QString &format, int position, int count)
{
    // A missing table reads as the bare key, which has no place for the numbers.
    if (!format.contains(QLatin1String("%1")))
        return format;
    // The first arg() fills the lowest-numbered marker, the second the next one, so a translation
    // may put the count before the position.
    return format.arg(position).arg(count);
}

void OnboardingProgressHeader::retranslate()
{
    m_counter->setText(counterText());
}

void OnboardingProgressHeader::present(bool isShown, bool animated)
{
    // A repeated call is dropped only at rest. While a motion runs it goes through, so an
    // unanimated call for the same target ends the motion at once.
    if (isShown == m_isPresented && !m_motion->isRunning())
        return;
    m_isPresented = isShown;
    // Clicks pass through from the start of a fade-out, not from its end.
    setAttribute(Qt::WA_TransparentForMouseEvents, !isShown);
    const double targetOpacity = isShown ? 1 : 0;
    const double targetOffset = isShown ? 0 : kHiddenOffset;
    m_motion->stop();
    // The widget must be visible before a fade-in begins; a fade-out hides it only on its last
    // frame.
    if (isShown)
        show();
    if (!animated) {
        showAt(targetOpacity, targetOffset);
        setVisible(isShown);
        return;
    }
    // Starting from the current values avoids a jump when the direction turns. A fade-out from
    // rest stopped at t = 0.5 has eased 0.25, so opacity 0.75 and offset -3, and the fade-in sets
    // out from there.
    const double fromOpacity = m_opacity;
    const double fromOffset = m_offset;
    m_motion->start(kPresentDuration, [this, isShown, fromOpacity, fromOffset, targetOpacity, targetOffset](double t) {
        // Ease-out as it comes, ease-in as it goes.
        const double eased = isShown ? 1 - (1 - t) * (1 - t) : t * t;
        showAt(fromOpacity + (targetOpacity - fromOpacity) * eased, fromOffset + (targetOffset - fromOffset) * eased);
        // The motion's last frame is exactly 1, so the hide is sure to come unless the motion is
        // stopped or restarted first.
        if (t >= 1 && !isShown)
            hide();
    });
}

void OnboardingProgressHeader::showAt(double opacity, double offset)
{
    m_opacity = opacity;
    m_offset = offset;
    m_fade->setOpacity(opacity);
    m_fade->setEnabled(opacity < 1);
    m_strip->setGeometry(0, int(std::lround(offset)), width(), kHeight);
}

void OnboardingProgressHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Uses the stored offset, so a resize in the middle of a slide keeps the strip where it was.
    m_strip->setGeometry(0, int(std::lround(m_offset)), width(), kHeight);
}

} // namespace talvenor
