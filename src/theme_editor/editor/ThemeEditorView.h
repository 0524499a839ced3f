#pragma once

#include "theme/ThemeInspection.h"
#include "theme/ThemeRecord.h"
#include "theme_editor/editor/ThemeEditorDocumentFlows.h"
#include "theme_editor/editor/ThemeEditorDocumentRules.h"
#include "theme_editor/editor/ThemeEditorInfoSheet.h"
#include "theme_editor/editor/ThemeEditorInspectorScrollController.h"
#include "theme_editor/inspectors/ThemeInspectorContext.h"
#include "theme_editor/inspectors/ThemeOverlayMemory.h"

#include "theme_editor/workspace/ThemePreviewCanvasLayout.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QAction;
class QButtonGroup;
class QLabel;

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace talvenor {

class AppFocusRegistry;
class Clock;
class MotionPreferences;
class PreferenceStore;
class ThemeDialogs;
class ThemeEditorButton;
class ThemeEditorDraft;
class ThemeEditorObjectTree;
class ThemeInspectorSelectionFade;
class ThemeEditorPreviewController;
class ThemePreviewWorkspace;
class ThemeImageImporter;
class ThemeStore;
class ThemeTokenInspectionCoordinator;
class ThemeTokenMenuPresenter;

// The content of the theme editor's window: the side column (workspace switch, object tree,
// inspector, status line, theme information and reset) and the preview column, with the view
// state the editor's sections share. The document's flows (new, open, export, Add to Themes,
// the preview start) are its ThemeEditorDocumentFlows; the window owns the draft and the
// playback, and the view reads and writes them.
//
// While comparing with the saved version the side column is disabled, inspection is off, the
// commands do nothing and previewRecord() is the saved theme. Outcomes go to the one status
// line; nothing clears it on a timer. Main thread only.
class ThemeEditorView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSideColumnWidth = 360;

    struct Dependencies {
        // The draft, playback, library, dialogs and settings the document's flows work on; the
        // view reads the same draft and playback.
        ThemeEditorDocumentFlows::Dependencies document;
        ThemeTokenMenuPresenter &tokenMenu;
        // Where the text fields' click-outside anchors register.
        AppFocusRegistry &focusRegistry;
        // Turns the previews' result-panel spinners.
        Clock &clock;
    };

    explicit ThemeEditorView(Dependencies dependencies, QWidget *parent = nullptr);
    ~ThemeEditorView() override;

    // View state.
    const std::optional<QString> &status() const { return m_status; }
    bool isGlobalInspector() const { return m_globalInspector; }
    void setGlobalInspector(bool isGlobal);
    bool isObjectTreeExpanded() const { return m_objectTreeExpanded; }
    void setObjectTreeExpanded(bool isExpanded);
    const std::optional<ThemeEditorObject> &selectedObject() const { return m_selectedObject; }
    bool isComparing() const { return m_isComparing; }
    void setComparing(bool isComparing);
    ThemePreviewCanvasBackground previewCanvasBackground() const { return m_previewCanvasBackground; }
    void setPreviewCanvasBackground(ThemePreviewCanvasBackground background);
    ThemeTokenInspectionCoordinator &inspection() const { return *m_inspection; }
    ThemeEditorInspectorScrollController &inspectorScrollController() { return m_scrollController; }
    ThemeEditorDraft &draft() const { return m_dependencies.document.draft; }
    // The image layers' imports and the feedback about the last one per role.
    ThemeImageImporter &imageImporter() const { return *m_images; }
    // What inspector sections are built with: the draft, the overlay memory, the motion setting.
    ThemeInspectorContext inspectorContext();
    // The last overlay of each colour reference; emptied on reset and when a document loads.
    const ThemeOverlayMemory &overlayMemory() const { return m_overlayMemory; }

    // The record every preview draws: the saved theme while comparing, else the current one,
    // its fill layers bound to the images.
    ThemeRecord previewRecord() const;

    // Commands of the window (ignored while comparing).
    void openCommand();
    void exportCommand();
    void togglePreview();
    void addToThemesCommand();

    ThemeEditorDocumentFlows &documentFlows() const { return *m_flows; }

    // Selection.
    void selectTreeObject(ThemeEditorObject object);
    void selectObjectForTargets(const ThemeInspectorTokenTargets &targets);
    void resetEditorState();
    void resetEdits();

    // The theme information sheet, made on first use.
    void showThemeInfo();
    ThemeEditorInfoSheet *themeInfoSheet() const { return m_infoSheet; }
    // The window's undo and redo, so they also work while the sheet has the focus.
    void setSheetActions(QList<QAction *> actions) { m_sheetActions = std::move(actions); }

    // Another window of the program became the active one: comparing ends and a drag is dropped.
    void handleOtherWindowActivated();

    // Pieces tests and the window's toolbar reach.
    ThemeEditorObjectTree &objectTree() const { return *m_tree; }
    QToolButton &treeDisclosure() const { return *m_treeDisclosure; }
    QAbstractButton &objectsSegment() const;
    QAbstractButton &globalSegment() const;
    QScrollArea &inspectorScrollArea() const { return *m_inspectorScroll; }
    QWidget &inspectorBody() const { return *m_inspectorBody; }
    QLabel &statusLabel() const { return *m_statusLabel; }
    QAbstractButton &themeInfoButton() const;
    QAbstractButton &resetButton() const;
    QWidget &sideColumn() const { return *m_sideColumn; }
    ThemePreviewWorkspace &previewWorkspace() const { return *m_previewWorkspace; }

Q_SIGNALS:
    // A theme was added to the library (also when it replaced one).
    void themeLibraryChanged(const QString &themeID);
    void isComparingChanged(bool isComparing);
    void statusChanged();
    void previewCanvasBackgroundChanged();

private:
    void setStatus(std::optional<QString> status);
    void setSelectedObject(std::optional<ThemeEditorObject> object);
    // The column's own texts in the interface language.
    void showTexts();
    void rebuildInspectorBody();
    void showSelectionState();
    void showDirtyState();
    void showStatus();

    Dependencies m_dependencies;
    ThemeEditorDocumentFlows *m_flows = nullptr;
    std::unique_ptr<ThemeTokenInspectionCoordinator> m_inspection;
    ThemeImageImporter *m_images = nullptr;
    ThemeEditorInspectorScrollController m_scrollController;
    ThemeOverlayMemory m_overlayMemory;

    std::optional<QString> m_status;
    bool m_globalInspector = false;
    bool m_objectTreeExpanded = false;
    bool m_isComparing = false;
    std::optional<ThemeEditorObject> m_selectedObject;
    ThemePreviewCanvasBackground m_previewCanvasBackground = ThemePreviewCanvasBackground::light;

    QWidget *m_sideColumn = nullptr;
    QButtonGroup *m_workspace = nullptr;
    QToolButton *m_treeDisclosure = nullptr;
    ThemeEditorObjectTree *m_tree = nullptr;
    QScrollArea *m_inspectorScroll = nullptr;
    QWidget *m_inspectorBody = nullptr;
    QLabel *m_statusLabel = nullptr;
    ThemeInspectorSelectionFade *m_selectionFade = nullptr;
    ThemeEditorButton *m_infoButton = nullptr;
    ThemeEditorButton *m_resetButton = nullptr;
    QWidget *m_previewColumn = nullptr;
    ThemePreviewWorkspace *m_previewWorkspace = nullptr;
    QPointer<ThemeEditorInfoSheet> m_infoSheet;
    QList<QAction *> m_sheetActions;
};

} // namespace talvenor
