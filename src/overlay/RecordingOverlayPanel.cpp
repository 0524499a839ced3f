#include "overlay/RecordingOverlayPanel.h"

#include "core/LanguageManager.h"
#include "overlay/CapsuleColors.h"
#include "overlay/CapsuleSurface.h"
#include "overlay/OverlayPreferenceKeys.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "ui/NonActivatingPanel.h"
#include "ui/PanelTranslucency.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace talvenor {

namespace {

const QString kClickEditKey = QStringLiteral("overlay.click_edit");
const QString kTranscriptionFailedKey = QStringLiteral("overlay.transcription_failed");
const QString kRetryTranscriptionKey = QStringLiteral("overlay.retry_transcription");
const QString kPendingResultsKey = QStringLiteral("overlay.pending_results");

// Runs a callback held by the panel through a copy: the callback may show another look or hide
// the capsule, which drops the one held.
void runCopy(const std::function<void()> &action)
{
    if (!action)
        return;
    const std::function<void()> copy = action;
    copy();
}

} // namespace

RecordingOverlayPanel::RecordingOverlayPanel(Clock *clock, PreferenceStore *preferences, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? *clock : SystemClock::instance())
    , m_preferences(preferences)
    , m_progressTimer(m_clock.createTimer(this))
    , m_dismissTimer(m_clock.createTimer(this))
{
    connect(m_progressTimer.get(), &ClockTimer::timedOut, this, [this] {
        m_progress.tick();
        publishProgress(m_progress.value);
    });
    connect(m_dismissTimer.get(), &ClockTimer::timedOut, this, &RecordingOverlayPanel::endTransientFeedback);
}

RecordingOverlayPanel::~RecordingOverlayPanel()
{
    delete m_window.data();
}

CapsuleSurface *RecordingOverlayPanel::window()
{
    if (m_window)
        return m_window;
    // The capsule draws itself and never takes the keyboard from the field being dictated into.
    m_window = new CapsuleSurface(nonActivatingPanel::windowFlags());
    nonActivatingPanel::showWithoutActivating(*m_window);
    // Only the capsule is drawn; its corners show what lies beneath.
    m_window->setAttribute(Qt::WA_TranslucentBackground);
    m_window->setObjectName(QStringLiteral("recording-overlay"));
    m_window->installEventFilter(this);
    m_translucency = new PanelTranslucency(*m_window, [window = m_window] {
        return window ? window->outline() : QPainterPath();
    });
    return m_window;
}

void RecordingOverlayPanel::beginPresentation(Look look)
{
    ++m_generation;
    m_look = look;
    m_hasTransientFeedback = false;
    m_isLiveFinishing = false;
    m_dismissTimer->stop();
    m_progressTimer->stop();
    cancelFailedDismissal();
    m_cancelTranscription = nullptr;
    m_completedTapped = nullptr;
    m_failedTapped = nullptr;
    m_transcribingStatus.stopQualityWait();
    m_transcribingStatus.setHovering(false);
    if (m_window) {
        m_window->setDanger(false);
        m_window->setProgress(std::nullopt);
        m_window->setToolTip({});
        m_window->setAccessibleName({});
        m_window->setAccessibleDescription({});
        m_window->unsetCursor();
    }
}

