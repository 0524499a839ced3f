/*
 * Shows one recording as a card and keeps it in step with the shared retry session and the history
 * store. The constructor builds the widgets once; later changes of the row, the retry or the copy
 * mark end in refresh(), which sets texts, icons, enabled states and visibility anew. Adopt and
 * discard act on the session, whose changed signal leads back to refresh(), while retry and delete
 * are only signalled outwards. When a refresh alters the height for the current width,
 * layoutChanged tells the list to measure again.
 */
#include "screens/history/HistoryRecordingCard.h"

#include "core/LanguageManager.h"
#include "history/HistoryStore.h"
#include "screens/history/HistoryIconButton.h"
#include "screens/history/HistoryRetrySession.h"
#include "screens/history/HistoryTextPreview.h"
#include "ui/ActionButtonLabel.h"
#include "ui/AppPalette.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvenor {

namespace {

constexpr int kIconSize = 16;

QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

QLabel *headline(const char *key, QWidget *parent)
{
    auto *label = new QLabel(localizedString(key), parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel *selectableText(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    // Recognised text is shown literally; with QLabel's automatic format, a text that looks like
    // HTML would be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QWidget *divider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain child widget shows its parent's background unless told to fill its own, so without
    // this the Window colour set below would stay invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, appPalette::separator(*parent));
    line->setPalette(palette);
    return line;
}

} // namespace

// Holds references to the store and the session through its dependencies, so both must outlive the
// card. The row arrives later through setRecording(); until then the card shows a default
// Recording.
HistoryRecordingCard::HistoryRecordingCard(Dependencies dependencies, QWidget *parent)
    : SettingsPanelCard(QMargins(16, 10, 16, 10), parent)
    , m_dependencies(std::move(dependencies))
{
    setObjectName(QStringLiteral("history-card"));
    m_copyReset.setSingleShot(true);
    m_copyReset.setInterval(kCopiedDuration);
    connect(&m_copyReset, &QTimer::timeout, this, [this] {
        m_isCopied = false;
        refresh();
    });

    auto *main = new QWidget(this);
    auto *mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(4);
    mainLayout->addWidget(buildHeader());
    m_preview = new HistoryTextPreview(main);
    // The preview changes height by itself, without refresh(), so cached heights are dropped
    // before the list hears of it and measures the card.
    connect(m_preview, &HistoryTextPreview::layoutChanged, this, [this] {
        invalidateLayouts();
        Q_EMIT layoutChanged();
    });
    mainLayout->addWidget(m_preview);
    addWidget(main);

    m_status = secondaryLabel(QString(), this);
    m_status->setObjectName(QStringLiteral("history-card-status"));
    addWidget(m_status);
    addWidget(buildRetryPanel());

    connect(&m_dependencies.retry, &HistoryRetrySession::changed, this, &HistoryRecordingCard::refresh);
    connect(&m_dependencies.store, &HistoryStore::reRecognitionChanged, this, &HistoryRecordingCard::refresh);
    // Comes last because refresh() uses the labels, buttons and panels made above without checking
    // them for null.
    refresh();
}

QString HistoryRecordingCard::displayText(const Recording &recording)
{
    return recording.preferredText();
}

// Asks the file system on each call, so a file removed while the card is shown is noticed at the
// next refresh().
bool HistoryRecordingCard::isAudioAvailable() const
{
    return m_recording.audioFilePath && QFileInfo::exists(*m_recording.audioFilePath);
}

// A null id matches nothing, not even a null target, so a card without an identified row never
// opens the retry panel.
bool HistoryRecordingCard::isRetryTarget() const
{
    const std::optional<QUuid> &target = m_dependencies.retry.recordingID();
    return target && !m_recording.id.isNull() && *target == m_recording.id;
}

bool HistoryRecordingCard::isRetryRunningShown() const
{
    // isHidden() reads the widget's own flag, which refresh() sets; isVisible() would also be
    // false while the card or its window is not on screen.
    return m_running && !m_running->isHidden();
}

QString HistoryRecordingCard::dateText() const
{
    if (!m_recording.createdAt.isValid())
        return localizedString("history.unknown_date");
    const QDateTime local = m_recording.createdAt.toLocalTime();
    // The interface language's conventions, whatever the system's locale says.
    const LanguageManager *language = LanguageManager::shared();
    if (language && language->language() == AppLanguage::zhHans)
        return QLocale(QLocale::Chinese, QLocale::China).toString(local, QStringLiteral("yyyy/M/d HH:mm"));
    // Also the fallback when there is no language manager. The locale supplies the month's short
    // name, while the pattern fixes the order and the 24-hour time.
    return QLocale(QLocale::English, QLocale::UnitedKingdom).toString(local, QStringLiteral("d MMM yyyy HH:mm"));
}

QString HistoryRecordingCard::applicationName() const
{
    if (!m_recording.sourceApp || m_recording.sourceApp->trimmed().isEmpty())
        return localizedString("history.unknown_app");
    return m_application.name.value_or(*m_recording.sourceApp);
}

void HistoryRecordingCard::setRecording(Recording recording, HistoryApplicationLabel application)
{
    m_recording = std::move(recording);
    m_application = std::move(application);
    // Cards are reused, so the copy timer and mark of the previous row are cleared before the
    // refresh; otherwise the new row would show a check mark for text that was never copied.
    m_copyReset.stop();
    m_isCopied = false;
    m_preview->setText(displayText(m_recording));
    refresh();
}

void HistoryRecordingCard::setApplicationLabel(const HistoryApplicationLabel &application)
{
    m_application = application;
    refresh();
}

QWidget *HistoryRecordingCard::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_date = secondaryLabel(QString(), header);
    m_date->setFont(caption);
    m_date->setObjectName(QStringLiteral("history-card-date"));
    row->addWidget(m_date);
    QLabel *dot = secondaryLabel(QStringLiteral("·"), header);
    dot->setFont(caption);
    row->addWidget(dot);
    m_applicationIcon = new QLabel(header);
    m_applicationIcon->setFixedSize(kIconSize, kIconSize);
    row->addWidget(m_applicationIcon);
    m_applicationName = secondaryLabel(QString(), header);
    m_applicationName->setFont(caption);
    m_applicationName->setObjectName(QStringLiteral("history-card-app"));
    m_applicationName->setMinimumWidth(40);
    // Ignored makes the layout disregard the label's size hint, so the label takes the width left
    // over and a long name cannot push the buttons out. With the hint in use, eliding could alter
    // the very width it is measured against.
    m_applicationName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_applicationName->installEventFilter(this);
    row->addWidget(m_applicationName, 1);
    row->addSpacing(8);

    const QColor accent = appPalette::brandAccent();
    m_copy = new HistoryIconButton(HistoryPopoverGlyph::copy, accent, header);
    m_retryButton = new HistoryIconButton(HistoryPopoverGlyph::retry, accent, header);
    m_delete = new HistoryIconButton(HistoryPopoverGlyph::trash, QColor(Qt::red), header);
    connect(m_copy, &QToolButton::clicked, this, &HistoryRecordingCard::copyText);
    connect(m_retryButton, &QToolButton::clicked, this, &HistoryRecordingCard::retryRequested);
    connect(m_delete, &QToolButton::clicked, this, &HistoryRecordingCard::deleteRequested);
    for (QToolButton *button : {static_cast<QToolButton *>(m_copy), static_cast<QToolButton *>(m_retryButton),
                                static_cast<QToolButton *>(m_delete)})
        row->addWidget(button);
    m_retryButton->setToolTip(localizedString("history.retry"));
    m_retryButton->setAccessibleName(localizedString("history.retry"));
    m_delete->setToolTip(localizedString("history.delete"));
    m_delete->setAccessibleName(localizedString("history.delete"));
    return header;
}

// Builds three parts that share one panel: the running indicator, the comparison of both texts and
// the error line. They are created once, and refresh() decides which are visible. Progress and
// candidate exclude each other, but an error can stand below a candidate whose saving failed.
QWidget *HistoryRecordingCard::buildRetryPanel()
{
    m_retryPanel = new QWidget(this);
    auto *panel = new QVBoxLayout(m_retryPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(12);

    m_running = new QWidget(m_retryPanel);
    auto *running = new QHBoxLayout(m_running);
    running->setContentsMargins(0, 0, 0, 0);
    running->setSpacing(8);
    auto *progress = new QProgressBar(m_running);
    // An equal minimum and maximum of 0 turns the bar into a busy indicator, which claims no
    // percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(48, 6);
    running->addWidget(progress);
    running->addWidget(secondaryLabel(localizedString("history.retrying"), m_running));
    running->addStretch(1);
    panel->addWidget(m_running);

    m_candidatePanel = new QWidget(m_retryPanel);
    auto *candidate = new QVBoxLayout(m_candidatePanel);
    candidate->setContentsMargins(0, 0, 0, 0);
    candidate->setSpacing(12);
    candidate->addWidget(divider(m_candidatePanel));
    candidate->addWidget(headline("history.current_text", m_candidatePanel));
    m_currentText = selectableText(m_candidatePanel);
    candidate->addWidget(m_currentText);
    candidate->addWidget(headline("history.new_text", m_candidatePanel));
    m_candidateText = selectableText(m_candidatePanel);
    m_candidateText->setObjectName(QStringLiteral("history-card-candidate"));
    candidate->addWidget(m_candidateText);
    auto *buttons = new QHBoxLayout;
    m_adopt = new QPushButton(localizedString("history.adopt"), m_candidatePanel);
    m_adopt->setDefault(true);
    m_discard = new QPushButton(localizedString("history.discard"), m_candidatePanel);
    applyActionButtonLabel(*m_adopt, ActionButtonProminence::regular);
    applyActionButtonLabel(*m_discard, ActionButtonProminence::regular);
    buttons->addWidget(m_adopt);
    buttons->addWidget(m_discard);
    buttons->addStretch(1);
    candidate->addLayout(buttons);
    connect(m_adopt, &QPushButton::clicked, this, [this] { m_dependencies.retry.adopt(m_dependencies.store); });
    connect(m_discard, &QPushButton::clicked, this, [this] { m_dependencies.retry.cancel(); });
    panel->addWidget(m_candidatePanel);

    m_retryError = new QLabel(m_retryPanel);
    m_retryError->setWordWrap(true);
    QPalette palette = m_retryError->palette();
    palette.setColor(QPalette::WindowText, appPalette::failure());
    m_retryError->setPalette(palette);
    panel->addWidget(m_retryError);
    return m_retryPanel;
}

void HistoryRecordingCard::invalidateLayouts()
{
    // Layouts and their items keep a height for a width until told otherwise; the list measures
    // the card right after a change, before the posted layout requests would have told them.
    for (QWidget *child : findChildren<QWidget *>())
        child->updateGeometry();
    for (QLayout *layout : findChildren<QLayout *>())
        layout->invalidate();
}

void HistoryRecordingCard::refresh()
{
    // Keeps the height query away from a width of 0; both measurements use this value, so they
    // compare like with like.
    const int width = std::max(this->width(), 1);
    // The height is measured before the first change and again after the last, and layoutChanged
    // goes out only if the two differ. That spares the list a new layout when, say, only an icon
    // changed.
    const int before = heightForWidth(width);
    const HistoryRetrySession &retry = m_dependencies.retry;
    const QString text = displayText(m_recording);
    const bool audio = isAudioAvailable();
    const bool target = isRetryTarget();

    m_date->setText(dateText());
    const QString name = applicationName();
    // The tooltip has to be set first, since elideApplicationName() takes the full name from it.
    m_applicationName->setToolTip(name);
    elideApplicationName();
    const QIcon icon = m_application.icon;
    m_applicationIcon->setPixmap(!icon.isNull()
                                     ? icon.pixmap(kIconSize, kIconSize)
                                     : renderHistoryPopoverGlyph(HistoryPopoverGlyph::unknownApp, kIconSize,
                                                                 palette().color(QPalette::PlaceholderText),
                                                                 devicePixelRatioF()));

    m_copy->setGlyph(m_isCopied ? HistoryPopoverGlyph::copied : HistoryPopoverGlyph::copy);
    m_copy->setToolTip(localizedString(m_isCopied ? "history.copied" : "history.copy"));
    m_copy->setAccessibleName(m_copy->toolTip());
    m_copy->setEnabled(!text.isEmpty());
    // One retry runs, or waits for its decision, at a time, whichever card it belongs to.
    // A row still waiting for room is not in the store yet: nothing can change it there, but it
    // can be deleted.
    const bool held = m_dependencies.store.isAwaitingStore(m_recording.id);
    m_retryButton->setEnabled(audio && !held && m_dependencies.isServiceConfigured && !m_recording.id.isNull() &&
                              !m_dependencies.store.isReRecognizing() && !retry.isRunning() && !retry.candidate());
    m_retryButton->setAccessibleDescription(target && retry.isRunning() ? localizedString("history.retrying")
                                                                        : QString());
    // Only the row being retried is locked; once its run has ended, it can be deleted even with a
    // candidate waiting.
    m_delete->setEnabled(!(target && retry.isRunning()));

    // The first matching case wins, so one line at most is shown: a held row without audio reports
    // that it is not saved, not the missing file. With no case the label is hidden and keeps its
    // old text.
    const char *statusKey = nullptr;
    if (held)
        statusKey = m_dependencies.store.heldTakesCause() == HeldTakeCause::noRoom ? "history.not_saved_yet"
                                                                                  : "history.not_saved_yet_unwritable";
    else if (!audio)
        statusKey = "history.audio_unavailable";
    else if (m_recording.isUnfinished())
        statusKey = "history.processing_unfinished";
    else if (!m_dependencies.isServiceConfigured)
        statusKey = "history.service_unavailable";
    if (statusKey)
        m_status->setText(localizedString(statusKey));
    m_status->setVisible(statusKey != nullptr);

    m_retryPanel->setVisible(target);
    m_running->setVisible(target && retry.isRunning());
    m_candidatePanel->setVisible(target && retry.candidate().has_value());
    if (retry.candidate()) {
        m_currentText->setText(text.isEmpty() ? localizedString("history.no_text") : text);
        m_candidateText->setText(retry.candidate()->text);
    }
    // Checked apart from the candidate, because a failed save leaves both: the candidate stays up
    // for another try with the error below it.
    m_retryError->setVisible(target && retry.errorKey().has_value());
    if (retry.errorKey())
        m_retryError->setText(localizedString(*retry.errorKey()));
    // Must precede the second measurement, which could otherwise return the height cached before
    // the changes.
    invalidateLayouts();
    if (heightForWidth(width) != before)
        Q_EMIT layoutChanged();
}

void HistoryRecordingCard::elideApplicationName()
{
    // The tooltip holds the whole name.
    const QString name = m_applicationName->toolTip();
    // A width of 0 or 1 leaves nothing to elide into, so 240 pixels are assumed until a resize
    // event brings a usable one.
    const int room = m_applicationName->width() > 1 ? m_applicationName->width() : 240;
    m_applicationName->setText(m_applicationName->fontMetrics().elidedText(name, Qt::ElideRight, room));
}

bool HistoryRecordingCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_applicationName && event->type() == QEvent::Resize)
        elideApplicationName();
    return SettingsPanelCard::eventFilter(watched, event);
}

void HistoryRecordingCard::copyText()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    clipboard->setText(displayText(m_recording));
    m_isCopied = true;
    // A second copy within the time starts it again.
    m_copyReset.start();
    refresh();
}

void HistoryRecordingCard::hideEvent(QHideEvent *event)
{
    SettingsPanelCard::hideEvent(event);
    m_copyReset.stop();
    // With its timer stopped the mark would stay until something else cleared it, so it is cleared
    // here and the card returns with the plain copy icon.
    if (m_isCopied) {
        m_isCopied = false;
        refresh();
    }
}

} // namespace talvenor
