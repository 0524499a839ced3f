/*
 * Lays out the theme editor's side column and preview column and keeps the view state they share.
 * The setters store a value and then push it out, through showSelectionState() for the column's
 * controls and rebuildInspectorBody() for the inspector. A selection arrives from the tree or from
 * the canvas, and both ways end in setSelectedObject(). Edits take another route: the inspector
 * sections get the draft itself, and its signals redraw the preview from previewRecord() and
 * update the reset button. The constructor has to create the widgets before it calls the functions
 * that fill them.
 */
#include "theme_editor/editor/ThemeEditorView.h"


#include "core/LanguageManager.h"
#include "platform/MotionPreferences.h"
#include "platform/PreferenceStore.h"
#include "theme/ThemeDefinitionValidator.h"
#include "theme/ThemeError.h"
#include "theme/ThemePackage.h"
#include "theme/ThemeStore.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/previews/ThemeEditorPreviewController.h"
#include "theme_editor/controls/ThemeEditorSymbols.h"
#include "theme_editor/controls/ThemeEditorToggles.h"
#include "theme_editor/controls/ThemeInspectorBlocks.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/document/ThemeTokenInspectionCoordinator.h"
#include "theme_editor/editor/ThemeEditorInfoSheet.h"
#include "theme_editor/editor/ThemeEditorObjectTree.h"
#include "theme_editor/editor/ThemeEditorPreferenceKeys.h"
#include "theme_editor/editor/ThemeInspectorSelectionFade.h"
#include "theme_editor/workspace/ThemePreviewWorkspace.h"
#include "theme_editor/inspectors/ThemeImageImporter.h"
#include "theme_editor/inspectors/ThemeObjectInspectors.h"
#include "theme_editor/inspectors/ThemeInstalledFontList.h"
#include "theme_editor/inspectors/ThemePaletteSection.h"
#include "theme_editor/inspectors/ThemeTypographySection.h"
#include "theme_editor/inspectors/ThemeWaveformSection.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvenor {

namespace {

constexpr int kColumnPadding = 16;

QFrame *columnDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// What the inspector shows while nothing is selected: a pointer clicking, above the invitation
// to click an object, both in the secondary colour.
QWidget *selectHint(const QPalette &palette)
{
    // Made without a parent; the body's layout adopts it when rebuildInspectorBody() adds it.
    auto *hint = new QWidget;
    auto *stack = new QVBoxLayout(hint);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    auto *symbol = new QLabel(hint);
    symbol->setObjectName(QStringLiteral("theme-editor-select-hint-symbol"));
    // The second-level title's size.
    constexpr int kSymbolSide = 22;
    symbol->setPixmap(themeEditorSymbols::icon(QStringLiteral("cursorarrow.click"), palette.color(QPalette::PlaceholderText))
                          .pixmap(QSize(kSymbolSide, kSymbolSide)));
    symbol->setAccessibleName(QString());
    stack->addWidget(symbol, 0, Qt::AlignLeft);
    auto *text = new QLabel(localizedString(QStringLiteral("theme.editor.select_hint")), hint);
    text->setObjectName(QStringLiteral("theme-editor-select-hint"));
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    QFont callout = text->font();
    callout.setPixelSize(12);
    text->setFont(callout);
    stack->addWidget(text);
    return hint;
}

// The header of each object's section: its title key (none: the object's own label) and help.
struct SectionHeader {
    std::optional<QString> titleKey;
    QString helpKey;
};

// Picks the keys by kind of object, so several objects share one header: capsuleText, cancelText
// and resultText all get "theme.editor.text" with the typography help. Where the title key is
// nullopt, as for progress, the caller uses the object's own label key instead, and only the help
// text comes from here.
SectionHeader sectionHeader(ThemeEditorObject object)
{
    using O = ThemeEditorObject;
    const auto key = [](const char *text) { return QString::fromLatin1(text); };
    switch (object) {
    case O::capsule:
        return {key("theme.editor.capsule"), key("theme.editor.capsule_help")};
    case O::result:
        return {key("theme.editor.result_panel"), key("theme.editor.result_panel_help")};
    case O::capsuleText:
    case O::cancelText:
    case O::resultText:
        return {key("theme.editor.text"), key("theme.editor.typography_help")};
    case O::capsuleBackgroundImage:
    case O::capsuleForegroundImage:
        return {key("theme.editor.image"), key("theme.editor.scope.capsule")};
    case O::resultBackgroundImage:
    case O::resultForegroundImage:
        return {key("theme.editor.image"), key("theme.editor.scope.result")};
    case O::waveform:
        return {key("theme.editor.waveform"), key("theme.editor.waveform_help")};
    case O::primaryButton:
    case O::secondaryButton:
        return {key("theme.editor.buttons"), key("theme.editor.scope.buttons")};
    case O::resultIndicator:
        return {std::nullopt, key("theme.editor.scope.result")};
    case O::warning:
        return {std::nullopt, key("theme.editor.scope.warning")};
    case O::capsuleIndicator:
    case O::queueIndicator:
    case O::progress:
    case O::success:
    case O::cancelBackground:
        return {std::nullopt, key("theme.editor.scope.capsule")};
    }
    // Reached only by a value that matches no case. The switch has no default, so a compiler can
    // still warn when a new enumerator is left out.
    return {std::nullopt, key("theme.editor.scope.capsule")};
}

} // namespace

