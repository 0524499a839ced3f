/*
 * Draws one theme's capsule once per preview state, each under a caption, in a grid that falls
 * from four columns to two to one as the width shrinks. rebuild() makes the cells from the record;
 * arrangementFor() measures their capsules and works out columns and row heights, and both the
 * size hints and arrange() use it, so the height asked for matches the grid placed. arrange()
 * notes in each cell what it placed, and a content's shapeChanged leads to a new layout when its
 * measures differ from that. Setters keep their value in a member as well as passing it on,
 * because rebuild() discards the contents and must give the new ones the same inputs.
 */
#include "theme_editor/previews/ThemeStateMatrixPreview.h"

#include "core/LanguageManager.h"
#include "overlay/OverlayStateProvider.h"
#include "overlay/RecordingOverlayContent.h"
#include "theme/ThemeInspectionContext.h"
#include "theme_editor/previews/ThemePreviewState.h"

#include <QLabel>
#include <QResizeEvent>

#include <algorithm>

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
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Fewer columns mean more rows, so the height depends on the width: eight cells take two rows
    // in four columns but eight rows in one.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    rebuild();
    if (LanguageManager *language = LanguageManager::shared())
        connect(language, &LanguageManager::languageChanged, this, &ThemeStateMatrixPreview::showCaptions);
}

void ThemeStateMatrixPreview::showCaptions()
{
    // A translated caption can have another height, which moves the capsule below it, so the hints
    // are renewed and the cells placed again.
    for (Cell &cell : m_cells)
        cell.caption->setText(themePreviewState::matrixCellCaption(cell.state));
    updateGeometry();
    arrange();
}

ThemeStateMatrixPreview::~ThemeStateMatrixPreview()
{
    // The contents observe the states: they go first.
    for (Cell &cell : m_cells) {
        // Deleting a child takes it out of its frame, so the frame's own delete does not free it
        // twice. The states stay alive in m_cells until the members are destroyed.
        delete cell.content;
        delete cell.frame;
    }
}

// The capsule's own frame, in its content's coordinates: the capsule with its border, its
// unclipped images as large as they are but centred on it, and the queue badge while shown. An
// image moved off the centre never moves the capsule in its cell (it may reach into the space
// between the columns, and is cut at the cell's edge beyond).
QRect ThemeStateMatrixPreview::capsuleFrame(const Cell &cell) const
{
    const CapsuleGeometry geometry = cell.content->geometry();
    const QRectF capsule = geometry.capsuleRect();
    // While a snapshot is set, its surface and assets are measured instead of the record's, so the
    // frame follows the frozen layout.
    ThemeSurfaceStyle surface = m_layoutSnapshot ? m_layoutSnapshot->surface : m_record.definition.capsule;
    surface.background.offset = {};
    surface.foregroundDecoration.offset = {};
    const ThemeInsets reach =
        CapsuleGeometry::outsetsFor(surface, m_layoutSnapshot ? m_layoutSnapshot->assets : m_record.assets, capsule.size());
    // A capsule from x = 10, 100 wide, with a leading reach of 5 and a trailing reach of 20 gives
    // a frame from x = 5, 125 wide.
    QRectF frame = capsule.adjusted(-reach.leading, -reach.top, reach.trailing, reach.bottom);
    if (cell.content->showsQueueBadge())
        frame = frame.united(geometry.badgeRect());
    // Rounds outwards to whole pixels, so a fractional edge is not cut off.
    return frame.toAlignedRect();
}

int ThemeStateMatrixPreview::captionHeight(const Cell &cell) const
{
    return cell.caption->sizeHint().height();
}

int ThemeStateMatrixPreview::Arrangement::height() const
{
    // The spacing stands between rows, not after the last: rows of 60 and 55 give 60 + 55 + 12 =
    // 127. An empty list gives 0.
    int total = 0;
    for (int row : rowHeights)
        total += row;
    return total + std::max(0, int(rowHeights.size()) - 1) * kRowSpacing;
}

