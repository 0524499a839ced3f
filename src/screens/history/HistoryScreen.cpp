/*
 * Builds the history page and keeps it in step with the store. Store and hotkey signals lead to
 * refresh(), which works out the visible page, the button state and the texts anew from current
 * values. Card buttons arrive through the connections made in makeCard() and end in
 * retryRecording() or requestDelete(), and both ways of deleting pass confirm() before they touch
 * the store. m_recordingIds holds the last known ids, so that a retry can be stopped once its
 * recording is gone. Showing the page triggers a fetch and an application scan, and hiding it
 * cancels the retry.
 */
#include "screens/history/HistoryScreen.h"

#include "core/LanguageManager.h"
#include "history/DashboardStatsStore.h"
#include "history/HistoryStore.h"
#include "hotkey/RecordingHotkeyInteractionSettings.h"
#include "screens/history/HistoryCardList.h"
#include "screens/history/HistoryPopoverGlyph.h"
#include "screens/history/HistoryRecordingCard.h"
#include "screens/history/HistoryRecordingListModel.h"
#include "screens/history/HistoryRetryRecognizer.h"
#include "screens/history/HistoryRetrySession.h"
#include "ui/ActionButtonLabel.h"
#include "ui/ProgramMessageBox.h"
#include "ui/SettingsPageScaffold.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace talvenor {