// m_inspection is built from m_dependencies, not from the moved-from parameter. This relies on
// m_dependencies being declared before m_inspection in the class, since members are initialised in
// declaration order.
ThemeEditorView::ThemeEditorView(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_dependencies(std::move(dependencies))
    , m_inspection(std::make_unique<ThemeTokenInspectionCoordinator>(m_dependencies.tokenMenu))
{
    setObjectName(QStringLiteral("theme-editor-view"));
    ThemeEditorDraft &draft = m_dependencies.document.draft;
    // The flows do the document work and report back by signal: a status goes to the status line,
    // a replaced document resets the view state, and a library change is passed on as this class's
    // own signal.
    m_flows = new ThemeEditorDocumentFlows(m_dependencies.document, this);
    connect(m_flows, &ThemeEditorDocumentFlows::statusReported, this, &ThemeEditorView::setStatus);
    connect(m_flows, &ThemeEditorDocumentFlows::documentReplaced, this, &ThemeEditorView::resetEditorState);
    connect(m_flows, &ThemeEditorDocumentFlows::themeLibraryChanged, this, &ThemeEditorView::themeLibraryChanged);
    m_images = new ThemeImageImporter(
        {.draft = draft, .dialogs = m_dependencies.document.dialogs, .clearStatus = [this] { setStatus(std::nullopt); }}, this);
    m_inspection->setDraft(&draft);
    // Selections made through the inspection come in here as token targets. Tree selections take
    // selectTreeObject() instead, which tells the inspection about the object afterwards.
    connect(m_inspection.get(), &ThemeTokenInspectionCoordinator::objectSelected, this,
            &ThemeEditorView::selectObjectForTargets);
    // An image drag on the canvas ends any playback.
    connect(m_inspection.get(), &ThemeTokenInspectionCoordinator::transformBegan, this,
            [this] { m_dependencies.document.previewAudio.stopPreview(); });

    auto *columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    // Side column.
    m_sideColumn = new QWidget(this);
    m_sideColumn->setObjectName(QStringLiteral("theme-editor-side-column"));
    m_sideColumn->setFixedWidth(kSideColumnWidth);
    auto *side = new QVBoxLayout(m_sideColumn);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);

    auto *workspace = new QWidget(m_sideColumn);
    // Only as high as the switch and the open tree: the inspector takes the rest.
    workspace->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *workspaceStack = new QVBoxLayout(workspace);
    workspaceStack->setContentsMargins(kColumnPadding, kColumnPadding, kColumnPadding, kColumnPadding);
    workspaceStack->setSpacing(12);
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_workspace = new QButtonGroup(this);
    m_workspace->setExclusive(true);
    // The button ids carry the meaning: 0 is the objects workspace and 1 the global one.
    // showTexts(), showSelectionState() and the two segment accessors rely on the same numbers.
    // The objects segment starts checked, to match m_globalInspector being false.
    for (const bool isGlobal : {false, true}) {
        auto *segment = new QToolButton(workspace);
        segment->setCheckable(true);
        segment->setChecked(!isGlobal);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_workspace->addButton(segment, isGlobal ? 1 : 0);
        segments->addWidget(segment);
    }
    // idClicked follows a click and not setChecked(), so showSelectionState() can check a segment
    // without calling back into setGlobalInspector(). The disclosure button below uses clicked
    // rather than toggled to the same effect.
    connect(m_workspace, &QButtonGroup::idClicked, this, [this](int id) { setGlobalInspector(id == 1); });
    workspaceStack->addLayout(segments);

    m_treeDisclosure = new QToolButton(workspace);
    m_treeDisclosure->setObjectName(QStringLiteral("theme-editor-tree-disclosure"));
    m_treeDisclosure->setCheckable(true);
    m_treeDisclosure->setArrowType(Qt::RightArrow);
    m_treeDisclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_treeDisclosure->setAutoRaise(true);
    QFont headline = m_treeDisclosure->font();
    headline.setBold(true);
    m_treeDisclosure->setFont(headline);
    connect(m_treeDisclosure, &QToolButton::clicked, this, [this](bool open) { setObjectTreeExpanded(open); });
    workspaceStack->addWidget(m_treeDisclosure);
    m_tree = new ThemeEditorObjectTree(workspace);
    // Starts hidden, in step with m_objectTreeExpanded being false.
    m_tree->setVisible(false);
    connect(m_tree, &ThemeEditorObjectTree::objectChosen, this, &ThemeEditorView::selectTreeObject);
    workspaceStack->addWidget(m_tree);
    side->addWidget(workspace);
    side->addWidget(columnDivider(m_sideColumn));

    m_inspectorScroll = new QScrollArea(m_sideColumn);
    m_inspectorScroll->setObjectName(QStringLiteral("theme-editor-inspector"));
    // The body takes the viewport's width. With the horizontal scroll bar off, anything wider than
    // the column could not be scrolled to, so sections have to fit.
    m_inspectorScroll->setWidgetResizable(true);
    m_inspectorScroll->setFrameShape(QFrame::NoFrame);
    m_inspectorScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_inspectorScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollController.setScrollView(m_inspectorScroll);
    m_selectionFade = new ThemeInspectorSelectionFade(*m_inspectorScroll->viewport(), m_dependencies.document.motion);
    side->addWidget(m_inspectorScroll, 1);
    side->addWidget(columnDivider(m_sideColumn));

    m_statusLabel = new QLabel(m_sideColumn);
    m_statusLabel->setObjectName(QStringLiteral("theme-editor-status"));
    m_statusLabel->setFont(themeInspector::captionFont(m_statusLabel->font()));
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setContentsMargins(kColumnPadding, 8, kColumnPadding, 0);
    // Room for two lines of text plus the top margin of 8: with a line spacing of 14 that is 14 *
    // 2 + 8 = 36 pixels. The caption font must be set before this line, because the metrics are
    // read from the label.
    m_statusLabel->setMaximumHeight(QFontMetrics(m_statusLabel->font()).lineSpacing() * 2 + 8);
    m_statusLabel->setVisible(false);
    side->addWidget(m_statusLabel);

    auto *foot = new QHBoxLayout;
    foot->setContentsMargins(kColumnPadding, kColumnPadding, kColumnPadding, kColumnPadding);
    m_infoButton = new ThemeEditorButton(localizedString(QStringLiteral("theme.editor.theme_info")),
                                         m_dependencies.document.motion, m_sideColumn);
    m_infoButton->setObjectName(QStringLiteral("theme-editor-theme-info"));
    connect(m_infoButton, &QAbstractButton::clicked, this, &ThemeEditorView::showThemeInfo);
    m_resetButton = new ThemeEditorButton(localizedString(QStringLiteral("theme.editor.reset")), m_dependencies.document.motion,
                                          m_sideColumn);
    m_resetButton->setObjectName(QStringLiteral("theme-editor-reset"));
    connect(m_resetButton, &QAbstractButton::clicked, this, &ThemeEditorView::resetEdits);
    foot->addWidget(m_infoButton);
    foot->addStretch(1);
    foot->addWidget(m_resetButton);
    side->addLayout(foot);
    columns->addWidget(m_sideColumn);

    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setForegroundRole(QPalette::Mid);
    columns->addWidget(separator);

    // The preview column: the theme under edit in every state, redrawn on each change of the
    // draft, and the surface the user points at.
    m_previewWorkspace =
        new ThemePreviewWorkspace(previewRecord(), m_dependencies.document.previewAudio.level(), m_dependencies.clock,
                                  *m_inspection, this);
    // The same widget under its base type; it is not a second column.
    m_previewColumn = m_previewWorkspace;
    m_previewWorkspace->setReduceMotion(m_dependencies.document.motion.reduceMotion());
    // The motion setting is read again each time playback starts or stops, and is passed on before
    // the new playback state, so that setPreviewing() already finds it up to date.
    connect(&m_dependencies.document.previewAudio, &ThemeEditorPreviewController::isPreviewingChanged, m_previewWorkspace,
            [this](bool isPreviewing) {
                m_previewWorkspace->setReduceMotion(m_dependencies.document.motion.reduceMotion());
                m_previewWorkspace->setPreviewing(isPreviewing);
            });
    // These signals cover what previewRecord() reads from the draft, the baseline included,
    // because that is what is shown while comparing. assetNamesChanged is in the second list only:
    // new names alone can change the dirty state but do not redraw the preview.
    for (auto changed : {&ThemeEditorDraft::definitionChanged, &ThemeEditorDraft::assetsChanged,
                         &ThemeEditorDraft::fontAssetChanged, &ThemeEditorDraft::baselineChanged})
        connect(&draft, changed, m_previewWorkspace, [this] { m_previewWorkspace->setRecord(previewRecord()); });
    // The stretch of 1 gives the preview the remaining width, since the side column is fixed at
    // kSideColumnWidth.
    columns->addWidget(m_previewColumn, 1);
    // Hands the starting background to the workspace. The setter writes to m_previewWorkspace, so
    // this cannot come before the workspace exists.
    setPreviewCanvasBackground(ThemePreviewCanvasBackground::light);

    for (auto changed : {&ThemeEditorDraft::definitionChanged, &ThemeEditorDraft::assetsChanged,
                         &ThemeEditorDraft::fontAssetChanged, &ThemeEditorDraft::assetNamesChanged,
                         &ThemeEditorDraft::baselineChanged})
        connect(&draft, changed, this, &ThemeEditorView::showDirtyState);

    showTexts();
    // Without a language manager the texts stay as they were first set. On a language change the
    // inspector body is rebuilt because its labels take their text when they are created. The
    // selection and the workspace are kept.
    if (LanguageManager *language = LanguageManager::shared())
        connect(language, &LanguageManager::languageChanged, this, [this] {
            showTexts();
            showSelectionState();
            rebuildInspectorBody();
        });
    // The first fill: nothing is selected yet, so the inspector shows the hint, the disclosure
    // button shows its invitation, and reset is enabled only if the draft arrives dirty.
    rebuildInspectorBody();
    showSelectionState();
    showDirtyState();
}

