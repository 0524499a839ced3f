/*
 * Stacks the capsule grid and the result panel grid under their titles and gathers the inspection
 * regions of the widgets inside. Sources register through addSource(), and anything that may move
 * or change a region calls regionsChanged(), which queues a single gatherRegions(). That walks the
 * widget tree, turns the regions into canvas coordinates and, if the list differs from the last
 * one, passes it to the coordinator, refreshes the overlay and emits regionsGathered(). Without a
 * coordinator the list is empty.
 */
#include "theme_editor/workspace/ThemePreviewCanvas.h"

#include "core/LanguageManager.h"
#include "theme_editor/document/ThemeTokenInspectionCoordinator.h"
#include "theme_editor/previews/ThemeResultPanelStateMatrix.h"
#include "theme_editor/previews/ThemeStateMatrixPreview.h"
#include "theme_editor/workspace/ThemePreviewAccessibility.h"
#include "theme_editor/workspace/ThemePreviewCanvasLayout.h"
#include "theme_editor/workspace/ThemePreviewInspectionOverlay.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>

#include <cmath>

namespace talvenor {

namespace {

QLabel *sectionTitle(QWidget *parent)
{
    auto *title = new QLabel(parent);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.1);
    title->setFont(font);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    return title;
}

} // namespace

ThemePreviewCanvas::ThemePreviewCanvas(ThemeRecord record, AudioLevelProvider &liveAudio, Clock &clock, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("theme-preview-canvas"));
    // Comes before the grids are made, so neither can be asked for its accessible interface before
    // the factory is in place.
    themePreviewAccessibility::hideStateGrids();
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(0);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_capsuleTitle = sectionTitle(this);
    stack->addWidget(m_capsuleTitle);
    stack->addSpacing(int(themePreviewCanvas::kTitleSpacing));
    m_capsuleMatrix = new ThemeStateMatrixPreview(record, liveAudio, QColor(Qt::black), this);
    m_capsuleMatrix->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Both grids start without looping animations, until setMotion() allows them.
    m_capsuleMatrix->setContinuousAnimations(false);
    stack->addWidget(m_capsuleMatrix);
    stack->addSpacing(int(themePreviewCanvas::kSectionSpacing));

    m_resultTitle = sectionTitle(this);
    stack->addWidget(m_resultTitle);
    stack->addSpacing(int(themePreviewCanvas::kTitleSpacing));
    // This is the last use of `record`, so it can be moved; the capsule grid above needed a copy.
    m_resultMatrix = new ThemeResultPanelStateMatrix(std::move(record), clock, QColor(Qt::black), this);
    m_resultMatrix->setMotion({.continuousAnimationsEnabled = false});
    stack->addWidget(m_resultMatrix);
    stack->addStretch(1);

    m_overlay = new ThemePreviewInspectionOverlay(*this);
    m_overlay->raise();

    // From here the grids may call regionsChanged(), which merely queues work, so no gathering
    // runs inside this constructor.
    m_capsuleMatrix->setInspectionSink(this);
    m_resultMatrix->setInspectionSink(this);
    if (LanguageManager *language = LanguageManager::shared())
        connect(language, &LanguageManager::languageChanged, this, &ThemePreviewCanvas::showTitles);
    setSidePadding(0);
    showTitles();
}

ThemePreviewCanvas::~ThemePreviewCanvas()
{
    // The previews report here until they are gone.
    delete m_overlay;
    // Left to the base class, the grids would be deleted after this class's members, and their
    // last reports would reach a source table that no longer exists.
    delete m_resultMatrix;
    delete m_capsuleMatrix;
}

void ThemePreviewCanvas::showTitles()
{
    m_capsuleTitle->setText(localizedString(QStringLiteral("theme.editor.capsule_states")));
    m_resultTitle->setText(localizedString(QStringLiteral("theme.editor.result_states")));
}

void ThemePreviewCanvas::setRecord(ThemeRecord record)
{
    m_capsuleMatrix->setRecord(record);
    m_resultMatrix->setRecord(std::move(record));
}

void ThemePreviewCanvas::setLabelColor(QColor labelColor)
{
    m_labelColor = labelColor;
    for (QLabel *title : {m_capsuleTitle, m_resultTitle}) {
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, labelColor);
        title->setPalette(palette);
    }
    m_capsuleMatrix->setLabelColor(labelColor);
    m_resultMatrix->setLabelColor(labelColor);
}

void ThemePreviewCanvas::setMotion(bool continuousAnimations, bool reduceMotion)
{
    m_reduceMotion = reduceMotion;
    m_capsuleMatrix->setReduceMotion(reduceMotion);
    m_capsuleMatrix->setContinuousAnimations(continuousAnimations);
    m_resultMatrix->setMotion({.continuousAnimationsEnabled = continuousAnimations, .reduceMotion = reduceMotion});
}

