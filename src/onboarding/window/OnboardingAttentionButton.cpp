/*
 * Wraps a push button and lets a light band pass over it repeatedly to draw attention, with a
 * pause after each pass. The setters and window state are condensed into a request, and a restart
 * happens only when that request differs from the one last acted on or the widget is shown. Every
 * restart or stop raises a generation number, and callbacks carry the number they were started
 * with, so leftovers of an earlier run can recognise themselves and do nothing. A click ends the
 * highlight before it is passed on as triggered.
 */
#include "onboarding/window/OnboardingAttentionButton.h"

#include "onboarding/window/OnboardingMotion.h"
#include "onboarding/window/OnboardingSweepBand.h"
#include "platform/Clock.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace talvenor {

// Draws the band above the button from the owner's sweep state and holds none of its own. It
// ignores the mouse, so clicks reach the button underneath.
class OnboardingAttentionButton::Overlay : public QWidget {
public:
    explicit Overlay(OnboardingAttentionButton &owner)
        : QWidget(&owner)
        , m_owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_owner.m_showsSweep)
            return;
        const OnboardingSweepBand band = OnboardingSweepBand::at(size(), m_owner.m_sweepPhase);
        if (band.opacity <= 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 7, 7);
        // The clip is set before the transform and therefore stays fixed to the button's rounded
        // outline while the band moves.
        painter.setClipPath(clip);
        painter.setOpacity(band.opacity);
        painter.setTransform(band.transform);
        QLinearGradient gradient(0, 0, band.width, 0);
        gradient.setColorAt(0, QColor(255, 255, 255, 0));
        gradient.setColorAt(0.5, QColor(255, 255, 255, int(0.45 * 255)));
        gradient.setColorAt(1, QColor(255, 255, 255, 0));
        painter.fillRect(QRectF(0, 0, band.width, band.height), gradient);
    }

private:
    OnboardingAttentionButton &m_owner;
};

OnboardingAttentionButton::OnboardingAttentionButton(Clock &clock, QPushButton *button, bool reduceMotion, QWidget *parent)
    : QWidget(parent)
    , m_button(button)
    , m_pass(std::make_unique<OnboardingMotion>(clock, OnboardingMotion::kLoopFrameInterval))
    , m_pause(clock.createTimer())
    , m_reduceMotion(reduceMotion)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    m_overlay = new Overlay(*this);
    m_pause->setParent(this);
    connect(m_button, &QPushButton::clicked, this, [this] {
        // Stopping comes first so that a handler of triggered may change the request and start a
        // new run without having it cancelled here.
        stopHighlight();
        Q_EMIT triggered();
    });
}

OnboardingAttentionButton::~OnboardingAttentionButton() = default;

void OnboardingAttentionButton::setAttentionEnabled(bool isEnabled)
{
    m_isEnabled = isEnabled;
    requestMayHaveChanged();
}

void OnboardingAttentionButton::setPageReady(bool isPageReady)
{
    m_isPageReady = isPageReady;
    requestMayHaveChanged();
}

void OnboardingAttentionButton::setReduceMotion(bool reduceMotion)
{
    m_reduceMotion = reduceMotion;
    requestMayHaveChanged();
}

void OnboardingAttentionButton::markWindowClosed()
{
    m_isWindowClosed = true;
    stopHighlight();
    // Records the closed state as already handled, so later changes to attention or page readiness
    // compare equal and do not restart.
    m_runningRequest = request();
}

OnboardingAttentionButton::Request OnboardingAttentionButton::request() const
{
    return {.enabled = m_isEnabled && m_isPageReady && !m_isWindowClosed, .reduceMotion = m_reduceMotion};
}

void OnboardingAttentionButton::requestMayHaveChanged()
{
    // While hidden, changes are only stored; showEvent restarts with the latest values. After a
    // click the recorded request is still the same, so setting an unchanged value does not bring
    // the highlight back.
    if (!isVisible() || (m_hasRun && request() == m_runningRequest))
        return;
    restart();
}

void OnboardingAttentionButton::restart()
{
    m_hasRun = true;
    m_runningRequest = request();
    m_pass->stop();
    m_pause->stop();
    resetBand();
    // If generation 1 is running, the new run becomes 2, and any callback still holding 1 fails
    // the check in ownsBand.
    const int generation = m_state.generation + 1;
    m_state = {.generation = generation, .isActive = m_runningRequest.enabled && !m_runningRequest.reduceMotion};
    if (m_state.isActive)
        startPass(generation);
}

bool OnboardingAttentionButton::ownsBand(int generation) const
{
    return m_state.isActive && m_state.generation == generation;
}

void OnboardingAttentionButton::startPass(int generation)
{
    if (!ownsBand(generation))
        return;
    resetBand();
    m_showsSweep = true;
    m_pass->start(kPassDuration, [this, generation](double progress) {
        if (!ownsBand(generation))
            return m_pass->stop();
        m_sweepPhase = progress;
        m_overlay->update();
        if (progress < 1.0)
            return;
        resetBand();
        // The timer is reused for every pause. Without dropping the previous connection, each pass
        // would add another, and one timeout would then call startPass several times.
        m_pause->disconnect(this);
        connect(m_pause.get(), &ClockTimer::timedOut, this, [this, generation] { startPass(generation); });
        m_pause->start(kPauseDuration);
    });
}

void OnboardingAttentionButton::stopHighlight()
{
    // Raises the generation as well as clearing the active flag, so a later run cannot be mistaken
    // for the one stopped here.
    m_state = {.generation = m_state.generation + 1, .isActive = false};
    m_pass->stop();
    m_pause->stop();
    resetBand();
}

void OnboardingAttentionButton::resetBand()
{
    m_showsSweep = false;
    m_sweepPhase = 0;
    m_overlay->update();
}

void OnboardingAttentionButton::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_overlay->raise();
    restart();
}

void OnboardingAttentionButton::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Off the screen the band would only cost wake-ups; it starts afresh when shown again.
    stopHighlight();
    // Forgetting the run lets the next show begin again even if the request has not changed.
    m_hasRun = false;
}

void OnboardingAttentionButton::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The overlay is not in the layout, so it has to be resized by hand to keep covering the
    // button.
    m_overlay->setGeometry(rect());
}

} // namespace talvenor