void ThemeEditorView::showTexts()
{
    m_workspace->button(0)->setText(localizedString(QStringLiteral("theme.editor.objects")));
    m_workspace->button(1)->setText(localizedString(QStringLiteral("theme.editor.global")));
    for (QAbstractButton *segment : m_workspace->buttons())
        segment->setAccessibleDescription(localizedString(QStringLiteral("theme.editor.workspace")));
    m_infoButton->setText(localizedString(QStringLiteral("theme.editor.theme_info")));
    m_resetButton->setText(localizedString(QStringLiteral("theme.editor.reset")));
}

ThemeEditorView::~ThemeEditorView()
{
    // This has to happen in the destructor body. The scroll area is a child widget, deleted by the
    // QWidget destructor only after this class's members, so it is still alive here and outlives
    // m_scrollController.
    m_scrollController.removeScrollView(m_inspectorScroll);
}

// ---- View state

void ThemeEditorView::setStatus(std::optional<QString> status)
{
    // An equal status returns early, so statusChanged is emitted only for a real change; reporting
    // the same message twice is silent.
    if (m_status == status)
        return;
    m_status = std::move(status);
    showStatus();
    Q_EMIT statusChanged();
}

void ThemeEditorView::showStatus()
{
    // Without a status the label is hidden as well as emptied, so it takes no height from the
    // inspector.
    m_statusLabel->setText(m_status.value_or(QString()));
    m_statusLabel->setVisible(m_status.has_value());
}

