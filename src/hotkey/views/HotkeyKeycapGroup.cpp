/*
 * Connects one keycap sequence to the shared feedback: stateChanged leads to followFeedback, which
 * lights the keys when the held hotkey equals m_config. Clearing goes the other way, into the
 * shared state, so it also reaches other groups on the same feedback. The objects referred to in
 * Dependencies must outlive the widget.
 */
#include "hotkey/views/HotkeyKeycapGroup.h"

#include "hotkey/HotkeyKeycapFeedback.h"

#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWindow>

namespace talvenor {

HotkeyKeycapGroup::HotkeyKeycapGroup(HotkeyConfig config, HotkeyKeycapSequence::Style style,
                                     Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_config(std::move(config))
    , m_dependencies(dependencies)
    , m_sequence(new HotkeyKeycapSequence(HotkeyConfig::keycaps(m_config, dependencies.keyboardLayout),
                                          dependencies.feedback.state().heldConfig == m_config, style,
                                          dependencies.language, dependencies.reduceMotion, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_sequence);

    connect(&m_dependencies.feedback, &HotkeyKeycapFeedback::stateChanged, this, &HotkeyKeycapGroup::followFeedback);
    // A window that had the focus gave it up; a window taking it from nobody resigned nothing.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
            [this, previous = QPointer<QWindow>(QGuiApplication::focusWindow())](QWindow *focus) mutable {
                // Going from window A to window B clears; going from no window to B does not. The
                // QPointer also reads null if the earlier window was destroyed.
                if (previous)
                    m_dependencies.feedback.clear();
                previous = focus;
            });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            m_dependencies.feedback.clear();
    });
}

void HotkeyKeycapGroup::setConfig(const HotkeyConfig &config)
{
    if (config == m_config)
        return;
    m_config = config;
    // A hotkey still held when it becomes the shown one keeps its lit look. m_config is already
    // the new one, so a followFeedback run by clear() compares against it.
    if (m_dependencies.feedback.state().heldConfig != config)
        m_dependencies.feedback.clear();
    m_sequence->setKeys(HotkeyConfig::keycaps(m_config, m_dependencies.keyboardLayout));
    // Needed when nothing was cleared, since this path then brings no stateChanged.
    followFeedback();
}

void HotkeyKeycapGroup::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_dependencies.feedback.clear();
}

void HotkeyKeycapGroup::followFeedback()
{
    m_sequence->setPressed(m_dependencies.feedback.state().heldConfig == m_config);
}

} // namespace talvenor
