/*
 * Shows sample result panels in a two-column grid, one for each state in kStates, all drawn from
 * one record. Each cell pairs a text model with a panel content that reads the record through a
 * callback, so a new theme only has to be stored and the contents refreshed. A language change
 * rewrites the same models, then refreshes the panels, the labels and last the inspection
 * contexts, whose IDs come from the label texts. The panels take no mouse input and their actions
 * do nothing.
 */
#include "theme_editor/previews/ThemeResultPanelStateMatrix.h"

#include "core/LanguageManager.h"
#include "result_panel/EditableTextProvider.h"
#include "result_panel/TextEditorContent.h"
#include "theme/ThemeInspectionContext.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace talvenor {

namespace {

constexpr int kStackedCellSpacing = 7;
constexpr double kLabelOpacity = 0.68;

// The order is the reading order of the grid: edit and streaming on the first row, replyLoading
// and failed on the second.
constexpr std::array<ThemeResultPreviewState, 4> kStates{ThemeResultPreviewState::edit, ThemeResultPreviewState::streaming,
                                                         ThemeResultPreviewState::replyLoading,
                                                         ThemeResultPreviewState::failed};

// What of a record a result panel can show: everything but the capsule's surface, size, waveform
// and images. Two records with the same share draw the same panels.
bool drawsTheSamePanels(const ThemeRecord &a, const ThemeRecord &b)
{
    if (a.fontAsset != b.fontAsset || a.provenance != b.provenance)
        return false;
    const auto panelImages = [](const ThemeRecord &record) {
        ThemeAssetData images;
        for (const auto &[role, data] : record.assets) {
            // Keeps only images whose surface is the result panel, so replacing a capsule image
            // leaves both filtered maps equal.
            if (themeAssetRole::surfaceKeyPath(role) == &ThemeDefinition::resultPanel)
                images.emplace(role, data);
        }
        return images;
    };
    // Works on a copy and blanks the capsule's parts in it. A field added to the definition later
    // counts as relevant to the panels until it is blanked here too, which costs a needless
    // refresh at worst, not a stale panel.
    const auto withoutCapsule = [](ThemeDefinition definition) {
        definition.capsule = {};
        definition.capsuleSize = {};
        definition.waveform = {};
        return definition;
    };
    return withoutCapsule(a.definition) == withoutCapsule(b.definition) && panelImages(a) == panelImages(b);
}

} // namespace

QString themeResultPreview::labelKey(ThemeResultPreviewState state)
{
    switch (state) {
    case ThemeResultPreviewState::edit:
        return QStringLiteral("theme.editor.state_edit");
    case ThemeResultPreviewState::streaming:
        return QStringLiteral("theme.editor.state_streaming");
    case ThemeResultPreviewState::replyLoading:
        return QStringLiteral("theme.editor.state_reply_loading");
    case ThemeResultPreviewState::failed:
        return QStringLiteral("theme.editor.state_error");
    }
    return {};
}

// Decides whether a cell's panel is given a retry action at all; the constructor leaves onRetry
// unset for edit and streaming.
bool themeResultPreview::offersRetry(ThemeResultPreviewState state)
{
    return state == ThemeResultPreviewState::replyLoading || state == ThemeResultPreviewState::failed;
}

std::unique_ptr<EditableTextProvider> themeResultPreview::makeProvider(ThemeResultPreviewState state)
{
    // In the order the fields are set: the text, streaming, the reply state, the loading message.
    auto provider = std::make_unique<EditableTextProvider>();
    // Set here because showSampleTexts writes only the message for this state, not the loading
    // state itself. The failed state needs no such step: its reply state is made there together
    // with the text.
    if (state == ThemeResultPreviewState::replyLoading)
        provider->setReplyState(ReplyPanelState::loading());
    showSampleTexts(*provider, state);
    if (state == ThemeResultPreviewState::streaming)
        provider->setStreaming(true);
    return provider;
}

// Kept apart from makeProvider so that a language change can run it again on a live model without
// touching the streaming flag or the loading state.
void themeResultPreview::showSampleTexts(EditableTextProvider &provider, ThemeResultPreviewState state)
{
    switch (state) {
    case ThemeResultPreviewState::edit:
        provider.setEditableText(localizedString("theme.editor.preview_edit_text"));
        break;
    case ThemeResultPreviewState::streaming:
        provider.setEditableText(localizedString("theme.editor.preview_streaming_text"));
        break;
    case ThemeResultPreviewState::replyLoading:
        provider.setLoadingMessageOverride(localizedString("theme.editor.preview_loading_text"));
        break;
    case ThemeResultPreviewState::failed:
        // The message is part of the reply state, so new text means setting a new failed state.
        provider.setReplyState(ReplyPanelState::failed(localizedString("theme.editor.preview_error_text")));
        break;
    }
}