// Switches between the objects and the global inspector. The selected object is kept, so returning
// to the objects workspace shows its section again. An unchanged value returns early and leaves
// the scroll position alone; otherwise the new content starts from the top.
void ThemeEditorView::setGlobalInspector(bool isGlobal)
{
    if (m_globalInspector == isGlobal)
        return;
    m_globalInspector = isGlobal;
    rebuildInspectorBody();
    showSelectionState();
    m_scrollController.scrollToTop();
}

void ThemeEditorView::setObjectTreeExpanded(bool isExpanded)
{
    // The choice is remembered while the global inspector hides the tree, and takes effect again
    // when the objects workspace returns.
    m_objectTreeExpanded = isExpanded;
    showSelectionState();
}

// Stores the selection and swaps the inspector's content with a fade. It does not tell the
// inspection, and it does not leave the global workspace; the two select functions add what their
// route needs.
void ThemeEditorView::setSelectedObject(std::optional<ThemeEditorObject> object)
{
    if (m_selectedObject == object)
        return;
    m_selectedObject = object;
    // Must run before the rebuild, which deletes the old body; afterwards there would be nothing
    // left to capture. fadeToNewContent() in turn needs the new body in place.
    m_selectionFade->captureBefore();
    rebuildInspectorBody();
    m_selectionFade->fadeToNewContent();
    showSelectionState();
    m_scrollController.scrollToTop();
}

