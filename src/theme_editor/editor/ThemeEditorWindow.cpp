/*
 * Builds the editor window around one draft and routes its commands. Toolbar buttons and shortcuts
 * trigger actions that go to the view or its document flows, while undo and redo go straight to
 * the draft. State comes back through signals: the playback sets the preview button, the view's
 * comparing state sets the compare control and document actions, and the draft's source theme sets
 * the open button's tick. Closing and quitting share one question about unsaved changes, and the
 * playback is stopped on each way out of sight.
 */
#include "theme_editor/editor/ThemeEditorWindow.h"

#include "core/LanguageManager.h"
#include "platform/PreferenceStore.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/previews/ThemeEditorPreviewController.h"
#include "theme_editor/controls/ThemeEditorCompareControl.h"
#include "theme_editor/controls/ThemeEditorSymbols.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/editor/ThemeEditorDocumentRules.h"
#include "theme_editor/editor/ThemeEditorOpenButton.h"
#include "theme_editor/editor/ThemeEditorPreferenceKeys.h"
#include "theme_editor/editor/ThemeEditorView.h"
#include "theme_editor/editor/ThemeEditorDocumentFlows.h"
#include "theme_editor/editor/ThemePreviewBackdropSwitch.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QToolBar>
#include <QWindow>

namespace talvenor {

ThemeEditorWindow::ThemeEditorWindow(Dependencies dependencies, QWidget *parent)
    : QMainWindow(parent)
    , m_dependencies(std::move(dependencies))
{
    setObjectName(QStringLiteral("theme-editor"));
    const QString author =
        m_dependencies.preferences.value(QString::fromLatin1(themeeditorkeys::kLastThemeAuthor)).toString();
    m_draft = std::make_unique<ThemeEditorDraft>(
        ThemeEditorDraft::Dependencies{.clock = m_dependencies.clock, .defaultDefinition = m_dependencies.defaultDefinition},
        author);
    m_draft->setUndoStack(&m_undoStack);
    m_previewAudio = std::make_unique<ThemeEditorPreviewController>(ThemeEditorPreviewController::Dependencies{
        .clock = m_dependencies.clock, .reader = m_dependencies.audioFiles, .audioURLProvider = m_dependencies.sampleRecording});

    // The title serves window lists and assistive technology; no maximise, the width is fixed.
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    m_dependencies.dialogs.setParentWindow(this);

    // A focused text field would take Ctrl+Z for its own undo; the draft's undo wins here.
    // Installed before the view makes its previews' monitor: that filter, installed later and so
    // run first, takes Ctrl+Z in this window by the previews' rules (it drops an image drag, and
    // changes nothing while comparing) before this one hands it to the undo action.
    qApp->installEventFilter(this);
    m_view = new ThemeEditorView({.document = {.draft = *m_draft,
                                               .previewAudio = *m_previewAudio,
                                               .store = m_dependencies.store,
                                               .dialogs = m_dependencies.dialogs,
                                               .preferences = m_dependencies.preferences,
                                               .motion = m_dependencies.motion,
                                               .writePackage = m_dependencies.writePackage},
                                  .tokenMenu = m_dependencies.tokenMenu,
                                  .focusRegistry = m_dependencies.focusRegistry,
                                  .clock = m_dependencies.clock},
                                 this);
    setCentralWidget(m_view);
    // The order is fixed: the commands connect to m_view, the toolbar places the actions the
    // commands made, and the texts need the open button and compare control made by the toolbar.
    buildCommands();
    buildToolbar();
    showTexts();
    if (LanguageManager *language = LanguageManager::shared())
        connect(language, &LanguageManager::languageChanged, this, &ThemeEditorWindow::showTexts);
    connect(m_view, &ThemeEditorView::isComparingChanged, this, &ThemeEditorWindow::showCompareState);
    m_view->setSheetActions({m_undo, m_redo});

    // Another window of the program becoming the active one ends comparing and drops a drag.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focused) {
        // Qt reports a null window when none of the program's windows has the focus; that differs
        // from this window's handle too, so it takes the same path.
        if (focused != windowHandle())
            m_view->handleOtherWindowActivated();
    });

    resize(themeEditorDocument::kWindowWidth, themeEditorDocument::kHeightWithoutScreen);
    applySizeLimits();
}

