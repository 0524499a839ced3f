#pragma once

#include "history/Recording.h"
#include "prompts/InstalledAppScanner.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace talvenor {

class HistoryCardList;
class HistoryRecordingCard;
class HistoryRecordingListModel;
class HistoryRetryRecognizer;
class HistoryRetrySession;
class HistoryStore;
class RecordingHotkeyInteractionSettings;
class SettingsPageScaffold;

// The two questions the history screen asks before it destroys anything.
enum class HistoryConfirmation { deleteRecording, clearAll };

// The history tab: every stored recording as a card, newest first, under the page title, with
// "clear all" in the header and an empty state that reminds of the hotkey. The screen owns the
// one retry its cards share and the scan of installed applications that names them. It reads
// and changes history only through the store. Main thread only.
class HistoryScreen : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        HistoryStore &store;
        HistoryRetryRecognizer &recognizer;
        // Picks the empty state's hint; none: the hold hint.
        RecordingHotkeyInteractionSettings *hotkeySettings = nullptr;
        InstalledAppScanner::Dependencies applications;
        // Asks before a deletion; none: the desktop's message box.
        std::function<bool(HistoryConfirmation)> confirm;
    };

    explicit HistoryScreen(Dependencies dependencies, QWidget *parent = nullptr);
    ~HistoryScreen() override;

    HistoryRetrySession &retry() const { return *m_retry; }
    InstalledAppScanner &installedApps() const { return *m_installedApps; }
    HistoryCardList *list() const { return m_list; }
    QPushButton *clearAllButton() const { return m_clearAll; }
    QWidget *emptyState() const { return m_empty; }
    QLabel *emptyHint() const { return m_emptyHint; }
    QLabel *emptyTitle() const { return m_emptyTitle; }
    // Why the list is empty while Home counts takes; hidden otherwise.
    QLabel *emptyNote() const { return m_emptyNote; }
    bool showsEmptyState() const;

    // What a card's buttons do.
    void retryRecording(const Recording &recording);
    void requestDelete(const Recording &recording);
    void requestClearAll();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    HistoryRecordingCard *makeCard(QWidget *parent);
    void refresh();
    void handleRecordingIDsChange();
    bool confirm(HistoryConfirmation question);

    Dependencies m_dependencies;
    HistoryRetrySession *m_retry = nullptr;
    InstalledAppScanner *m_installedApps = nullptr;
    HistoryRecordingListModel *m_model = nullptr;
    SettingsPageScaffold *m_scaffold = nullptr;
    QPushButton *m_clearAll = nullptr;
    QStackedWidget *m_body = nullptr;
    HistoryCardList *m_list = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyNote = nullptr;
    QLabel *m_emptyHint = nullptr;
    QList<QUuid> m_recordingIds;
};

} // namespace talvenor