void ThemeEditorView::setComparing(bool isComparing)
{
    if (m_isComparing == isComparing)
        return;
    // Set before the calls below because previewRecord() reads it to choose between the baseline
    // and the current draft. Setting it later would hand the workspace the wrong record.
    m_isComparing = isComparing;
    m_inspection->setEnabled(!isComparing);
    m_sideColumn->setEnabled(!isComparing);
    // Playback is stopped on entering the comparison only; leaving it does not start playback
    // again.
    if (isComparing)
        m_dependencies.document.previewAudio.stopPreview();
    m_previewWorkspace->setComparing(isComparing);
    m_previewWorkspace->setRecord(previewRecord());
    Q_EMIT isComparingChanged(isComparing);
}

void ThemeEditorView::setPreviewCanvasBackground(ThemePreviewCanvasBackground background)
{
    // No early return for an equal value: the constructor passes the member's own default through
    // here to reach the workspace. The signal is therefore emitted on each call.
    m_previewCanvasBackground = background;
    m_previewWorkspace->setBackground(background);
    Q_EMIT previewCanvasBackgroundChanged();
}

// Brings the switch, the disclosure button and the tree in line with the stored state, and changes
// none of that state. It can be called after any change to it, in any order with the body's
// rebuild.
void ThemeEditorView::showSelectionState()
{
    // The group is exclusive, so checking one segment unchecks the other.
    m_workspace->button(m_globalInspector ? 1 : 0)->setChecked(true);
    m_treeDisclosure->setVisible(!m_globalInspector);
    m_treeDisclosure->setChecked(m_objectTreeExpanded);
    m_treeDisclosure->setArrowType(m_objectTreeExpanded ? Qt::DownArrow : Qt::RightArrow);
    m_treeDisclosure->setText(m_selectedObject ? localizedString(themeEditorObject::labelKey(*m_selectedObject))
                                               : localizedString(QStringLiteral("theme.editor.select_object")));
    // Both conditions count: with the tree expanded and the global inspector on, the tree is
    // hidden, and it comes back open with the objects workspace.
    m_tree->setVisible(!m_globalInspector && m_objectTreeExpanded);
    m_tree->setSelectedObject(m_selectedObject);
}