// QMainWindow deletes its children after this class's members are gone, so the view is deleted by
// hand while m_draft and m_previewAudio still exist. The filter goes first, so no event reaches it
// during the teardown.
ThemeEditorWindow::~ThemeEditorWindow()
{
    qApp->removeEventFilter(this);
    // The view reads the draft and the playback until it is gone.
    delete m_view;
    m_view = nullptr;
}

void ThemeEditorWindow::buildCommands()
{
    m_open = new QAction(this);
    m_open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(m_open, &QAction::triggered, m_view, &ThemeEditorView::openCommand);
    // A shortcut works only when its action belongs to a widget. No toolbar button carries m_open,
    // so the window takes it here; the export and preview actions get theirs through the toolbar.
    addAction(m_open);

    const QColor symbolColor = palette().color(QPalette::ButtonText);
    m_export = new QAction(themeEditorSymbols::icon(QStringLiteral("square.and.arrow.up"), symbolColor),
                           QString(), this);
    m_export->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(m_export, &QAction::triggered, m_view, &ThemeEditorView::exportCommand);

    m_new = new QAction(themeEditorSymbols::icon(QStringLiteral("doc.badge.plus"), symbolColor),
                        QString(), this);
    connect(m_new, &QAction::triggered, &m_view->documentFlows(), &ThemeEditorDocumentFlows::newTheme);

    m_addToThemes = new QAction(themeEditorSymbols::icon(QStringLiteral("square.and.arrow.down"), symbolColor),
                                QString(), this);
    connect(m_addToThemes, &QAction::triggered, m_view, &ThemeEditorView::addToThemesCommand);

    m_preview = new QAction(this);
    m_preview->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    // A click makes Qt flip the check mark before triggered is emitted, so the handler sets it
    // again from the playback. If no preview started, the button goes from checked back to
    // unchecked. setChecked does not emit triggered, so this cannot loop.
    m_preview->setCheckable(true);
    // The button shows the playback, not its own toggling.
    connect(m_preview, &QAction::triggered, this, [this] {
        m_view->togglePreview();
        m_preview->setChecked(m_previewAudio->isPreviewing());
    });
    connect(m_previewAudio.get(), &ThemeEditorPreviewController::isPreviewingChanged, m_preview, &QAction::setChecked);
    connect(m_previewAudio.get(), &ThemeEditorPreviewController::isPreviewingChanged, m_preview,
            [this](bool isPreviewing) { themePreviewToolbar::showPreviewState(*m_preview, isPreviewing); });
    themePreviewToolbar::showPreviewState(*m_preview, false);

    m_undo = new QAction(this);
    m_undo->setShortcut(QKeySequence::Undo);
    connect(m_undo, &QAction::triggered, this, [this] { undoOrRedo(false); });
    addAction(m_undo);
    m_redo = new QAction(this);
    m_redo->setShortcuts(themeEditorDocument::redoShortcuts(QKeySequence::keyBindings(QKeySequence::Redo)));
    connect(m_redo, &QAction::triggered, this, [this] { undoOrRedo(true); });
    addAction(m_redo);
}

// Runs during construction and again on each language change. The preview action is kept out of
// the table because its text depends on the playback, not on one fixed key.
void ThemeEditorWindow::showTexts()
{
    setWindowTitle(localizedString(QStringLiteral("theme.editor.title")));
    const std::pair<QAction *, const char *> actions[] = {
        {m_open, "theme.editor.open"},       {m_export, "theme.editor.export"},
        {m_new, "theme.editor.new"},         {m_addToThemes, "theme.editor.add_to_themes"},
        {m_undo, "theme.editor.undo"},       {m_redo, "theme.editor.redo"},
    };
    for (const auto &[action, key] : actions) {
        action->setText(localizedString(key));
        action->setToolTip(action->text());
    }
    themePreviewToolbar::showPreviewState(*m_preview, m_previewAudio->isPreviewing());
    m_openButton->setTitle(localizedString(QStringLiteral("theme.editor.open")));
    m_compare->setToolTip(localizedString(QStringLiteral("theme.editor.compare")));
    m_compare->setAccessibleName(m_compare->toolTip());
}

