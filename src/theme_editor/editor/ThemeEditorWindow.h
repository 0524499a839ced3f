#pragma once

#include "platform/Clock.h"
#include "theme/ThemeDefinition.h"
#include "theme_editor/editor/ThemeEditorDocumentRules.h"

#include <QMainWindow>
#include <QUndoStack>

#include <functional>
#include <memory>
#include <optional>

class QAction;

namespace talvenor {

class AppFocusRegistry;
class AudioFileReader;
class MotionPreferences;
class PreferenceStore;
class ThemeDialogs;
class ThemeEditorCompareControl;
class ThemeEditorDraft;
class ThemeEditorOpenButton;
class ThemeEditorPreviewController;
class ThemeEditorView;
class ThemeStore;
class ThemeTokenMenuPresenter;

// The theme editor's window: one per program, made on first use and kept (closing hides it). It
// owns the document (an untitled draft by the last author), its undo stack and the preview
// playback, hosts the editor view and its toolbar (new, open, export; compare and Add to Themes;
// preview) and the window commands (Ctrl+O, Ctrl+E, Ctrl+P, undo and redo).
//
// Always 1272 wide (narrower only on a screen that cannot hold it), 620 high at least and at most
// the screen's usable height. Playback stops whenever the window is hidden, minimised, closed or
// stops being the active window; X11 has no occlusion events and no application-wide hiding, so
// the window does not hide while another program is active. Every close asks before a draft with
// unsaved changes is put away, and so does a quit (confirmQuit). Main thread only.
class ThemeEditorWindow final : public QMainWindow {
    Q_OBJECT
public:
    struct Dependencies {
        Clock &clock;
        AudioFileReader &audioFiles;
        // The sample recording "asr-verify.wav"; none when it is missing.
        std::function<std::optional<QString>()> sampleRecording;
        // The built-in default theme every untitled theme starts from.
        ThemeDefinition defaultDefinition;
        ThemeStore &store;
        // The editor's own dialogs (their parent is this window).
        ThemeDialogs &dialogs;
        // The shared preference store.
        PreferenceStore &preferences;
        const MotionPreferences &motion;
        ThemeTokenMenuPresenter &tokenMenu;
        // Where the text fields' click-outside anchors register.
        AppFocusRegistry &focusRegistry;
        // The keyboard modifiers held now; QGuiApplication::queryKeyboardModifiers when unset.
        std::function<Qt::KeyboardModifiers()> keyboardModifiers = {};
        // Writes a package file; themePackage::write when unset.
        themeEditorDocument::PackageWriter writePackage = {};
    };

    explicit ThemeEditorWindow(Dependencies dependencies, QWidget *parent = nullptr);
    ~ThemeEditorWindow() override;

    ThemeEditorDraft &draft() const { return *m_draft; }
    ThemeEditorPreviewController &previewAudio() const { return *m_previewAudio; }
    ThemeEditorView &view() const { return *m_view; }
    QUndoStack &undoStack() { return m_undoStack; }
    ThemeEditorOpenButton &openButton() const { return *m_openButton; }
    ThemeEditorCompareControl &compareControl() const { return *m_compare; }
    QAction &newAction() const { return *m_new; }
    QAction &openAction() const { return *m_open; }
    QAction &exportAction() const { return *m_export; }
    QAction &addToThemesAction() const { return *m_addToThemes; }
    QAction &previewAction() const { return *m_preview; }
    QAction &undoAction() const { return *m_undo; }
    QAction &redoAction() const { return *m_redo; }

    // Shows the window, centred the first time, and brings it forward.
    void present();
    // Asked before the program quits: true lets the quit go on. A visible window with unsaved
    // changes asks first; Discard stops the playback.
    bool confirmQuit();
    // The size limits from the current screen (also when the window moves to another screen).
    void applySizeLimits();

Q_SIGNALS:
    // The window was really closed (not when a close was cancelled).
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool confirmDiscard();
    void buildToolbar();
    void buildCommands();
    // Every text of the window and its commands in the interface language.
    void showTexts();
    void showCompareState(bool isComparing);
    void undoOrRedo(bool isRedo);
    bool belongsToThisWindow(const QObject *object) const;

    Dependencies m_dependencies;
    QUndoStack m_undoStack;
    std::unique_ptr<ThemeEditorDraft> m_draft;
    std::unique_ptr<ThemeEditorPreviewController> m_previewAudio;
    ThemeEditorView *m_view = nullptr;
    ThemeEditorOpenButton *m_openButton = nullptr;
    ThemeEditorCompareControl *m_compare = nullptr;
    QAction *m_new = nullptr;
    QAction *m_open = nullptr;
    QAction *m_export = nullptr;
    QAction *m_addToThemes = nullptr;
    QAction *m_preview = nullptr;
    QAction *m_undo = nullptr;
    QAction *m_redo = nullptr;
    bool m_wasShown = false;
};

} // namespace talvenor