void ThemeEditorView::showDirtyState()
{
    m_resetButton->setEnabled(m_dependencies.document.draft.isDirty());
}

// Builds a fresh inspector body for the current state and puts it in place of the old one. The
// global workspace wins over a selection; without either, the hint is shown. Widgets from an
// earlier body must not be kept across a call, as they are deleted with it.
void ThemeEditorView::rebuildInspectorBody()
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("theme-editor-inspector-body"));
    auto *stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    if (m_globalInspector) {
        auto *palette = new ThemePaletteSection(inspectorContext());
        // Stored anew on each rebuild, because the palette section is a new widget each time and
        // the earlier one is gone.
        m_scrollController.storeAnchor(QString::fromLatin1(ThemePaletteSection::kAnchor), palette);
        stack->addWidget(palette);
        stack->addWidget(new ThemeTypographySection(
            {.draft = m_dependencies.document.draft,
             .fonts = ThemeInstalledFontList::shared(),
             .dialogs = m_dependencies.document.dialogs,
             .reportStatus = [this](const QString &status) { setStatus(status); }}));
    } else if (!m_selectedObject) {
        stack->addWidget(selectHint(body->palette()));
    } else {
        auto *scope = new QLabel(localizedString(ThemeEditorObjectTree::scopeKey(*m_selectedObject)));
        scope->setObjectName(QStringLiteral("theme-editor-scope"));
        scope->setFont(themeInspector::captionFont(scope->font()));
        scope->setForegroundRole(QPalette::PlaceholderText);
        scope->setContentsMargins(kColumnPadding, kColumnPadding, kColumnPadding, 0);
        stack->addWidget(scope);
        if (*m_selectedObject == ThemeEditorObject::waveform) {
            // The waveform's section brings its own header and frame.
            stack->addWidget(new ThemeWaveformSection(inspectorContext()));
        } else {
            // Example: resultIndicator has no title key, so the title is its own label and the
            // help is "theme.editor.scope.result"; resultText is titled "theme.editor.text".
            const SectionHeader header = sectionHeader(*m_selectedObject);
            const QString title =
                localizedString(header.titleKey.value_or(themeEditorObject::labelKey(*m_selectedObject)));
            // The frame is the same for all other sections; the object's controls fill it.
            QWidget *content = themeObjectInspectors::sectionContent(
                *m_selectedObject, {.inspector = inspectorContext(),
                                    .images = *m_images,
                                    .selectObject = [this](ThemeEditorObject object) { selectTreeObject(object); },
                                    .showSharedFont = [this] { setGlobalInspector(true); }});
            QWidget *section = themeInspector::section(title, localizedString(header.helpKey), content);
            section->setObjectName(QStringLiteral("theme-editor-section"));
            section->setAccessibleName(title);
            stack->addWidget(section);
        }
    }
    // Takes up the spare height, so a short section stays at the top instead of being stretched.
    stack->addStretch(1);
    m_inspectorBody = body;
    // QScrollArea::setWidget() takes ownership of the new body and deletes the previous one.
    // m_inspectorBody already points to the new body by then.
    m_inspectorScroll->setWidget(body);
}

// ---- Selection

void ThemeEditorView::selectTreeObject(ThemeEditorObject object)
{
    // Ends the running undo step first, so edits to the newly chosen object are not merged with
    // those to the last one.
    m_dependencies.document.draft.endCoalescing();
    setSelectedObject(object);
    // Needed even when the object was already selected: setSelectedObject() then returns early,
    // and this call is what brings its section back from the global inspector.
    setGlobalInspector(false);
    setObjectTreeExpanded(false);
    // Brings the inspection's selection into line with a choice made in the side column.
    m_inspection->setSelectedObject(object);
}