void ThemeEditorWindow::buildToolbar()
{
    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("theme-editor-toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // Otherwise a right click would pass to the main window, whose own menu can hide the toolbar.
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, toolbar);

    toolbar->addAction(m_new);
    m_openButton = new ThemeEditorOpenButton(
        {.records = [this] { return m_view->documentFlows().libraryThemes(); },
         .keyboardModifiers = m_dependencies.keyboardModifiers ? m_dependencies.keyboardModifiers
                                                               : [] { return QGuiApplication::queryKeyboardModifiers(); }},
        toolbar);
    connect(m_openButton, &ThemeEditorOpenButton::openFileRequested, m_view, &ThemeEditorView::openCommand);
    connect(m_openButton, &ThemeEditorOpenButton::openThemeRequested, this, [this](const ThemeRecord &record) {
        // A choice that arrives while comparing is dropped. Otherwise opening waits for the
        // confirmation, and record is copied into the callback because the signal's reference may
        // not outlive this handler.
        if (m_view->isComparing())
            return;
        ThemeEditorDocumentFlows &flows = m_view->documentFlows();
        flows.confirmBeforeOpen([&flows, record] { flows.openLibraryTheme(record); });
    });
    // The tick follows the theme the draft came from.
    connect(m_draft.get(), &ThemeEditorDraft::sourceThemeIDChanged, m_openButton,
            [this] { m_openButton->setSourceThemeID(m_draft->sourceThemeID()); });
    toolbar->addWidget(m_openButton);
    toolbar->addAction(m_export);
    toolbar->addSeparator();

    m_compare = new ThemeEditorCompareControl(toolbar);
    m_compare->setFixedSize(32, 28);
    // The control only passes the wish on; the view's isComparingChanged signal then sets the
    // control and the actions through showCompareState.
    connect(m_compare, &ThemeEditorCompareControl::comparingChanged, m_view, &ThemeEditorView::setComparing);
    toolbar->addWidget(m_compare);
    toolbar->addAction(m_addToThemes);
    if (auto *button = toolbar->widgetForAction(m_addToThemes))
        if (auto *tool = qobject_cast<QToolButton *>(button))
            tool->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->addSeparator();
    toolbar->addWidget(new ThemePreviewBackdropSwitch(*m_view, toolbar));
    toolbar->addAction(m_preview);
    if (auto *tool = qobject_cast<QToolButton *>(toolbar->widgetForAction(m_preview))) {
        tool->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        tool->setMinimumWidth(72);
    }
}

// Follows the view's state, whatever changed it. m_open, m_preview, m_undo and m_redo are not
// switched here.
void ThemeEditorWindow::showCompareState(bool isComparing)
{
    m_compare->setComparing(isComparing);
    for (QAction *document : {m_new, m_export, m_addToThemes})
        document->setEnabled(!isComparing);
    m_openButton->setEnabled(!isComparing);
}

void ThemeEditorWindow::undoOrRedo(bool isRedo)
{
    // The field being typed in ends its input session and shows the restored text.
    if (QWidget *focused = QApplication::focusWidget(); focused && belongsToThisWindow(focused))
        focused->clearFocus();
    // Comes after the focus change, so that anything the field commits on losing the focus is
    // already in the draft, and before the step, so that undo or redo does not run with merging
    // still open.
    m_draft->endCoalescing();
    if (isRedo)
        m_draft->redo();
    else
        m_draft->undo();
}

