#include "overlay/RecordingOverlayPanel.h"

#include "ui/NonActivatingPanel.h"
#include "ui/PanelTranslucency.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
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
    m_window->installEventFilter(this);
    m_translucency = new PanelTranslucency(*m_window, [window = m_window] {
        QPainterPath capsule;
        if (window)
            capsule.addRoundedRect(QRectF(window->rect()), kCornerRadius, kCornerRadius);
        return capsule;
    });
    return m_window;
}

void RecordingOverlayPanel::beginPresentation()
{
    ++m_generation;
    m_isTranscribing = false;
    m_cancelTranscription = nullptr;
    m_transcribingStatus.stopQualityWait();
}

void RecordingOverlayPanel::present(const QString &text, Sizing sizing)
{
    QWidget *panel = window();
    m_label->setText(text);
    if (sizing == Sizing::growOnly && panel->isVisible())
        panel->resize(panel->size().expandedTo(panel->sizeHint()));
    else
        panel->adjustSize();
    m_translucency->refresh();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        panel->move(area.center().x() - panel->width() / 2, area.bottom() - panel->height() - 80);
    }
    panel->show();
}

void RecordingOverlayPanel::showTranscribing(double durationSeconds, std::function<void()> cancel)
{
    beginPresentation();
    m_isTranscribing = true;
    m_cancelTranscription = std::move(cancel);
    m_transcribingStatus.begin(durationSeconds);
    present(m_transcribingStatus.text(), Sizing::fit);
}

void RecordingOverlayPanel::updateQualityWait(const QUuid &sessionID, std::optional<QualityWaitStage> stage,
                                              std::optional<QString> messageKey)
{
    if (!m_isTranscribing)
        return;
    if (m_transcribingStatus.updateQualityWait(sessionID, stage, std::move(messageKey)))
        present(m_transcribingStatus.text(), Sizing::growOnly);
}

bool RecordingOverlayPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || !m_isTranscribing)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
        if (m_transcribingStatus.setHovering(event->type() == QEvent::Enter))
            present(m_transcribingStatus.text(), Sizing::growOnly);
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_cancelTranscription) {
            // Cancelling hides the capsule, which drops the callback while it runs.
            const std::function<void()> cancel = m_cancelTranscription;
            cancel();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void RecordingOverlayPanel::showHint(const QString &message, double seconds, bool persistent)
{
    beginPresentation();
    present(message, Sizing::fit);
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
    beginPresentation();
    if (m_window)
        m_window->hide();
}

bool RecordingOverlayPanel::isVisible() const
{
    return m_window && m_window->isVisible();
}

QString RecordingOverlayPanel::text() const
{
    return m_label ? m_label->text() : QString();
}

} // namespace talvenor
