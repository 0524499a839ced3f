/*
 * Builds the preview column and keeps its parts in step: a scroll area, in it a host that sets the
 * canvas's width, and a badge floating above both. The setters for comparing, previewing and
 * reduced motion each store their flag and then apply motion again, so the canvas receives the
 * combined answer. The coordinator is held by reference and must outlive the workspace, whose
 * monitor calls it even while being destroyed.
 */
#include "theme_editor/workspace/ThemePreviewWorkspace.h"

#include "core/LanguageManager.h"
#include "theme_editor/document/ThemeTokenInspectionCoordinator.h"
#include "theme_editor/previews/ThemeStateMatrixPreview.h"
#include "theme_editor/workspace/ThemePreviewCanvas.h"
#include "theme_editor/workspace/ThemePreviewCanvasLayout.h"
#include "theme_editor/workspace/ThemePreviewInspectionMonitor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace talvenor {

namespace {

// Holds the canvas at the width the rule gives for the column, centred.
class CanvasHost final : public QWidget {
public:
    CanvasHost(ThemePreviewCanvas &canvas, QWidget *parent)
        : QWidget(parent)
        , m_canvas(canvas)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        // Equal stretches on both sides centre the canvas, and the top alignment keeps it at its
        // own height in a taller host.
        row->addStretch(1);
        row->addWidget(&canvas, 0, Qt::AlignTop);
        row->addStretch(1);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        const themePreviewCanvas::Width width = themePreviewCanvas::width(event->size().width());
        // A host 1000 wide gives a canvas of 911 with 39.5 of side padding, and the stretches
        // share the remaining 89. The cast loses nothing, since the width is either the host's
        // whole number or 911.
        m_canvas.setFixedWidth(int(width.canvas));
        m_canvas.setSidePadding(width.sidePadding);
        QWidget::resizeEvent(event);
    }

private:
    ThemePreviewCanvas &m_canvas;
};

} // namespace

ThemePreviewWorkspace::ThemePreviewWorkspace(ThemeRecord record, AudioLevelProvider &liveAudio, Clock &clock,
                                             ThemeTokenInspectionCoordinator &inspection, QWidget *parent)
    : QWidget(parent)
    , m_inspection(inspection)
{
    setObjectName(QStringLiteral("theme-editor-preview-column"));
    // The fill takes the palette's Window role, which setBackground() sets to the backdrop colour.
    setAutoFillBackground(true);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("theme-preview-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent: the host's layout adopts the canvas and the scroll area adopts the
    // host, so both are deleted along with the workspace.
    m_canvas = new ThemePreviewCanvas(std::move(record), liveAudio, clock);
    auto *host = new CanvasHost(*m_canvas, nullptr);
    host->setAutoFillBackground(false);
    m_scroll->setWidget(host);
    stack->addWidget(m_scroll);
    // Scrolling moves the canvas under a resting pointer without a mouse move, so the hovered
    // region would be out of date; it is dropped until the next move.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { m_inspection.updateHover(std::nullopt); });

    // Kept out of the layout so that it can float over the scroll area; placeBadge() therefore has
    // to position it after each change of size, text or style.
    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("theme-editor-saved-version"));
    QFont caption = m_badge->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setWeight(QFont::Medium);
    m_badge->setFont(caption);
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badge->setVisible(false);

    m_canvas->setInspection(&m_inspection);
    m_monitor = new ThemePreviewInspectionMonitor(*m_canvas, m_inspection, this);
    connect(&m_inspection, &ThemeTokenInspectionCoordinator::layoutSnapshotChanged, this, [this] {
        const std::optional<ThemeEditorSnapshot> &snapshot = m_inspection.layoutSnapshot();
        // A missing snapshot is passed on as nullopt rather than skipped, so the matrix is told
        // when the layout snapshot ends as well as when it changes.
        m_canvas->capsuleMatrix().setLayoutSnapshot(
            snapshot ? std::optional(CapsuleLayoutSource{snapshot->definition.capsule, snapshot->assets, snapshot->fontAsset})
                     : std::nullopt);
    });
    // Without a language manager the badge keeps the text set just below.
    if (LanguageManager *language = LanguageManager::shared())
        connect(language, &LanguageManager::languageChanged, this, [this] {
            m_badge->setText(localizedString(QStringLiteral("theme.editor.saved_version")));
            placeBadge();
        });
    m_badge->setText(localizedString(QStringLiteral("theme.editor.saved_version")));
    // These two calls come last because they reach into the canvas and the badge, which must exist
    // by then.
    setBackground(ThemePreviewCanvasBackground::light);
    applyMotion();
}

// Child widgets are deleted by the base class destructor, after this body. The canvas is thus
// still alive while the monitor restores the window's mouse tracking and clears the hover.
ThemePreviewWorkspace::~ThemePreviewWorkspace()
{
    // The monitor reads the canvas.
    delete m_monitor;
    m_monitor = nullptr;
}

void ThemePreviewWorkspace::setRecord(ThemeRecord record)
{
    m_canvas->setRecord(std::move(record));
}

void ThemePreviewWorkspace::setBackground(ThemePreviewCanvasBackground background)
{
    const QColor backdrop = themePreviewCanvas::backdropColor(background);
    const QColor label = themePreviewCanvas::labelColor(background);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, backdrop);
    setPalette(colours);
    m_canvas->setLabelColor(label);
    // Light text on a translucent plate of the opposite tone.
    const bool light = background == ThemePreviewCanvasBackground::light;
    m_badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 12px; padding: 4px 10px; }")
                               .arg(light ? QStringLiteral("rgba(0,0,0,0.85)") : QStringLiteral("rgba(255,255,255,0.9)"),
                                    light ? QStringLiteral("rgba(255,255,255,0.82)")
                                          : QStringLiteral("rgba(60,60,60,0.82)")));
    // The style sheet's padding counts towards the badge's size, so it is measured and placed
    // again.
    placeBadge();
}

void ThemePreviewWorkspace::setComparing(bool isComparing)
{
    m_isComparing = isComparing;
    // The monitor stays installed while comparing; only the canvas lets go of the coordinator.
    m_canvas->setInspection(isComparing ? nullptr : &m_inspection);
    m_badge->setVisible(isComparing);
    m_badge->raise();
    placeBadge();
    applyMotion();
}

void ThemePreviewWorkspace::setPreviewing(bool isPreviewing)
{
    m_isPreviewing = isPreviewing;
    applyMotion();
}

void ThemePreviewWorkspace::setReduceMotion(bool reduceMotion)
{
    m_reduceMotion = reduceMotion;
    applyMotion();
}

bool ThemePreviewWorkspace::continuousAnimations() const
{
    return themePreviewCanvas::continuousAnimations(m_isPreviewing, m_isComparing, m_reduceMotion);
}

void ThemePreviewWorkspace::applyMotion()
{
    // Reduced motion is passed separately as well, because the selection outline's fade depends on
    // it alone and not on whether the sample plays.
    m_canvas->setMotion(continuousAnimations(), m_reduceMotion);
}

void ThemePreviewWorkspace::placeBadge()
{
    // The size must be settled before the position, which is worked out from the right edge: in a
    // column 900 wide, a badge of 120 lands at x = 900 - 12 - 120 = 768.
    m_badge->adjustSize();
    m_badge->move(width() - kBadgeMargin - m_badge->width(), kBadgeMargin);
}

void ThemePreviewWorkspace::resizeEvent(QResizeEvent *event)
{
    placeBadge();
    QWidget::resizeEvent(event);
}

} // namespace talvenor