// Climbs from window to parent window, so dialogs parented to this window count as part of it. For
// a field in such a dialog the first step gives the dialog, the second this window. Null and
// objects that are not widgets give false.
bool ThemeEditorWindow::belongsToThisWindow(const QObject *object) const
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    for (const QWidget *window = widget ? widget->window() : nullptr; window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
        if (window == this)
            return true;
    }
    return false;
}

// Sits on the application and sees events for other windows too, hence the window test. Qt sends
// ShortcutOverride before it looks up shortcuts, and a text field would accept it to keep the key.
// Returning true keeps the event from the field, and leaving it ignored lets the lookup reach
// m_undo or m_redo.
bool ThemeEditorWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride && belongsToThisWindow(watched)) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Ctrl+Shift+Z is tested by itself, so it counts even where the platform's redo bindings
        // lack it.
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)
            || key->keyCombination() == QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_Z)) {
            // Not accepted: the window's undo and redo shortcuts take the key.
            event->ignore();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Size

void ThemeEditorWindow::applySizeLimits()
{
    // Before the native window exists, as during construction, there is no handle and the primary
    // screen is used.
    QScreen *screen = windowHandle() ? windowHandle()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    std::optional<int> visibleHeight;
    int width = themeEditorDocument::kWindowWidth;
    if (screen) {
        visibleHeight = screen->availableGeometry().height();
        // A screen narrower than the window: its whole width (the layout adapts).
        width = std::min(width, screen->availableGeometry().width());
    }
    // Equal minimum and maximum widths fix the width. With a window width of 1272, a screen 1920
    // wide gives 1272 and one 1024 wide gives 1024.
    setMinimumSize(width, themeEditorDocument::kMinimumHeight);
    setMaximumSize(width, themeEditorDocument::maximumHeight(visibleHeight));
}

// ---- Showing and closing

void ThemeEditorWindow::present()
{
    // Centres only before the first show, so a window presented again keeps its place. The limits
    // come first because the centring uses the resulting size.
    if (!isVisible() && !m_wasShown) {
        applySizeLimits();
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    show();
    // Focus-stealing prevention may refuse the activation; the window is then only marked.
    raise();
    activateWindow();
}

bool ThemeEditorWindow::confirmDiscard()
{
    if (!m_draft->isDirty())
        return true;
    return m_dependencies.dialogs.confirm(localizedString(QStringLiteral("theme.editor.discard_title")),
                                          localizedString(QStringLiteral("theme.editor.discard_message")),
                                          localizedString(QStringLiteral("theme.editor.discard_action")),
                                          localizedString(QStringLiteral("common.cancel")));
}

bool ThemeEditorWindow::confirmQuit()
{
    // A hidden window lets the quit go on without a question. A minimised one still counts as
    // visible in Qt, so its draft is asked about.
    if (!isVisible())
        return true;
    if (!confirmDiscard())
        return false;
    m_previewAudio->stopPreview();
    return true;
}

// Ignoring the event keeps the window open. After acceptance Qt hides the window only once this
// handler returns, so slots called directly by closed() still find it visible, and hideEvent then
// stops the playback once more.
void ThemeEditorWindow::closeEvent(QCloseEvent *event)
{
    if (!confirmDiscard()) {
        event->ignore();
        return;
    }
    m_previewAudio->stopPreview();
    event->accept();
    Q_EMIT closed();
}

void ThemeEditorWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        m_previewAudio->stopPreview();
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        m_previewAudio->stopPreview();
    QMainWindow::changeEvent(event);
}

void ThemeEditorWindow::hideEvent(QHideEvent *event)
{
    m_previewAudio->stopPreview();
    QMainWindow::hideEvent(event);
}

void ThemeEditorWindow::showEvent(QShowEvent *event)
{
    // The native window exists by the first show, so its screen signal can be connected here; the
    // flag keeps later shows from connecting it again. The limits are then taken from the window's
    // own screen.
    if (!m_wasShown) {
        m_wasShown = true;
        connect(windowHandle(), &QWindow::screenChanged, this, &ThemeEditorWindow::applySizeLimits);
        applySizeLimits();
    }
    QMainWindow::showEvent(event);
}

} // namespace talvenor
