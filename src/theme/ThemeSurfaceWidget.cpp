#include "theme/ThemeSurfaceWidget.h"

#include "theme/ThemeBackgroundWork.h"
#include "theme/ThemeImageRefinement.h"
#include "theme/ThemeLayerView.h"
#include "theme/ThemeTokenResolution.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <chrono>
#include <cmath>

namespace talvenor {

namespace {

constexpr std::chrono::milliseconds kProgressAnimation{140};
constexpr std::chrono::milliseconds kRefinementDelay{120};

} // namespace

ThemeSurfaceWidget::ThemeSurfaceWidget(QWidget *parent)
    : QWidget(parent)
    , m_progressAnimation(new QVariantAnimation(this))
    , m_refinementDelay(new QTimer(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_progressAnimation->setDuration(int(kProgressAnimation.count()));
    m_progressAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_progressAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shownFraction = value.toDouble();
        redrawSurface();
        Q_EMIT drawnShapeChanged();
        announceRegions();
    });
    m_refinementDelay->setSingleShot(true);
    m_refinementDelay->setInterval(kRefinementDelay);
    connect(m_refinementDelay, &QTimer::timeout, this, &ThemeSurfaceWidget::refineImages);
}

void ThemeSurfaceWidget::setSurface(ThemeSurfaceView view, QSizeF surfaceSize)
{
    const double fraction = view.progress ? view.progress->fraction : 0;
    // Another part of the theme edited (each step of an editor drag of an image this surface
    // does not show) leaves the drawing as it is.
    const bool drawsTheSame = surfaceSize == m_surfaceSize && fraction == m_shownFraction
        && m_progressAnimation->state() != QAbstractAnimation::Running && view.drawsTheSameAs(m_view);
    m_view = std::move(view);
    m_surfaceSize = surfaceSize;
    if (drawsTheSame) {
        // What the inspection names may differ all the same.
        announceRegions();
        return;
    }
    m_progressAnimation->stop();
    m_shownFraction = fraction;
    const ThemeInsets reach = m_view.reach(surfaceSize);
    setFixedSize(QSizeF(surfaceSize.width() + reach.leading + reach.trailing, surfaceSize.height() + reach.top + reach.bottom)
                     .toSize());
    ++m_generation;
    scheduleRefinement();
    redrawSurface();
    Q_EMIT drawnShapeChanged();
    announceRegions();
}

void ThemeSurfaceWidget::setInspection(std::optional<ThemeInspectionContext> context)
{
    if (context == m_inspection)
        return;
    if (m_inspection && m_inspection->sink)
        m_inspection->sink->removeSource(*this);
    m_inspection = std::move(context);
    if (m_inspection && m_inspection->sink)
        m_inspection->sink->addSource(*this, [this] { return inspectionRegions(); });
}

QList<ThemeInspectionRegion> ThemeSurfaceWidget::inspectionRegions() const
{
    if (!m_inspection)
        return {};
    return m_inspectionTags.regions(m_view, surfaceRect(), m_shownFraction, *m_inspection);
}

void ThemeSurfaceWidget::announceRegions()
{
    if (m_inspection && m_inspection->sink)
        m_inspection->sink->regionsChanged();
}

void ThemeSurfaceWidget::setProgressFraction(double fraction)
{
    if (!m_view.progress)
        return;
    m_view.progress->fraction = fraction;
    m_progressAnimation->stop();
    if (m_view.progress->reduceMotion || !std::isfinite(fraction) || !std::isfinite(m_shownFraction)) {
        m_shownFraction = fraction;
        redrawSurface();
        Q_EMIT drawnShapeChanged();
        announceRegions();
        return;
    }
    m_progressAnimation->setStartValue(m_shownFraction);
    m_progressAnimation->setEndValue(fraction);
    m_progressAnimation->start();
}

double ThemeSurfaceWidget::shownProgressFraction() const
{
    return m_shownFraction;
}

QRectF ThemeSurfaceWidget::surfaceRect() const
{
    const ThemeInsets reach = m_view.reach(m_surfaceSize);
    return {QPointF(reach.leading, reach.top), m_surfaceSize};
}

QPainterPath ThemeSurfaceWidget::drawnShape() const
{
    ThemeSurfaceView shown = m_view;
    if (shown.progress)
        shown.progress->fraction = m_shownFraction;
    dropImagesNotReady(shown);
    return shown.drawnShape(m_surfaceSize).translated(surfaceRect().topLeft());
}

void ThemeSurfaceWidget::paintEvent(QPaintEvent *)
{
    // Moved to a screen of another density: resample for it; the old copies show meanwhile.
    if (devicePixelRatioF() != m_paintedPixelRatio) {
        m_paintedPixelRatio = devicePixelRatioF();
        ++m_generation;
        scheduleRefinement();
        m_rendered = QImage();
    }
    if (size().isEmpty())
        return;
    if (m_rendered.isNull() || m_rendered.deviceIndependentSize() != QSizeF(size()))
        renderSurface();
    // The paint system clips to the uncovered region, so only that much is copied.
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_rendered);
}