// Four columns when four of the widest capsule fit, else two (the rows still pair the states as
// four columns do), else one; a capsule wider than the whole grid is cut at its cell's edge.
ThemeStateMatrixPreview::Arrangement ThemeStateMatrixPreview::arrangementFor(int width) const
{
    int widest = kMinimumColumnWidth;
    for (const Cell &cell : m_cells)
        widest = std::max(widest, capsuleFrame(cell).width());
    Arrangement arrangement;
    for (const int columns : {kColumns, 2, 1}) {
        arrangement.columns = columns;
        // With a widest capsule of 200, four columns need 4 * 200 + 3 * 16 = 848 and two need 416,
        // so a width of 600 gets two. If nothing fits, the loop ends with one column still set.
        if (columns * widest + (columns - 1) * kColumnSpacing <= width)
            break;
    }
    const int columns = arrangement.columns;
    // Spare width is shared out, so two columns in 600 become (600 - 16) / 2 = 292 wide. A column
    // never gets narrower than the widest capsule, even if the grid then exceeds the width.
    arrangement.columnWidth = std::max(widest, (width - (columns - 1) * kColumnSpacing) / columns);
    for (qsizetype index = 0; index < m_cells.size(); ++index) {
        const Cell &cell = m_cells[index];
        const int height = std::max(kMinimumCellHeight, captionHeight(cell) + kCellSpacing + capsuleFrame(cell).height());
        // The first cell of a row opens its entry and the later ones can only raise it, so a row
        // is as high as its tallest cell.
        if (index % columns == 0)
            arrangement.rowHeights.append(height);
        else
            arrangement.rowHeights.last() = std::max(arrangement.rowHeights.last(), height);
    }
    return arrangement;
}

void ThemeStateMatrixPreview::arrange()
{
    const Arrangement arrangement = arrangementFor(width());
    int top = 0;
    for (qsizetype index = 0; index < m_cells.size(); ++index) {
        Cell &cell = m_cells[index];
        const int column = int(index) % arrangement.columns;
        const int row = int(index) / arrangement.columns;
        // `top` moves on at the first cell of each later row, by the height of the row just
        // finished.
        if (column == 0 && row > 0)
            top += arrangement.rowHeights[row - 1] + kRowSpacing;
        cell.frame->setGeometry(column * (arrangement.columnWidth + kColumnSpacing), top, arrangement.columnWidth,
                                arrangement.rowHeights[row]);
        const int captionBottom = captionHeight(cell);
        cell.caption->setGeometry(0, 0, arrangement.columnWidth, captionBottom);
        const QRect frame = capsuleFrame(cell);
        cell.content->resize(cell.content->sizeHint());
        // Shifts the content so that the capsule frame, not the widget's corner, lands at the
        // cell's left edge below the caption. With a caption 14 high and a frame starting at (-6,
        // 3), the content goes to (6, 15).
        cell.content->move(-frame.left(), captionBottom + kCellSpacing - frame.top());
        // The shapeChanged handler in rebuild() compares against these two values, so they must be
        // renewed with each placing.
        cell.placedFrame = frame;
        cell.placedSize = cell.content->sizeHint();
    }
    // The capsules may now stand elsewhere, so the places the sink knows for their regions can be
    // out of date.
    if (m_sink)
        m_sink->regionsChanged();
}

QSize ThemeStateMatrixPreview::minimumSizeHint() const
{
    // The narrowest grid that keeps every capsule whole: one column.
    const int width = arrangementFor(0).columnWidth;
    return {width, arrangementFor(width).height()};
}

QSize ThemeStateMatrixPreview::sizeHint() const
{
    // Four minimum columns make 4 * 180 + 3 * 16 = 768. A capsule wider than 180 no longer fits
    // four times, and the height then counts the rows of a two-column or one-column grid.
    const int width = kColumns * kMinimumColumnWidth + (kColumns - 1) * kColumnSpacing;
    return {width, heightForWidth(width)};
}

int ThemeStateMatrixPreview::heightForWidth(int width) const
{
    return arrangementFor(width).height();
}

void ThemeStateMatrixPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void ThemeStateMatrixPreview::setRecord(ThemeRecord record)
{
    // The contents take the record's images and font when they are made; the definition alone
    // travels in the states, which take over only what differs.
    const bool sameResources = record.assets == m_record.assets && record.fontAsset == m_record.fontAsset;
    // The resources are compared before this line because it overwrites the old record. rebuild()
    // and the loop below read the new one from the member.
    m_record = std::move(record);
    if (!sameResources) {
        rebuild();
        return;
    }
    // No layout is asked for here: a content whose shape changes reports it through shapeChanged,
    // and the handler decides whether cells must move.
    for (Cell &cell : m_cells)
        themePreviewState::fillMatrixCell(*cell.overlayState, m_record.definition, cell.state);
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
    // The sink is not owned, and arrange() calls it, so it must outlive this widget or be replaced
    // by null first.
    m_sink = sink;
    for (Cell &cell : m_cells)
        applyCellInputs(cell);
}