namespace {

// Blocks in the box's own event loop until the user answers, so store signals can still arrive and
// change the page meanwhile. Callers must not rely on card contents read before the call unless
// they copied them.
bool askWithMessageBox(QWidget *parent, HistoryConfirmation question)
{
    const bool isDelete = question == HistoryConfirmation::deleteRecording;
    QMessageBox box(parent);
    showProgramIcon(box);
    box.setText(localizedString(isDelete ? "history.delete_confirm_title" : "history.clear_all_confirm_title"));
    box.setInformativeText(
        localizedString(isDelete ? "history.delete_confirm_message" : "history.clear_all_confirm_message"));
    QPushButton *destroy = box.addButton(
        localizedString(isDelete ? "history.delete" : "history.clear_all_confirm_action"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(localizedString("settings.cancel"), QMessageBox::RejectRole);
    // Pressing Enter straight away must not delete anything, so the harmless button is the
    // default.
    box.setDefaultButton(cancel);
    box.exec();
    // With custom buttons the result of exec() is opaque, so the clicked button itself is
    // compared. Dismissing the box in another way counts as no.
    return box.clickedButton() == destroy;
}

// Sets the three label pointers for the caller; the labels belong to the returned widget. Title,
// note and hint get no text here, because refresh() chooses it. The stretches at both ends keep
// the group vertically centred.
QWidget *makeEmptyState(QLabel *&title, QLabel *&note, QLabel *&hint, QWidget *parent)
{
    auto *empty = new QWidget(parent);
    empty->setObjectName(QStringLiteral("history-empty"));
    auto *column = new QVBoxLayout(empty);
    column->setSpacing(12);
    column->addStretch(1);
    const QColor secondary = empty->palette().color(QPalette::PlaceholderText);
    auto *symbol = new QLabel(empty);
    symbol->setPixmap(renderHistoryPopoverGlyph(HistoryPopoverGlyph::noHistory, 34, secondary,
                                                empty->devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);
    title = new QLabel(empty);
    title->setObjectName(QStringLiteral("history-empty-title"));
    title->setAlignment(Qt::AlignCenter);
    note = new QLabel(empty);
    note->setObjectName(QStringLiteral("history-empty-note"));
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    hint = new QLabel(empty);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    // The order in this list is also the order from top to bottom.
    for (QLabel *label : {title, note, hint}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondary);
        label->setPalette(palette);
        column->addWidget(label);
    }
    column->addStretch(1);
    return empty;
}

} // namespace

// The parameter is moved into m_dependencies first, so the later initialisers and the body must
// read the member and not the parameter, whose callbacks may be empty by then.
HistoryScreen::HistoryScreen(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_dependencies(std::move(dependencies))
    , m_retry(new HistoryRetrySession(this))
    , m_installedApps(new InstalledAppScanner(m_dependencies.applications, this))
    , m_model(new HistoryRecordingListModel(m_dependencies.store, this))
{
    setObjectName(QStringLiteral("history-screen"));
    m_clearAll = new QPushButton(localizedString("history.clear_all"));
    m_clearAll->setObjectName(QStringLiteral("history-clear-all"));
    m_clearAll->setIcon(QIcon(renderHistoryPopoverGlyph(HistoryPopoverGlyph::trash, 14, QColor(Qt::red),
                                                        devicePixelRatioF())));
    applyActionButtonLabel(*m_clearAll, ActionButtonProminence::regular);
    connect(m_clearAll, &QPushButton::clicked, this, &HistoryScreen::requestClearAll);

    m_scaffold = new SettingsPageScaffold(localizedString("nav.history"), QString(),
                                          SettingsPageScaffold::Scrolling::none, m_clearAll, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);

    // Created before the list and the empty state, which both take it as their parent.
    m_body = new QStackedWidget;
    // The list gets one callback that makes a card and one that fills it with a recording. Filling
    // resolves the application name from the scan's results so far; names found later arrive
    // through appsChanged below.
    m_list = new HistoryCardList(
        *m_model, [this](QWidget *parent) { return makeCard(parent); },
        [this](HistoryRecordingCard &card, const Recording &recording) {
            card.setRecording(recording, HistoryApplicationLabel::resolve(recording.sourceApp, m_installedApps->apps()));
        },
        m_body);
    m_empty = makeEmptyState(m_emptyTitle, m_emptyNote, m_emptyHint, m_body);
    m_body->addWidget(m_list);
    m_body->addWidget(m_empty);
    m_scaffold->addFillingContent(m_body);

    // The ids are checked first, so a retry of a vanished recording is already cancelled when the
    // page is refreshed.
    connect(&m_dependencies.store, &HistoryStore::recordingsChanged, this, [this] {
        handleRecordingIDsChange();
        refresh();
    });
    // Re-recognition blocks "clear all", and the statistics decide the empty state's wording, so
    // both can change the page while the recordings stay the same.
    connect(&m_dependencies.store, &HistoryStore::reRecognitionChanged, this, &HistoryScreen::refresh);
    connect(&m_dependencies.store, &HistoryStore::dashboardStatsVersionChanged, this, &HistoryScreen::refresh);
    // The cards read the service flag and the application names when they are made.
    connect(&m_dependencies.recognizer, &HistoryRetryRecognizer::availabilityChanged, m_list,
            &HistoryCardList::rebuildCards);
    // Only the labels are replaced; the existing cards and what they show otherwise are kept.
    connect(m_installedApps, &InstalledAppScanner::appsChanged, this, [this] {
        for (HistoryRecordingCard *card : m_list->cards())
            card->setApplicationLabel(
                HistoryApplicationLabel::resolve(card->recording().sourceApp, m_installedApps->apps()));
    });
    if (m_dependencies.hotkeySettings)
        connect(m_dependencies.hotkeySettings, &RecordingHotkeyInteractionSettings::modeChanged, this,
                &HistoryScreen::refresh);
    // Taken before any later store signal, so the first one is compared with the ids known at
    // construction.
    m_recordingIds = m_model->recordingIds();
    refresh();
}

// The session is a child object that the base class deletes after this body, so it can still be
// called here.
HistoryScreen::~HistoryScreen()
{
    // No retry outlives the screen.
    m_retry->cancel();
}

// Tells which page the last refresh() chose; it does not ask the store again.
bool HistoryScreen::showsEmptyState() const
{
    return m_body->currentWidget() == m_empty;
}

// Every card refers to the same session, which is what limits the list to one retry. Capturing the
// raw card pointer works because the card itself sends both signals.
HistoryRecordingCard *HistoryScreen::makeCard(QWidget *parent)
{
    auto *card = new HistoryRecordingCard(
        HistoryRecordingCard::Dependencies{
            .store = m_dependencies.store,
            .retry = *m_retry,
            .isServiceConfigured = m_dependencies.recognizer.isSpeechServiceAvailable()},
        parent);
    // The row the card shows when its button is pressed.
    connect(card, &HistoryRecordingCard::retryRequested, this, [this, card] { retryRecording(card->recording()); });
    connect(card, &HistoryRecordingCard::deleteRequested, this, [this, card] {
        // Copied because the question can run an event loop, in which this card may be given
        // another recording. The deletion must hit the one the user was asked about.
        const Recording shown = card->recording();
        requestDelete(shown);
    });
    return card;
}

// Takes no arguments and depends on no earlier call, so any signal that affects the page can be
// connected to it.
void HistoryScreen::refresh()
{
    const bool isEmpty = m_dependencies.store.recordings().isEmpty();
    m_body->setCurrentWidget(isEmpty ? m_empty : m_list);
    m_clearAll->setEnabled(!isEmpty && !m_dependencies.store.isReRecognizing());
    const bool isToggle = m_dependencies.hotkeySettings &&
                          m_dependencies.hotkeySettings->mode() == RecordingHotkeyInteractionMode::toggle;
    m_emptyHint->setText(localizedString(isToggle ? "history.hotkey_hint_toggle" : "history.hotkey_hint_hold"));
    // Home counts every take in its statistics, the first run's practice takes and the dictations
    // the history no longer keeps included; the list holds only the kept dictations. With takes
    // counted and none kept, the page says why it is empty instead of that nothing was recorded.
    const bool hasCountedTakes =
        isEmpty && m_dependencies.store.dashboardStatsStore().usageStats(DashboardTimeRange::all).recordingCount > 0;
    // With nothing kept and 5 takes counted, the title says none were kept and the note appears.
    // With 0 counted, the plain title stands and the note is hidden.
    m_emptyTitle->setText(localizedString(hasCountedTakes ? "history.no_recordings_kept" : "history.no_recordings"));
    m_emptyNote->setText(hasCountedTakes ? localizedString("history.counted_elsewhere") : QString());
    m_emptyNote->setVisible(hasCountedTakes);
}

void HistoryScreen::retryRecording(const Recording &recording)
{
    // These conditions can change after a card was drawn, so they are checked again at the press.
    // A refused retry returns silently.
    if (!m_dependencies.recognizer.isSpeechServiceAvailable() || m_dependencies.store.isReRecognizing() ||
        recording.id.isNull())
        return;
    std::optional<HistoryRetrySession::Operation> operation = m_dependencies.recognizer.retryOperation(
        recording, HistoryRetrySession::contextLevelFor(recording.durationSeconds));
    // Without an operation the session is left as it was, including an earlier result or error.
    if (!operation)
        return;
    m_retry->start(recording.id, std::move(*operation));
}

void HistoryScreen::requestDelete(const Recording &recording)
{
    if (!confirm(HistoryConfirmation::deleteRecording))
        return;
    // Cancelled before the deletion, so that no result can arrive for a recording that is gone. A
    // retry of another recording goes on.
    if (m_retry->recordingID().value_or(QUuid()) == recording.id)
        m_retry->cancel();
    m_dependencies.store.deleteRecording(recording.id);
}

void HistoryScreen::requestClearAll()
{
    if (!confirm(HistoryConfirmation::clearAll))
        return;
    // Whatever recording the retry belongs to is about to go, so no id is compared.
    m_retry->cancel();
    m_dependencies.store.deleteAllRecordings();
}

// A supplied callback replaces the message box entirely, and its answer is final.
bool HistoryScreen::confirm(HistoryConfirmation question)
{
    if (m_dependencies.confirm)
        return m_dependencies.confirm(question);
    return askWithMessageBox(this, question);
}

void HistoryScreen::handleRecordingIDsChange()
{
    const QList<QUuid> ids = m_model->recordingIds();
    // A change inside a recording, such as a new text, leaves the ids equal and ends here.
    if (ids == m_recordingIds)
        return;
    m_recordingIds = ids;
    // A retry whose recording was deleted, pruned or removed elsewhere stops.
    const std::optional<QUuid> &target = m_retry->recordingID();
    // target refers into the session, whose cancel() forgets the id, so it must not be read after
    // that call.
    if (target && !ids.contains(*target))
        m_retry->cancel();
}

// Runs at every show, so changes made while the page was hidden are picked up.
void HistoryScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_dependencies.store.fetchRecordings();
    m_installedApps->scan();
}

// Drops a finished candidate still waiting for a decision as well as a run in progress. Minimising
// the window can also send this event.
void HistoryScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_retry->cancel();
}

} // namespace talvenor