// Takes a selection given as token targets and maps it to an object. Unlike selectTreeObject() it
// leaves the tree open or closed as it was, and does not report back to the inspection, where the
// selection comes from.
void ThemeEditorView::selectObjectForTargets(const ThemeInspectorTokenTargets &targets)
{
    m_dependencies.document.draft.endCoalescing();
    setSelectedObject(themeEditorObject::forTargets(targets));
    setGlobalInspector(false);
}

QAbstractButton &ThemeEditorView::themeInfoButton() const
{
    return *m_infoButton;
}

QAbstractButton &ThemeEditorView::resetButton() const
{
    return *m_resetButton;
}

ThemeInspectorContext ThemeEditorView::inspectorContext()
{
    return {.draft = m_dependencies.document.draft,
            .overlayMemory = m_overlayMemory,
            .motion = m_dependencies.document.motion,
            .focusRegistry = m_dependencies.focusRegistry};
}

void ThemeEditorView::resetEditorState()
{
    // Runs when the flows have replaced the document: imports and remembered overlays belong to
    // the old one. The status is left alone, so a message about the document just loaded stays
    // visible.
    m_images->reset();
    m_overlayMemory.clear();
    setSelectedObject(std::nullopt);
    setComparing(false);
    // Through the select handler: no selection, the objects workspace, a new undo step next.
    m_inspection->selectObject(std::nullopt);
}

void ThemeEditorView::resetEdits()
{
    // Emptied before the draft goes back, so anything that answers the draft's signals during the
    // reset finds no old overlays. Selection, workspace and tree stay as they are, unlike in
    // resetEditorState().
    m_overlayMemory.clear();
    m_dependencies.document.draft.resetToBaseline();
    m_images->reset();
    setStatus(std::nullopt);
}

void ThemeEditorView::handleOtherWindowActivated()
{
    // Does nothing unless a comparison is on; the drag is cancelled in either case.
    setComparing(false);
    m_inspection->cancelTransform();
}

// ---- Previews

ThemeRecord ThemeEditorView::previewRecord() const
{
    // Definition, images and font come from one snapshot, so a baseline definition is never paired
    // with the draft's current images. The provenance is set to installed for both.
    const ThemeEditorSnapshot shown =
        m_isComparing ? m_dependencies.document.draft.baselineSnapshot() : m_dependencies.document.draft.snapshot();
    ThemeRecord record;
    record.definition = themeEditorDocument::assetBoundDefinition(shown.definition, shown.assets);
    record.provenance = ThemeProvenance::installed;
    record.assets = shown.assets;
    record.fontAsset = shown.fontAsset;
    return record;
}

void ThemeEditorView::togglePreview()
{
    if (!m_isComparing)
        m_flows->togglePreview();
}

void ThemeEditorView::openCommand()
{
    // The opening is passed as a callback, so confirmBeforeOpen() decides whether and when it
    // runs.
    if (!m_isComparing)
        m_flows->confirmBeforeOpen([this] { m_flows->openThemePackage(); });
}

void ThemeEditorView::exportCommand()
{
    if (!m_isComparing)
        m_flows->exportTheme();
}

void ThemeEditorView::addToThemesCommand()
{
    if (!m_isComparing)
        m_flows->addToThemes();
}

// ---- Theme information

void ThemeEditorView::showThemeInfo()
{
    // m_infoSheet is a QPointer and turns null if the sheet is deleted, in which case the next
    // call makes a new one. The actions are added only on creation, so setSheetActions() must be
    // called before the sheet is first shown.
    if (!m_infoSheet) {
        m_infoSheet = new ThemeEditorInfoSheet(m_dependencies.document.draft, inspectorContext().fields(), this);
        m_infoSheet->addActions(m_sheetActions);
    }
    m_infoSheet->open();
}

QAbstractButton &ThemeEditorView::objectsSegment() const
{
    return *m_workspace->button(0);
}

QAbstractButton &ThemeEditorView::globalSegment() const
{
    return *m_workspace->button(1);
}

} // namespace talvenor