void ThemeStateMatrixPreview::setLayoutSnapshot(std::optional<CapsuleLayoutSource> snapshot)
{
    // Stored before the contents hear of it, because capsuleFrame() reads the member if one of
    // them answers with shapeChanged during the call.
    m_layoutSnapshot = std::move(snapshot);
    for (Cell &cell : m_cells)
        cell.content->setLayoutSnapshot(m_layoutSnapshot);
}

void ThemeStateMatrixPreview::applyCellInputs(Cell &cell)
{
    // Both motion switches travel in one value, so a change to either sends the other along
    // unchanged.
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
    // Clearing the list releases the states, which is possible only now that the contents
    // observing them are gone.
    m_cells.clear();
    const OverlayStateProvider::ThemeSource source{.builtInDefault = m_record.definition, .selected = {}};
    for (const ThemeCapsulePreviewState state : kThemeCapsulePreviewStateTable.allCases()) {
        Cell cell{.state = state,
                  .instanceID = themePreviewState::matrixCellInstanceID(state),
                  .frame = nullptr,
                  .caption = nullptr,
                  .overlayState = nullptr,
                  .content = nullptr,
                  .placedFrame = {},
                  .placedSize = {}};
        cell.frame = new QWidget(this);
        cell.frame->setObjectName(cell.instanceID);

        cell.caption = new QLabel(themePreviewState::matrixCellCaption(state), cell.frame);
        QFont captionFont = cell.caption->font();
        captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
        cell.caption->setFont(captionFont);

        cell.overlayState = std::make_shared<OverlayStateProvider>(source);
        // The state gets its values before the content is made, so the content never meets an
        // unfilled one. It lives on the heap and keeps its address when the cell is moved into the
        // list.
        themePreviewState::fillMatrixCell(*cell.overlayState, m_record.definition, state);
        const ThemePreviewContentOptions options = themePreviewState::matrixCellOptions(state);
        cell.content = new RecordingOverlayContent(
            {.audioLevel = m_liveAudio, .overlayState = *cell.overlayState, .themeLibrary = {}, .inputDeviceSettings = nullptr},
            {.recordOverride = m_record,
             .microphoneIndicatorEnabledOverride = options.microphoneIndicatorEnabledOverride,
             .transcribingHoverOverride = options.transcribingHoverOverride,
             .interactionsEnabled = false},
            cell.frame);
        // A new content knows nothing of earlier setter calls, so the stored snapshot, motion
        // switches and sink are handed over again.
        if (m_layoutSnapshot)
            cell.content->setLayoutSnapshot(m_layoutSnapshot);
        applyCellInputs(cell);
        cell.content->setAttribute(Qt::WA_TransparentForMouseEvents);
        cell.content->setProperty("themeEditorInstance", cell.instanceID);
        // A new shape (another mode's width, the badge, an image) can change every column. Each
        // step of an image drag makes a new surface and so a new shape, yet moves no cell: the
        // grid is laid out again only when a capsule's frame or size differs from the one placed.
        connect(cell.content, &RecordingOverlayContent::shapeChanged, this, [this, content = cell.content] {
            // The cell is looked up by its content because the local `cell` is gone by the time
            // the signal arrives. If the content is not in the list yet, the search finds nothing
            // and the cells already there are laid out.
            const auto placed = std::find_if(m_cells.cbegin(), m_cells.cend(),
                                             [content](const Cell &other) { return other.content == content; });
            if (placed != m_cells.cend() && placed->placedFrame == capsuleFrame(*placed)
                && placed->placedSize == content->sizeHint())
                return;
            updateGeometry();
            arrange();
        });
        // A child made while its parent is already visible stays hidden until shown, as happens
        // when a new record causes a rebuild on screen.
        cell.frame->show();
        m_cells.append(std::move(cell));
    }
    updateGeometry();
    arrange();
    // The new captions start with the default palette.
    applyLabelColor();
}

void ThemeStateMatrixPreview::applyLabelColor()
{
    QColor caption = m_labelColor;
    // Scales the colour's own alpha: 1.0 becomes 0.68 and 0.5 becomes 0.34. It works on a copy, so
    // repeated calls do not fade the caption further.
    caption.setAlphaF(float(caption.alphaF() * kCaptionOpacity));
    for (Cell &cell : m_cells) {
        QPalette palette = cell.caption->palette();
        palette.setColor(QPalette::WindowText, caption);
        cell.caption->setPalette(palette);
    }
}

} // namespace talvenor
