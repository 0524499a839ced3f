#pragma once

#include "history/Recording.h"
#include "screens/history/HistoryApplicationLabel.h"
#include "ui/SettingsPanelCard.h"

#include <QTimer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace talvenor {

class HistoryIconButton;
class HistoryRetrySession;
class HistoryStore;
class HistoryTextPreview;

// One stored recording in the history list: when and where it was made, its text with a
// two-line preview that expands, and copy, retry and delete buttons. While the list's retry
// targets it, the card shows the retry's progress, the new text beside the current one with
// adopt and discard, or the retry's failure. The card keeps no history of its own: it reads the
// row it was made for and the shared store, and hands retry and delete back to the list. Main
// thread only.
class HistoryRecordingCard : public SettingsPanelCard {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCopiedDuration{1500};

    struct Dependencies {
        HistoryStore &store;
        HistoryRetrySession &retry;
        // Whether the speech route can transcribe, as the list read it when it built the card.
        bool isServiceConfigured = false;
    };

    explicit HistoryRecordingCard(Dependencies dependencies, QWidget *parent = nullptr);

    // Shows another row: a list that scrolls hands its cards from row to row instead of making
    // new ones.
    void setRecording(Recording recording, HistoryApplicationLabel application);
    const Recording &recording() const { return m_recording; }
    void setApplicationLabel(const HistoryApplicationLabel &application);

    // The text shown, measured and copied: the user's edit, else the rewrite, else the
    // transcript (only absence passes a field over), else empty.
    static QString displayText(const Recording &recording);
    // Whether the row's audio file is there to be recognised again.
    bool isAudioAvailable() const;
    bool isRetryTarget() const;
    bool isCopied() const { return m_isCopied; }

    QString dateText() const;
    QString applicationName() const;
    QLabel *applicationNameLabel() const { return m_applicationName; }
    QLabel *statusLabel() const { return m_status; }
    HistoryIconButton *copyButton() const { return m_copy; }
    HistoryIconButton *retryButton() const { return m_retryButton; }
    HistoryIconButton *deleteButton() const { return m_delete; }
    HistoryTextPreview *preview() const { return m_preview; }
    QWidget *retryPanel() const { return m_retryPanel; }
    QLabel *candidateText() const { return m_candidateText; }
    QLabel *retryErrorLabel() const { return m_retryError; }
    QPushButton *adoptButton() const { return m_adopt; }
    QPushButton *discardButton() const { return m_discard; }
    bool isRetryRunningShown() const;

    // Clears the general clipboard and writes the display text; the check mark shows for 1.5 s.
    void copyText();

Q_SIGNALS:
    // The card's height for its width may have changed (text expanded, retry panel shown).
    void layoutChanged();
    // The user asked to recognise the row again, or to delete it (the list asks first).
    void retryRequested();
    void deleteRequested();

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildRetryPanel();
    void refresh();
    void invalidateLayouts();
    void elideApplicationName();

    Recording m_recording;
    HistoryApplicationLabel m_application;
    Dependencies m_dependencies;
    bool m_isCopied = false;
    QTimer m_copyReset;

    QLabel *m_date = nullptr;
    QLabel *m_applicationIcon = nullptr;
    QLabel *m_applicationName = nullptr;
    HistoryIconButton *m_copy = nullptr;
    HistoryIconButton *m_retryButton = nullptr;
    HistoryIconButton *m_delete = nullptr;
    HistoryTextPreview *m_preview = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_retryPanel = nullptr;
    QWidget *m_running = nullptr;
    QWidget *m_candidatePanel = nullptr;
    QLabel *m_currentText = nullptr;
    QLabel *m_candidateText = nullptr;
    QPushButton *m_adopt = nullptr;
    QPushButton *m_discard = nullptr;
    QLabel *m_retryError = nullptr;
};

} // namespace talvenor