void ThemeSurfaceWidget::renderSurface()
{
    const qreal ratio = devicePixelRatioF();
    m_rendered = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    m_rendered.setDevicePixelRatio(ratio);
    m_rendered.fill(Qt::transparent);
    QPainter painter(&m_rendered);
    ThemeSurfaceView shown = m_view;
    if (shown.progress)
        shown.progress->fraction = m_shownFraction;
    // Until an image is at hand its layer draws its fill, and the progress its plain colour. What
    // is ready is settled first: a worker may finish while this frame is drawn.
    dropImagesNotReady(shown);
    for (const auto &[role, image] : m_view.assets) {
        if (!shown.assets.contains(role))
            prepareForDrawing(image);
    }
    if (m_view.progress && m_view.progress->maskData && !shown.progress->maskData)
        prepareForDrawing(*m_view.progress->maskData);
    shown.paint(painter, surfaceRect());
}

namespace {

// Small images decode on the spot, in a few milliseconds. A large one (a 2048-pixel PNG took some
// 40 ms for each layer of each card a gallery opened or an install added) is decoded on a worker.
constexpr double kDecodedOnTheSpotPixels = 512 * 512;

bool decodesOnTheSpot(const ThemeAssetBytes &image)
{
    const std::optional<QSizeF> size = themeImagePixelSize(image);
    return !size || size->width() * size->height() <= kDecodedOnTheSpotPixels;
}

// How this widget names an image it prepares: a named one by its digest, held bytes by their
// buffer (which the widget's view keeps alive).
QByteArray preparationKey(const ThemeAssetBytes &image)
{
    if (image.packageEntry())
        return image.digest();
    return QByteArray::number(quintptr(image.bytes().constData())) + '/' + QByteArray::number(image.size());
}

} // namespace

bool ThemeSurfaceWidget::isReadyToDraw(const ThemeAssetBytes &image) const
{
    const QByteArray key = preparationKey(image);
    if (m_refused.contains(key))
        return false;
    // Prepared once already and gone from the caches again (more images drawn than they hold):
    // reading or decoding on the spot beats preparing on a worker without end.
    if (m_preparedOnce.contains(key))
        return true;
    if (!image.isAtHand())
        return false;
    return decodesOnTheSpot(image) || themeHasDecodedImage(image.bytes());
}

void ThemeSurfaceWidget::dropImagesNotReady(ThemeSurfaceView &view) const
{
    std::erase_if(view.assets, [this](const auto &entry) { return !isReadyToDraw(entry.second); });
    if (view.progress && view.progress->maskData && !isReadyToDraw(*view.progress->maskData))
        view.progress->maskData.reset();
}

// An image named in its package is read (and checked) on a worker, a large one decoded there into
// the shared cache, and the surface drawn again when it is ready: the main thread never waits for
// a package or a decode.
void ThemeSurfaceWidget::prepareForDrawing(const ThemeAssetBytes &image)
{
    const QByteArray key = preparationKey(image);
    if (isReadyToDraw(image) || m_preparing.contains(key) || m_refused.contains(key))
        return;
    m_preparing.insert(key);
    QPointer<ThemeSurfaceWidget> self(this);
    themeBackgroundWork::pool().start([self, image, key] {
        const QByteArray bytes = image.bytes();
        if (!bytes.isEmpty() && !decodesOnTheSpot(image))
            themeDecodedImage(bytes);
        QMetaObject::invokeMethod(
            qApp,
            [self, key, isRefused = bytes.isEmpty()] {
                if (!self)
                    return;
                self->m_preparing.remove(key);
                (isRefused ? self->m_refused : self->m_preparedOnce).insert(key);
                self->redrawSurface();
            },
            Qt::QueuedConnection);
    });
}

void ThemeSurfaceWidget::redrawSurface()
{
    m_rendered = QImage();
    update();
}

void ThemeSurfaceWidget::showEvent(QShowEvent *event)
{
    scheduleRefinement();
    QWidget::showEvent(event);
}

void ThemeSurfaceWidget::scheduleRefinement()
{
    m_refinementDelay->start();
}

void ThemeSurfaceWidget::refineImages()
{
    struct Job {
        ThemeAssetBytes data;
        double scale;
    };
    std::vector<Job> jobs;
    const auto add = [&](ThemeLayerKind kind, const std::optional<ThemeAssetRole> &asset, double scale) {
        if (kind != ThemeLayerKind::image || !asset)
            return;
        if (const auto found = m_view.assets.find(*asset); found != m_view.assets.end())
            jobs.push_back({found->second, scale});
    };
    add(m_view.surface.background.kind, m_view.surface.background.asset, m_view.surface.background.scale);
    add(m_view.surface.foregroundDecoration.kind, m_view.surface.foregroundDecoration.asset,
        m_view.surface.foregroundDecoration.scale);
    if (m_view.progress && m_view.progress->maskSource && m_view.progress->maskData)
        jobs.push_back({*m_view.progress->maskData, m_view.progress->maskSource->scale});
    const double displayScale = devicePixelRatioF();
    const quint64 generation = m_generation;
    QPointer<ThemeSurfaceWidget> self(this);
    for (Job &job : jobs) {
        // The resampling finishes and fills the cache even when this widget has gone meanwhile.
        themeBackgroundWork::pool().start([self, generation, displayScale, job = std::move(job)] {
            const QByteArray bytes = job.data.bytes();
            if (bytes.isEmpty() || !themeImageRefinement::refinedImage(bytes, job.scale, displayScale))
                return;
            QMetaObject::invokeMethod(
                qApp,
                [self, generation] {
                    if (self && self->m_generation == generation)
                        self->redrawSurface();
                },
                Qt::QueuedConnection);
        });
    }
}

} // namespace talvenor
