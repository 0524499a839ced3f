#pragma once

#include "theme/ThemeRecord.h"
#include "theme_editor/editor/ThemeEditorDocumentRules.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace talvenor {

class MotionPreferences;
class PreferenceStore;
class ThemeDialogs;
class ThemeEditorDraft;
class ThemeEditorPreviewController;
class ThemeStore;

// Every flow of the theme editor that replaces, saves or publishes the document: new, open a
// package file or a library theme, export, Add to Themes, and the preview start after the theme
// rules passed. A draft with unsaved changes is offered an export first. Outcomes are reported
// for the one status line; a replaced document is reported so the view can drop its editing
// state. Main thread only; dialogs run modally, and the library's reads and installs may finish
// later (the program's library works in the background), each result dropped when another
// document was loaded meanwhile.
class ThemeEditorDocumentFlows final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        ThemeEditorDraft &draft;
        ThemeEditorPreviewController &previewAudio;
        ThemeStore &store;
        ThemeDialogs &dialogs;
        // The shared preference store: "Talvenor.lastThemeAuthor".
        PreferenceStore &preferences;
        const MotionPreferences &motion;
        // Writes a package file; themePackage::write unless a test gives another.
        themeEditorDocument::PackageWriter writePackage = {};
    };

    explicit ThemeEditorDocumentFlows(Dependencies dependencies, QObject *parent = nullptr);

    // Plays the sample recording when the theme passes its rules, else reports why not.
    void startPreview();
    void togglePreview();

    void newTheme();
    void startUntitledTheme();
    // Runs `open` at once for a saved draft, else after the export-or-discard question.
    void confirmBeforeOpen(const std::function<void()> &open);
    void openThemePackage();
    void openLibraryTheme(const ThemeRecord &record);
    QList<ThemeRecord> libraryThemes() const;
    // True only when a package was written.
    bool exportTheme();
    void addToThemes();

Q_SIGNALS:
    // What the status line shows now; none clears it.
    void statusReported(const std::optional<QString> &status);
    // Another document is in the draft: selection, comparison and the images' feedback go.
    void documentReplaced();
    // A theme was added to the library (also when it replaced one).
    void themeLibraryChanged(const QString &themeID);

private:
    // The three-button question before a dirty draft is replaced; runs `replace` after a
    // successful export or a discard.
    void saveBeforeReplace(const QString &titleKey, const QString &messageKey, const std::function<void()> &replace);
    void rememberAuthor();
    void installDraft(bool isReplacing);

    Dependencies m_dependencies;
    // Rises with every document load, so a late library result for an earlier document is dropped.
    quint64 m_documentGeneration = 0;
};

} // namespace talvenor