void ThemePreviewCanvas::setSidePadding(double padding)
{
    const int side = int(std::round(padding));
    const int vertical = int(themePreviewCanvas::kVerticalPadding);
    layout()->setContentsMargins(side, vertical, side, vertical);
}

void ThemePreviewCanvas::setInspection(ThemeTokenInspectionCoordinator *coordinator)
{
    if (coordinator == m_coordinator)
        return;
    m_coordinator = coordinator;
    m_overlay->setCoordinator(coordinator);
    // Forgetting the old list makes the next gathering count as a change. With it kept, unchanged
    // regions would end gatherRegions() early and the new coordinator would not be asked to
    // resolve its selection.
    m_regions.clear();
    regionsChanged();
}

void ThemePreviewCanvas::addSource(QWidget &source, Regions regions)
{
    // Adding a source again replaces its regions callback but must not connect it a second time.
    if (!m_sources.contains(&source))
        connect(&source, &QObject::destroyed, this, &ThemePreviewCanvas::regionsChanged);
    m_sources.insert(&source, Source{&source, std::move(regions)});
    regionsChanged();
}

void ThemePreviewCanvas::removeSource(QWidget &source)
{
    if (m_sources.remove(&source) > 0) {
        disconnect(&source, &QObject::destroyed, this, &ThemePreviewCanvas::regionsChanged);
        regionsChanged();
    }
}

void ThemePreviewCanvas::regionsChanged()
{
    // Several reports before the queued call runs lead to one gathering: ten moved widgets cost
    // one walk.
    if (m_isGatherPending)
        return;
    m_isGatherPending = true;
    QMetaObject::invokeMethod(this, &ThemePreviewCanvas::gatherRegions, Qt::QueuedConnection);
}

void ThemePreviewCanvas::gatherRegions()
{
    if (m_coordinator) {
        // Layouts settle first, so every region stands where it will be painted. A layout that
        // has to be redone has asked for it with a posted request, so those requests are all
        // that needs handling (walking every layout of the canvas cost more than the gathering).
        // What they move is part of this gathering: while they run one is still pending.
        m_isGatherPending = true;
        // The null receiver covers the posted layout requests of all objects, not just those of
        // the canvas.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    m_isGatherPending = false;
    // A destroyed source merely triggers a gathering; its entry is dropped here, before the walk.
    for (auto it = m_sources.begin(); it != m_sources.end();) {
        if (it->widget)
            ++it;
        else
            it = m_sources.erase(it);
    }
    QList<ThemeInspectionRegion> gathered;
    if (m_coordinator)
        gatherFrom(*this, gathered);
    // Stops here when nothing moved, which also keeps a refresh that causes another gathering from
    // repeating without end.
    if (gathered == m_regions)
        return;
    m_regions = std::move(gathered);
    if (m_coordinator)
        m_coordinator->resolveSelection(m_regions);
    m_overlay->refresh();
    Q_EMIT regionsGathered();
}

void ThemePreviewCanvas::gatherFrom(QWidget &widget, QList<ThemeInspectionRegion> &regions)
{
    // Children come before the widget itself, so inner regions precede those of their container in
    // the list. A hidden widget or a separate window is skipped with everything below it.
    for (QObject *child : widget.children()) {
        auto *view = qobject_cast<QWidget *>(child);
        if (view && !view->isWindow() && !view->isHidden())
            gatherFrom(*view, regions);
    }
    const auto found = m_sources.constFind(&widget);
    if (found == m_sources.constEnd() || !found->widget)
        return;
    const QPointF origin = widget.mapTo(this, QPointF());
    // Each region is a copy, so the shift leaves the source's own data alone. For a source at (20,
    // 40) in the canvas, a region at (5, 5) becomes (25, 45).
    for (ThemeInspectionRegion region : found->regions()) {
        region.frame.translate(origin);
        if (region.hitFrame)
            region.hitFrame->translate(origin);
        regions.append(std::move(region));
    }
}

bool ThemePreviewCanvas::event(QEvent *event)
{
    // Qt posts this request when a child's size hints change, as after updateGeometry() in the
    // capsule grid, and regions may move with the new layout.
    if (event->type() == QEvent::LayoutRequest)
        regionsChanged();
    return QWidget::event(event);
}

void ThemePreviewCanvas::resizeEvent(QResizeEvent *event)
{
    // The overlay is not in the layout, so it has to be stretched over the canvas by hand.
    m_overlay->setGeometry(rect());
    regionsChanged();
    QWidget::resizeEvent(event);
}

} // namespace talvenor
