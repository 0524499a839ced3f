#include "theme_editor/previews/ThemeStateMatrixPreview.h"

#include "overlay/OverlayStateProvider.h"
#include "overlay/RecordingOverlayContent.h"
#include "theme/ThemeInspectionContext.h"
#include "theme_editor/previews/ThemePreviewState.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace talvenor {

namespace {

constexpr int kCellSpacing = 4;
constexpr double kCaptionOpacity = 0.68;

} // namespace

ThemeStateMatrixPreview::ThemeStateMatrixPreview(ThemeRecord record, AudioLevelProvider &liveAudio, QColor labelColor,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_record(std::move(record))
    , m_liveAudio(liveAudio)
    , m_labelColor(labelColor)
{
    setObjectName(QStringLiteral("theme-state-matrix"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kColumnSpacing);
    grid->setVerticalSpacing(kRowSpacing);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (int column = 0; column < kColumns; ++column) {
        grid->setColumnMinimumWidth(column, kMinimumColumnWidth);
        grid->setColumnStretch(column, 1);
    }
    rebuild();
}

ThemeStateMatrixPreview::~ThemeStateMatrixPreview()
{
    // The contents observe the states: they go first.
    for (Cell &cell : m_cells) {
        delete cell.content;
        delete cell.frame;
    }
}

bool ThemeStateMatrixPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
        for (Cell &cell : m_cells) {
            if (watched == cell.frame || watched == cell.slot)
                placeContent(cell);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ThemeStateMatrixPreview::placeContent(Cell &cell)
{
    cell.content->move(cell.slot->mapTo(this, QPoint()));
}

void ThemeStateMatrixPreview::setRecord(ThemeRecord record)
{
    // The contents take the record's images and font when they are made; the definition alone
    // travels in the states, which take over only what differs.
    const bool sameResources = record.assets == m_record.assets && record.fontAsset == m_record.fontAsset;
    m_record = std::move(record);
    if (!sameResources) {
        rebuild();
        return;
    }
    const OverlayStateProvider::ThemeSource source{.builtInDefault = m_record.definition, .selected = {}};
    for (Cell &cell : m_cells) {
        OverlayStateProvider fresh(source);
        themePreviewState::fillMatrixCell(fresh, m_record.definition, cell.state);
        themePreviewState::copy(fresh, *cell.overlayState);
    }
}

void ThemeStateMatrixPreview::setContinuousAnimations(bool enabled)
{
    if (enabled == m_continuousAnimations)
        return;
    m_continuousAnimations = enabled;
    for (Cell &cell : m_cells)
        applyCellInputs(cell);
}

void ThemeStateMatrixPreview::setInspectionSink(ThemeInspectionSink *sink)
{
    m_sink = sink;
    for (Cell &cell : m_cells)
        applyCellInputs(cell);
}

void ThemeStateMatrixPreview::setLayoutSnapshot(std::optional<CapsuleLayoutSource> snapshot)
{
    m_layoutSnapshot = std::move(snapshot);
    for (Cell &cell : m_cells)
        cell.content->setLayoutSnapshot(m_layoutSnapshot);
}

void ThemeStateMatrixPreview::applyCellInputs(Cell &cell)
{
    cell.content->setMotion({.continuousAnimationsEnabled = m_continuousAnimations, .reduceMotion = m_reduceMotion});
    cell.content->setInspection(m_sink ? std::optional(ThemeInspectionContext{.sink = m_sink, .instanceID = cell.instanceID})
                                       : std::nullopt);
}

void ThemeStateMatrixPreview::setLabelColor(QColor labelColor)
{
    m_labelColor = labelColor;
    applyLabelColor();
}

void ThemeStateMatrixPreview::setReduceMotion(bool reduceMotion)
{
    m_reduceMotion = reduceMotion;
    for (Cell &cell : m_cells)
        applyCellInputs(cell);
}

void ThemeStateMatrixPreview::rebuild()
{
    for (Cell &cell : m_cells) {
        delete cell.content;
        delete cell.frame;
    }
    m_cells.clear();
    auto *grid = static_cast<QGridLayout *>(layout());
    const OverlayStateProvider::ThemeSource source{.builtInDefault = m_record.definition, .selected = {}};
    int index = 0;
    for (const ThemeCapsulePreviewState state : kThemeCapsulePreviewStateTable.allCases()) {
        Cell cell{.state = state,
                  .instanceID = themePreviewState::matrixCellInstanceID(state),
                  .frame = nullptr,
                  .caption = nullptr,
                  .slot = nullptr,
                  .overlayState = nullptr,
                  .content = nullptr};
        cell.frame = new QWidget(this);
        cell.frame->setObjectName(cell.instanceID);
        cell.frame->setMinimumHeight(kMinimumCellHeight);
        auto *stack = new QVBoxLayout(cell.frame);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(kCellSpacing);
        stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

        cell.caption = new QLabel(kThemeCapsulePreviewStateTable.text(state), cell.frame);
        QFont captionFont = cell.caption->font();
        captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
        cell.caption->setFont(captionFont);
        stack->addWidget(cell.caption, 0, Qt::AlignLeft);

        cell.overlayState = std::make_shared<OverlayStateProvider>(source);
        themePreviewState::fillMatrixCell(*cell.overlayState, m_record.definition, state);
        const ThemePreviewContentOptions options = themePreviewState::matrixCellOptions(state);
        cell.content = new RecordingOverlayContent(
            {.audioLevel = m_liveAudio, .overlayState = *cell.overlayState, .themeLibrary = {}, .inputDeviceSettings = nullptr},
            {.recordOverride = m_record,
             .microphoneIndicatorEnabledOverride = options.microphoneIndicatorEnabledOverride,
             .transcribingHoverOverride = options.transcribingHoverOverride,
             .interactionsEnabled = false},
            this);
        if (m_layoutSnapshot)
            cell.content->setLayoutSnapshot(m_layoutSnapshot);
        applyCellInputs(cell);
        cell.content->setAttribute(Qt::WA_TransparentForMouseEvents);
        cell.content->setProperty("themeEditorInstance", cell.instanceID);
        cell.slot = new QWidget(cell.frame);
        cell.slot->setFixedSize(cell.content->sizeHint());
        stack->addWidget(cell.slot, 0, Qt::AlignLeft);
        stack->addStretch(1);
        QWidget *slot = cell.slot;
        RecordingOverlayContent *content = cell.content;
        connect(content, &RecordingOverlayContent::shapeChanged, slot, [slot, content] {
            slot->setFixedSize(content->sizeHint());
            content->resize(content->sizeHint());
        });
        content->resize(content->sizeHint());
        content->show();
        cell.frame->installEventFilter(this);
        cell.slot->installEventFilter(this);

        grid->addWidget(cell.frame, index / kColumns, index % kColumns);
        m_cells.append(std::move(cell));
        placeContent(m_cells.last());
        ++index;
    }
    applyLabelColor();
}

void ThemeStateMatrixPreview::applyLabelColor()
{
    QColor caption = m_labelColor;
    caption.setAlphaF(float(caption.alphaF() * kCaptionOpacity));
    for (Cell &cell : m_cells) {
        QPalette palette = cell.caption->palette();
        palette.setColor(QPalette::WindowText, caption);
        cell.caption->setPalette(palette);
    }
}

} // namespace talvenor