void RecordingOverlayPanel::present(const CapsuleRow &row, Sizing sizing)
{
    CapsuleSurface *panel = window();
    panel->setRow(row);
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

void RecordingOverlayPanel::presentTranscribingLine(Sizing sizing)
{
    present(CapsuleRow::line(m_transcribingStatus.text()), sizing);
}

void RecordingOverlayPanel::showTranscribing(double durationSeconds, std::function<void()> cancel)
{
    presentTranscribing(durationSeconds, std::nullopt, std::move(cancel));
}

quint64 RecordingOverlayPanel::showLiveFinishing(std::function<void()> cancel)
{
    presentTranscribing(0, localizedString(QStringLiteral("insertion.finishing")), std::move(cancel));
    m_isLiveFinishing = true;
    // The text is already being written: the progress skips the wait for a stream.
    m_progress.stage = TranscriptionProgressStage::streaming;
    return m_generation;
}

void RecordingOverlayPanel::presentTranscribing(double durationSeconds, std::optional<QString> message,
                                                std::function<void()> cancel)
{
    beginPresentation(Look::transcribing);
    m_cancelTranscription = std::move(cancel);
    m_progress = {};
    m_transcribingStatus.begin(durationSeconds);
    m_transcribingStatus.setMessage(std::move(message));
    presentTranscribingLine(Sizing::fit);
    publishProgress(0);
    startProgressTimer();
}

void RecordingOverlayPanel::endTranscribing(quint64 generation)
{
    if (generation != m_generation || m_look != Look::transcribing || !m_isLiveFinishing)
        return;
    finishProgress();
    hide();
}

void RecordingOverlayPanel::updateQualityWait(const QUuid &sessionID, std::optional<QualityWaitStage> stage,
                                              std::optional<QString> messageKey)
{
    if (m_look != Look::transcribing)
        return;
    if (m_transcribingStatus.updateQualityWait(sessionID, stage, std::move(messageKey)))
        presentTranscribingLine(Sizing::growOnly);
}

void RecordingOverlayPanel::startProgressTimer()
{
    m_progressTimer->start(kProgressInterval, ClockTimer::Mode::Repeating);
}

void RecordingOverlayPanel::beginStreamingProgress()
{
    m_progressTimer->stop();
    m_progress.beginStreaming();
    publishProgress(m_progress.value);
    startProgressTimer();
}

void RecordingOverlayPanel::advanceStreamingProgress()
{
    m_progress.advance();
    publishProgress(m_progress.value);
}

void RecordingOverlayPanel::finishProgress()
{
    if (m_transcribingStatus.stage() || m_transcribingStatus.messageKey()) {
        m_transcribingStatus.stopQualityWait();
        if (m_look == Look::transcribing)
            presentTranscribingLine(Sizing::growOnly);
    }
    m_progressTimer->stop();
    m_progress.finish();
    publishProgress(m_progress.value);
}

void RecordingOverlayPanel::publishProgress(double value)
{
    m_transcriptionProgress = value;
    if (m_window)
        m_window->setProgress(drawnProgress());
}

std::optional<double> RecordingOverlayPanel::drawnProgress() const
{
    // The cancel offer replaces the fill; no other look draws one.
    if (m_look != Look::transcribing || m_transcribingStatus.isHovering())
        return std::nullopt;
    return m_transcriptionProgress;
}

bool RecordingOverlayPanel::isProgressTimerActive() const
{
    return m_progressTimer->isActive();
}

void RecordingOverlayPanel::showCompleted(std::optional<QString> message, std::function<void()> onTap)
{
    beginPresentation(Look::completed);
    present(CapsuleRow{.symbol = CapsuleSymbol::Kind::checkmark,
                       .symbolColor = capsulecolors::kSuccessIndicator,
                       .text = message.value_or(localizedString(kClickEditKey)),
                       .textOpacity = 0.8,
                       .spacing = 6,
                       .reservedTexts = {}},
            Sizing::fit);
    m_hasTransientFeedback = true;
    publishProgress(1.0);
    m_completedTapped = std::move(onTap);
    scheduleDismissal(completedDisplayDuration());
}

std::chrono::seconds RecordingOverlayPanel::completedDisplayDuration() const
{
    if (!m_preferences)
        return kDefaultCompletedDisplayDuration;
    const QVariant stored =
        m_preferences->value(QString::fromLatin1(overlaykeys::kCompletedEditButtonDisplaySeconds));
    // Only the three choices the settings offer count; anything else stored keeps the default.
    const bool isInteger = stored.typeId() == QMetaType::Int || stored.typeId() == QMetaType::LongLong;
    const qlonglong seconds = isInteger ? stored.toLongLong() : 0;
    if (seconds == 3 || seconds == 5 || seconds == 8)
        return std::chrono::seconds(seconds);
    return kDefaultCompletedDisplayDuration;
}

void RecordingOverlayPanel::showFailed(std::optional<QString> message, std::function<void()> retry)
{
    beginPresentation(Look::failed);
    m_isFailedHovered = false;
    presentFailedRow(Sizing::fit);
    // The detail is for whoever looks closer: the tooltip and what assistive technology reads.
    m_window->setToolTip(message.value_or(localizedString(kTranscriptionFailedKey)));
    m_window->setAccessibleDescription(message.value_or(QString()));
    m_hasTransientFeedback = true;
    publishProgress(0);
    m_failedTapped = std::move(retry);
    m_failedCountdown.start(kFailedDisplayDuration, m_clock.monotonicNow());
    scheduleDismissal(kFailedDisplayDuration);
}

// At rest the failed capsule reads as failed and under the pointer offers to retry; the
// pending-results capsule says how many results wait, its symbol lit up under the pointer.
void RecordingOverlayPanel::presentFailedRow(Sizing sizing)
{
    CapsuleRow row{.symbol = CapsuleSymbol::Kind::warning,
                   .symbolColor = m_isFailedHovered ? capsulecolors::kContent : capsulecolors::kWarningIndicator,
                   .text = {},
                   .textOpacity = 0.9,
                   .spacing = 5,
                   .reservedTexts = {}};
    if (m_look == Look::pendingResults) {
        row.text = localizedString(kPendingResultsKey).arg(m_pendingResultCount);
    } else {
        const QString failed = localizedString(kTranscriptionFailedKey);
        const QString retry = localizedString(kRetryTranscriptionKey);
        row.reservedTexts = {failed, retry};
        row.text = failed;
        if (m_isFailedHovered) {
            row.symbol = CapsuleSymbol::Kind::retry;
            row.text = retry;
        }
    }
    present(row, sizing);
    m_window->setAccessibleName(row.text);
}

void RecordingOverlayPanel::showPendingResults(int count, std::function<void()> open)
{
    if (count <= 0)
        return;
    beginPresentation(Look::pendingResults);
    m_pendingResultCount = count;
    presentFailedRow(Sizing::fit);
    m_window->setToolTip(m_window->row().text);
    publishProgress(0);
    m_failedTapped = std::move(open);
}

void RecordingOverlayPanel::openPendingResults()
{
    const std::function<void()> open = std::exchange(m_failedTapped, nullptr);
    if (open)
        open();
}

void RecordingOverlayPanel::retryFailed()
{
    // One retry per failed capsule; the capsule stays until the retried dictation shows its own.
    cancelFailedDismissal();
    m_dismissTimer->stop();
    const std::function<void()> retry = std::exchange(m_failedTapped, nullptr);
    if (retry)
        retry();
}

void RecordingOverlayPanel::handleFailedHover(bool hovering)
{
    if (m_look != Look::failed)
        return;
    m_dismissTimer->stop();
    if (hovering) {
        m_failedCountdown.pause(m_clock.monotonicNow());
        return;
    }
    if (const auto remaining = m_failedCountdown.resume(m_clock.monotonicNow())) {
        scheduleDismissal(std::chrono::ceil<std::chrono::milliseconds>(*remaining));
        return;
    }
    endTransientFeedback();
}

void RecordingOverlayPanel::cancelFailedDismissal()
{
    m_failedCountdown.cancel();
    m_isFailedHovered = false;
}

void RecordingOverlayPanel::scheduleDismissal(std::chrono::milliseconds delay)
{
    m_dismissTimer->start(std::max(delay, std::chrono::milliseconds(0)), ClockTimer::Mode::SingleShot);
}

void RecordingOverlayPanel::endTransientFeedback()
{
    hide();
    if (onTransientFeedbackEnded)
        onTransientFeedbackEnded();
}

void RecordingOverlayPanel::setTranscribingHover(bool hovering)
{
    if (!m_transcribingStatus.setHovering(hovering))
        return;
    m_window->setDanger(hovering);
    m_window->setProgress(drawnProgress());
    presentTranscribingLine(Sizing::growOnly);
}

bool RecordingOverlayPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    const bool isHoverEvent = event->type() == QEvent::Enter || event->type() == QEvent::Leave;
    const bool isEntering = event->type() == QEvent::Enter;
    const bool isLeftClick = event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    switch (m_look) {
    case Look::transcribing:
        if (isHoverEvent)
            setTranscribingHover(isEntering);
        if (isLeftClick && m_cancelTranscription) {
            runCopy(m_cancelTranscription);
            return true;
        }
        break;
    case Look::completed:
        if (isLeftClick && m_completedTapped) {
            runCopy(m_completedTapped);
            return true;
        }
        break;
    case Look::failed:
    case Look::pendingResults:
        if (isHoverEvent && m_isFailedHovered != isEntering) {
            m_isFailedHovered = isEntering;
            presentFailedRow(Sizing::growOnly);
            if (isEntering)
                m_window->setCursor(Qt::PointingHandCursor);
            else
                m_window->unsetCursor();
            handleFailedHover(isEntering);
        }
        if (isLeftClick) {
            if (m_look == Look::failed)
                retryFailed();
            else
                openPendingResults();
            return true;
        }
        break;
    case Look::none:
    case Look::hint:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void RecordingOverlayPanel::showHint(const QString &message, double seconds, bool persistent)
{
    beginPresentation(Look::hint);
    present(CapsuleRow::line(message, 0.9), Sizing::fit);
    m_window->setAccessibleName(message);
    publishProgress(0);
    m_hasTransientFeedback = true;
    if (persistent)
        return;
    scheduleDismissal(std::chrono::milliseconds(qRound64(seconds * 1000)));
}

void RecordingOverlayPanel::hide()
{
    beginPresentation(Look::none);
    if (m_window)
        m_window->hide();
}

bool RecordingOverlayPanel::isVisible() const
{
    return m_window && m_window->isVisible();
}

QString RecordingOverlayPanel::text() const
{
    return m_window ? m_window->row().text : QString();
}

} // namespace talvenor
