/*
 * Works out whether the program may end while the history still holds takes in memory only. ask()
 * repeats its question until the takes are saved, given up or kept waiting for, and leaves the
 * recording alone. The two endings from outside stop the recording first, so that its take is
 * covered by what the history is then asked to do. The object keeps no state of its own: the
 * number of takes is read from the history whenever it is needed.
 */
#include "app/UnsavedTakesQuitGuard.h"

#include "core/LanguageManager.h"
#include "history/HistoryStore.h"
#include "session/RecordingSessionCoordinator.h"
#include "ui/ProgramMessageBox.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>

namespace talvenor {

UnsavedTakesQuitGuard::UnsavedTakesQuitGuard(HistoryStore &history, RecordingSessionCoordinator &recording)
    : m_history(history)
    , m_recording(recording)
{
}

UnsavedTakesQuitGuard::Answer UnsavedTakesQuitGuard::ask()
{
    if (m_history.unsavedTakeCount() == 0)
        return Answer::nothingToLose;
    // Counted anew on each turn, since both dialogs run their own event loop and takes may be
    // saved meanwhile. A cancelled folder choice or a failed save comes back here.
    while (m_history.unsavedTakeCount() > 0) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Talvenor"), {});
        showProgramIcon(box);
        box.setText(localizedString(QStringLiteral("quit.unsaved_title")));
        const QString message = m_history.heldTakesCause() == HeldTakeCause::noRoom
            ? QStringLiteral("quit.unsaved_message")
            : QStringLiteral("quit.unsaved_message_unwritable");
        box.setInformativeText(localizedString(message).arg(m_history.unsavedTakeCount()));
        QPushButton *wait = box.addButton(localizedString(QStringLiteral("quit.wait")), QMessageBox::RejectRole);
        QPushButton *elsewhere =
            box.addButton(localizedString(QStringLiteral("quit.save_elsewhere")), QMessageBox::ActionRole);
        QPushButton *discard =
            box.addButton(localizedString(QStringLiteral("quit.discard_unsaved")), QMessageBox::DestructiveRole);
        // Enter and Escape both mean waiting, so a stray key cannot lose the takes.
        box.setDefaultButton(wait);
        box.setEscapeButton(wait);
        box.exec();
        if (box.clickedButton() == discard)
            return Answer::quit;
        // Anything but the two explicit choices keeps the program running.
        if (box.clickedButton() != elsewhere)
            return Answer::stay;
        const QString folder = QFileDialog::getExistingDirectory(nullptr, localizedString(QStringLiteral("quit.save_elsewhere")));
        if (folder.isEmpty())
            continue; // the question again
        // The result carries the reason for a failure; none means that the save succeeded.
        const std::optional<QString> failure = m_history.saveHeldTakesTo(folder);
        if (!failure)
            return Answer::quit;
        QMessageBox failed(QMessageBox::Warning, QStringLiteral("Talvenor"),
                           localizedString(QStringLiteral("quit.save_elsewhere_failed")).arg(*failure));
        showProgramIcon(failed);
        failed.exec();
    }
    return Answer::quit; // saved meanwhile: nothing left to lose
}

void UnsavedTakesQuitGuard::handleSessionEnding(QSessionManager &manager)
{
    // Ended as at its key-up, it is kept and processed: should the session go on after all, the
    // user gets its text.
    m_recording.stopRecording();
    if (!manager.allowsInteraction()) {
        m_history.setAsideUnsavedTakes();
        return;
    }
    if (m_history.unsavedTakeCount() == 0)
        return;
    // An answer of nothingToLose lets the session end as well.
    const bool isQuitting = ask() != Answer::stay;
    // Gives the interaction back once the dialogs are closed, so that other programs can ask their
    // own questions.
    manager.release();
    if (!isQuitting)
        manager.cancel();
}

void UnsavedTakesQuitGuard::handleUnaskedEnd()
{
    m_recording.stopRecording();
    // Waits for the take's keeping too: its WAV and entry are written first.
    m_history.setAsideUnsavedTakes();
}

} // namespace talvenor