ThemeResultPanelStateMatrix::ThemeResultPanelStateMatrix(ThemeRecord record, Clock &clock, QColor labelColor,
                                                         QWidget *parent)
    : QWidget(parent)
    , m_record(std::move(record))
    , m_labelColor(labelColor)
{
    setObjectName(QStringLiteral("theme-result-state-matrix"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, kVerticalPadding, 0, kVerticalPadding);
    grid->setHorizontalSpacing(kColumnSpacing);
    grid->setVerticalSpacing(kRowSpacing);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (int column = 0; column < 2; ++column)
        grid->setColumnMinimumWidth(column, kColumnWidth);

    const auto noAction = [] {};
    for (std::size_t index = 0; index < kStates.size(); ++index) {
        Cell &cell = m_cells[index];
        cell.state = kStates[index];
        cell.labelKey = themeResultPreview::labelKey(cell.state);
        cell.offersRetry = themeResultPreview::offersRetry(cell.state);
        auto *frame = new QWidget(this);
        frame->setMinimumWidth(kColumnWidth);
        auto *stack = new QVBoxLayout(frame);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(kStackedCellSpacing);
        stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        cell.label = new QLabel(frame);
        QFont font = cell.label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        font.setBold(true);
        cell.label->setFont(font);
        stack->addWidget(cell.label, 0, Qt::AlignLeft);
        // The models live as long as the grid: parented to it, made once here.
        cell.provider = themeResultPreview::makeProvider(cell.state).release();
        // The unique_ptr has given up the model by now, so this parent is what deletes it.
        cell.provider->setParent(this);
        TextEditorContent::Actions actions{.onClose = noAction, .onCopy = noAction, .onApply = noAction};
        if (cell.offersRetry)
            actions.onRetry = noAction;
        // The callback returns a reference to the member, not a captured copy, so each call sees
        // the record that setRecord stored last.
        cell.content = new TextEditorContent(
            *cell.provider, [this]() -> const ThemeRecord & { return m_record; }, clock, std::move(actions), true, frame);
        cell.content->setAttribute(Qt::WA_TransparentForMouseEvents);
        stack->addWidget(cell.content, 0, Qt::AlignLeft);
        // Two cells to a row: index 2 lands in row 1, column 0.
        grid->addWidget(frame, int(index) / 2, int(index) % 2, Qt::AlignLeft | Qt::AlignTop);
    }
    // Without a shared language manager the matrix still works; its texts then stay in the
    // language they were made in.
    if (LanguageManager *language = LanguageManager::shared())
        connect(language, &LanguageManager::languageChanged, this, [this] {
            // The same models take the texts in the new language, and the panels their buttons.
            for (Cell &cell : m_cells) {
                themeResultPreview::showSampleTexts(*cell.provider, cell.state);
                cell.content->refresh();
            }
            // The labels must change before applyInspection, which builds the instance IDs from
            // their texts.
            showLabels();
            applyInspection();
        });
    showLabels();
}

// Left to the base class, the children would go in an order that could delete a model before its
// content. A content deleted here leaves its parent frame's child list, so it is not deleted
// twice.
ThemeResultPanelStateMatrix::~ThemeResultPanelStateMatrix()
{
    // The contents observe the models: they go first.
    for (Cell &cell : m_cells)
        delete cell.content;
}

void ThemeResultPanelStateMatrix::setRecord(ThemeRecord record)
{
    // An edit of the capsule (a drag of its image, a scrub of its colours) leaves the panels as
    // they are drawn.
    const bool unchanged = drawsTheSamePanels(record, m_record);
    // Compared above, before this move overwrites the old record. The new one is stored even when
    // nothing is redrawn, because a later refresh, such as after a language change, reads it.
    m_record = std::move(record);
    if (unchanged)
        return;
    for (Cell &cell : m_cells)
        cell.content->refresh();
}

void ThemeResultPanelStateMatrix::setLabelColor(QColor labelColor)
{
    m_labelColor = labelColor;
    showLabels();
}

void ThemeResultPanelStateMatrix::setMotion(MotionSwitches motion)
{
    for (Cell &cell : m_cells)
        cell.content->setMotion(motion);
}

// The matrix keeps the bare pointer and uses it again on each language change, so the sink must
// outlive its use here or be replaced with null first.
void ThemeResultPanelStateMatrix::setInspectionSink(ThemeInspectionSink *sink)
{
    m_sink = sink;
    applyInspection();
}

// Runs over all cells each time, so it serves for a new sink, for a cleared one and for changed
// labels. With no sink the context is removed from each content.
void ThemeResultPanelStateMatrix::applyInspection()
{
    for (Cell &cell : m_cells) {
        if (!m_sink) {
            cell.content->setInspection(std::nullopt);
            continue;
        }
        cell.content->setInspection(
            ThemeInspectionContext{.sink = m_sink, .instanceID = QStringLiteral("result.") + cell.label->text()});
    }
}

void ThemeResultPanelStateMatrix::showLabels()
{
    QColor colour = m_labelColor;
    // Scales the colour's own alpha instead of replacing it: an opaque colour ends at 0.68, one at
    // half alpha at 0.34.
    colour.setAlphaF(float(colour.alphaF() * kLabelOpacity));
    for (Cell &cell : m_cells) {
        cell.label->setText(localizedString(cell.labelKey));
        QPalette palette = cell.label->palette();
        palette.setColor(QPalette::WindowText, colour);
        cell.label->setPalette(palette);
        // The panel is announced under the label's text, so it has to be set after the label.
        cell.content->setAccessibleName(cell.label->text());
    }
}

} // namespace talvenor
