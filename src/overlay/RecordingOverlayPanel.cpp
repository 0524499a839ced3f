#include "overlay/RecordingOverlayPanel.h"

#include "ui/NonActivatingPanel.h"
#include "ui/PanelTranslucency.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace talvenor {

RecordingOverlayPanel::RecordingOverlayPanel(QObject *parent)
    : QObject(parent)
{
}

RecordingOverlayPanel::~RecordingOverlayPanel()
{
    delete m_window.data();
}

QWidget *RecordingOverlayPanel::window()
{
    if (m_window)
        return m_window;
    // The capsule draws itself and never takes the keyboard from the field being dictated into.
    m_window = new QWidget(nullptr, nonActivatingPanel::windowFlags());
    nonActivatingPanel::showWithoutActivating(*m_window);
    // Only the capsule is drawn; its corners show what lies beneath.
    m_window->setAttribute(Qt::WA_TranslucentBackground);
    m_window->setObjectName(QStringLiteral("recording-overlay"));
    m_window->setStyleSheet(
        QStringLiteral("#recording-overlay { background: #202124; border-radius: %1px; }"
                       "QLabel { color: white; padding: 8px 16px; }")
            .arg(kCornerRadius));
    auto *layout = new QHBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(m_window);
    layout->addWidget(m_label);
    m_translucency = new PanelTranslucency(*m_window, [window = m_window] {
        QPainterPath capsule;
        if (window)
            capsule.addRoundedRect(QRectF(window->rect()), kCornerRadius, kCornerRadius);
        return capsule;
    });
    return m_window;
}

void RecordingOverlayPanel::showHint(const QString &message, double seconds, bool persistent)
{
    QWidget *panel = window();
    m_label->setText(message);
    panel->adjustSize();
    m_translucency->refresh();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        panel->move(area.center().x() - panel->width() / 2, area.bottom() - panel->height() - 80);
    }
    panel->show();
    if (persistent)
        return;
    const quint64 generation = m_generation;
    QTimer::singleShot(std::chrono::milliseconds(qRound64(seconds * 1000)), this, [this, generation] {
        if (generation != m_generation)
            return;
        hide();
        if (onTransientFeedbackEnded)
            onTransientFeedbackEnded();
    });
}

void RecordingOverlayPanel::hide()
{
    ++m_generation;
    if (m_window)
        m_window->hide();
}

bool RecordingOverlayPanel::isVisible() const
{
    return m_window && m_window->isVisible();
}

QString RecordingOverlayPanel::hintText() const
{
    return m_label ? m_label->text() : QString();
}

} // namespace talvenor
