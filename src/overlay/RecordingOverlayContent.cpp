/*
 * Draws the recording capsule as a stack of child widgets and turns pointer input on it into
 * callbacks and signals. The central path is evaluate(): it computes a target geometry from the
 * state, lets the width ease adjust it, then updates the surface, the view of the current mode and
 * the badge, places them, and announces what changed. State, language, settings, motion and hover
 * changes lead there, while a new origin or a resize repeats just the placing and the notices. The
 * last surface, shape and target width are remembered between passes, so a pass that changes
 * little sends little on. Hit tests use the same eased geometry as the drawing, so taps follow
 * what is seen.
 */
#include "overlay/RecordingOverlayContent.h"

#include "audio/AudioInputDeviceSettings.h"
#include "core/LanguageManager.h"
#include "overlay/AudioLevelProvider.h"
#include "overlay/CapsuleText.h"
#include "overlay/CompletedView.h"
#include "overlay/LoadingHintView.h"
#include "overlay/OverlayStateProvider.h"
#include "overlay/QueueBadgeView.h"
#include "overlay/RecordingMicrophoneIndicatorView.h"
#include "overlay/RecordingWaveformContent.h"
#include "overlay/TranscribingView.h"
#include "overlay/TranscriptionFailedView.h"
#include "theme/ThemeSurfaceWidget.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QVariantAnimation>

#include <cmath>

namespace talvenor {

namespace {

constexpr int kBadgeFadeMilliseconds = 180;
constexpr int kWidthEaseMilliseconds = 200;
constexpr double kRecordingRowSpacing = 8;
constexpr double kMicrophoneRowPadding = 18;

// The plain danger fill that replaces the capsule's background while the pointer offers to
// cancel: images and their colour underneath go with it.
ThemeBackgroundSource dangerBackground(const ThemeDefinition &theme)
{
    return {.kind = ThemeLayerKind::fill,
            .color = theme.feedback.dangerBackground,
            .asset = std::nullopt,
            .scale = 1,
            .offset = {},
            .clipsToShape = false,
            .usesColorUnderImage = false};
}

// adjusted() adds its arguments to the edges, so the trailing and bottom insets are negated to
// move those edges inwards. A rectangle from x 0 to 100 with leading 10 and trailing 20 ends up
// from 10 to 80.
QRectF insetBy(const QRectF &rect, const ThemeInsets &insets)
{
    return rect.adjusted(insets.leading, insets.top, -insets.trailing, -insets.bottom);
}

} // namespace

// Builds the children, wires their callbacks, connects the sources of change and ends with a first
// evaluation. The provider references and the settings pointer are kept without ownership, so they
// have to outlive this widget; the child widgets and animations belong to it through Qt's parent
// link.
RecordingOverlayContent::RecordingOverlayContent(Dependencies dependencies, Options options, QWidget *parent)
    : QWidget(parent)
    , m_dependencies(std::move(dependencies))
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("capsule-content"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);

    m_surface = new ThemeSurfaceWidget(this);
    m_surface->setObjectName(QStringLiteral("capsule-surface"));
    // Lets clicks on the surface reach this widget, whose own handlers test them against the
    // capsule's rounded shape.
    m_surface->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_recordingRow = new QWidget(this);
    m_recordingRow->setObjectName(QStringLiteral("capsule-recording"));
    auto *row = new QHBoxLayout(m_recordingRow);
    row->setSpacing(int(kRecordingRowSpacing));
    m_microphone = new RecordingMicrophoneIndicatorView(m_recordingRow);
    row->addWidget(m_microphone, 0, Qt::AlignVCenter);
    const ThemeDefinition &theme = m_dependencies.overlayState.theme();
    // The appearance given here is a starting value; applyModeContent() sets it again from the
    // current theme on each pass.
    m_waveform = new RecordingWaveformContent(m_dependencies.audioLevel, false, theme.waveform,
                                              capsuleText::color(theme.waveform.color, theme), m_recordingRow);
    m_waveform->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_waveform->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addWidget(m_waveform, 1);

    m_transcribing = new TranscribingView(this);
    // The two hover callbacks lead to different places: hover over the transcribing line is stored
    // in this widget, hover over the failed capsule is written to the shared state.
    m_transcribing->onHoverChanged = [this](bool hovered) { setTranscribingHovered(hovered); };
    m_hint = new LoadingHintView(this);
    m_completed = new CompletedView(this);
    m_failed = new TranscriptionFailedView(this);
    m_failed->onHoverChanged = [this](bool hovered) { writeFailedHover(hovered); };
    m_badge = new QueueBadgeView(this);
    // Matches the empty-queue target in applyBadge(), so a first pass with nothing queued finds
    // nothing to change.
    m_badge->setOpacity(0);
    m_badgeFade = new QVariantAnimation(this);
    m_badgeFade->setDuration(kBadgeFadeMilliseconds);
    m_badgeFade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_badgeFade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_badge->setOpacity(value.toDouble()); });
    m_widthEase = new QVariantAnimation(this);
    m_widthEase->setObjectName(QStringLiteral("capsule-width-ease"));
    m_widthEase->setDuration(kWidthEaseMilliseconds);
    m_widthEase->setEasingCurve(QEasingCurve::InOutQuad);
    // Each step of the ease redraws the capsule, because shownGeometry() takes its width from the
    // animation's current value.
    connect(m_widthEase, &QVariantAnimation::valueChanged, this, [this] {
        // A start inside an evaluation is drawn by that evaluation.
        if (!m_isEvaluating)
            evaluate();
    });

    // Qt shows children together with their parent unless they were hidden explicitly. Hiding them
    // here leaves it to applyModeContent() to decide which one appears. The casts give the list a
    // single element type.
    for (QWidget *modeView : {static_cast<QWidget *>(m_recordingRow), static_cast<QWidget *>(m_transcribing),
                              static_cast<QWidget *>(m_hint), static_cast<QWidget *>(m_completed),
                              static_cast<QWidget *>(m_failed)})
        modeView->hide();

    connect(&m_dependencies.overlayState, &OverlayStateProvider::changed, this, &RecordingOverlayContent::evaluate);
    // Texts are looked up during an evaluation, so a change of language needs a new pass to become
    // visible.
    if (LanguageManager *language = LanguageManager::shared())
        connect(language, &LanguageManager::languageChanged, this, &RecordingOverlayContent::evaluate);
    if (m_dependencies.inputDeviceSettings != nullptr) {
        // These are the three values showsMicrophoneIndicator() reads from the settings. One that
        // is added there needs its signal here too, or the indicator stays stale until something
        // else triggers a pass.
        for (const auto signal : {&AudioInputDeviceSettings::showMicrophoneIndicatorChanged,
                                  &AudioInputDeviceSettings::preferredAudioInputDeviceIdChanged,
                                  &AudioInputDeviceSettings::selectedAudioInputDeviceIdChanged})
            connect(m_dependencies.inputDeviceSettings, signal, this, &RecordingOverlayContent::evaluate);
    }
    // The connections above report later changes, not the present state. Without this pass the
    // outer size, and with it sizeHint(), would stay invalid until the first change.
    evaluate();
}

RecordingOverlayContent::~RecordingOverlayContent() = default;

void RecordingOverlayContent::setMotion(MotionSwitches motion)
{
    if (motion == m_motion)
        return;
    m_motion = motion;
    evaluate();
}

void RecordingOverlayContent::setLayoutSnapshot(std::optional<CapsuleLayoutSource> snapshot)
{
    // The snapshot feeds geometryFor() alone: the capsule is measured from the frozen surface and
    // images, while applySurface() goes on drawing the current theme and resources.
    m_layoutSnapshot = std::move(snapshot);
    evaluate();
}

void RecordingOverlayContent::setInspection(std::optional<ThemeInspectionContext> context)
{
    if (context == m_inspection)
        return;
    // The old sink has to be told while m_inspection still names it; after the assignment below it
    // could no longer be reached.
    if (m_inspection && m_inspection->sink)
        m_inspection->sink->removeSource(*this);
    m_inspection = std::move(context);
    m_surface->setInspection(m_inspection);
    // The sink receives a function instead of a list, so the regions are worked out from the
    // layout at the moment it asks.
    if (m_inspection && m_inspection->sink)
        m_inspection->sink->addSource(*this, [this] { return inspectionRegions(); });
}

void RecordingOverlayContent::announceRegions()
{
    if (m_inspection && m_inspection->sink)
        m_inspection->sink->regionsChanged();
}

// Collects one region per tagged part that is shown at the moment, in this widget's coordinates.
// Without an inspection context the list is empty.
QList<ThemeInspectionRegion> RecordingOverlayContent::inspectionRegions() const
{
    QList<ThemeInspectionRegion> regions;
    if (!m_inspection)
        return regions;
    using T = ThemeInspectorTokenTarget;
    const ThemeInspectionContext &context = *m_inspection;
    const ThemeInspectorTokenTargets textTargets{T::capsuleContent, T::fontFamily, T::capsuleFontSize,
                                                 T::capsuleFontBold};
    const auto add = [&regions](std::optional<ThemeInspectionRegion> region) {
        if (region)
            regions.append(std::move(*region));
    };
    // isVisibleTo(this) asks whether the view is hidden inside the capsule, and still answers yes
    // while the capsule itself is not on screen.
    const auto shown = [this](const QWidget *view) { return view->isVisibleTo(this); };
    // mapTo() is needed because the microphone and the waveform sit inside the recording row, so
    // their own positions are relative to that row.
    const auto frameOf = [this](const QWidget *view) { return QRectF(view->mapTo(this, QPointF()), view->size()); };

    if (shown(m_hint))
        add(m_inspectionTags.hint.region(textTargets, frameOf(m_hint), context));
    if (shown(m_recordingRow)) {
        if (shown(m_microphone))
            add(m_inspectionTags.microphone.region({T::capsuleContent}, frameOf(m_microphone), context));
        add(m_inspectionTags.waveform.region({T::waveformColor}, frameOf(m_waveform), context));
    }
    if (shown(m_transcribing)) {
        const bool hovering = m_options.transcribingHoverOverride.value_or(m_isTranscribingHovered);
        ThemeInspectorTokenTargets targets = textTargets;
        // Replaces the first entry, which relies on capsuleContent standing first in textTargets;
        // the font targets after it remain valid in both looks.
        targets.front() = hovering ? T::dangerContent : T::capsuleContent;
        add(m_inspectionTags.transcribing.region(targets, frameOf(m_transcribing), context));
    }
    if (shown(m_completed)) {
        const capsuleText::SymbolRowFrames row = m_completed->rowFrames();
        // The row frames are relative to the view, so its position is added to bring them into
        // this widget's coordinates.
        const QPointF origin = m_completed->pos();
        add(m_inspectionTags.completedSymbol.region({T::success}, row.symbol.translated(origin), context));
        add(m_inspectionTags.completedText.region(textTargets, row.text.translated(origin), context));
    }
    if (shown(m_failed)) {
        const bool hovering = m_dependencies.overlayState.isFailedHovered();
        // The resting and the hovered row can differ in content, so the frames are taken from the
        // row that matches the current hover.
        const capsuleText::SymbolRowFrames row =
            m_failed->rowFrames(hovering ? m_failed->hoverRow() : m_failed->restingRow());
        const QPointF origin = m_failed->pos();
        // Waiting results draw their symbol in the content colour at rest too.
        const bool isWarning = !hovering && !m_dependencies.overlayState.pendingResultCount();
        add(m_inspectionTags.failedSymbol.region({isWarning ? T::warning : T::capsuleContent},
                                                 row.symbol.translated(origin), context));
        add(m_inspectionTags.failedText.region(textTargets, row.text.translated(origin), context));
    }
    // The badge widget stays visible throughout recording, at zero opacity when the queue is
    // empty, so visibility alone would report a badge nobody can see.
    if (shown(m_badge) && showsQueueBadge())
        add(m_inspectionTags.badge.region({T::capsuleBackground, T::capsuleContent}, frameOf(m_badge), context));
    return regions;
}

bool RecordingOverlayContent::allowsMotion() const
{
    return m_motion.allowsMotion(m_dependencies.overlayState.isVisible());
}

// Looks for images and font in three steps: the override record, then the first library record
// with the theme's id, then nothing. geometry() comes through here as well, so without an override
// a resize or a hit test searches the library again.
RecordingOverlayContent::ThemeResources RecordingOverlayContent::themeResources() const
{
    if (m_options.recordOverride)
        return {m_options.recordOverride->assets, m_options.recordOverride->fontAsset};
    if (m_dependencies.themeLibrary) {
        const QString &id = m_dependencies.overlayState.theme().id;
        for (const ThemeRecord &record : m_dependencies.themeLibrary()) {
            if (record.id() == id)
                return {record.assets, record.fontAsset};
        }
    }
    return {};
}

bool RecordingOverlayContent::isCancelHoverActive() const
{
    // The mode is checked before the override, so a preview that forces the hover look changes the
    // transcribing capsule and leaves the others plain.
    if (!m_dependencies.overlayState.mode().is<OverlayMode::Transcribing>())
        return false;
    return m_options.transcribingHoverOverride.value_or(m_isTranscribingHovered);
}

bool RecordingOverlayContent::showsQueueBadge() const
{
    const OverlayStateProvider &state = m_dependencies.overlayState;
    // Does not ask whether the state is visible; drawnShape() and applyBadge() check that
    // themselves.
    return state.mode().is<OverlayMode::Recording>() && state.queueCount() > 0;
}

// Goes from the strongest condition to the weakest: no microphone named by the state means no
// indicator, even if the override says true. applyModeContent() depends on that, since it
// dereferences the named microphone after a true result.
bool RecordingOverlayContent::showsMicrophoneIndicator() const
{
    const OverlayStateProvider &state = m_dependencies.overlayState;
    if (!state.microphoneIndicatorState())
        return false;
    if (m_options.microphoneIndicatorEnabledOverride)
        return *m_options.microphoneIndicatorEnabledOverride;
    const AudioInputDeviceSettings *settings = m_dependencies.inputDeviceSettings;
    if (settings == nullptr)
        return false;
    // Only a preferred microphone other than the fallback can be in use or not.
    const QString preferred = settings->preferredAudioInputDeviceId();
    // With A preferred and B selected the indicator shows, provided the setting is on. With A as
    // both it does not, nor does it when the system default is the preferred one.
    return settings->showMicrophoneIndicator() && preferred != kSystemDefaultDeviceId
        && preferred != settings->selectedAudioInputDeviceId();
}

ThemeSurfaceStyle RecordingOverlayContent::capsuleSurface() const
{
    const ThemeDefinition &theme = m_dependencies.overlayState.theme();
    // A copy, so that swapping the background for the cancel look leaves the theme held by the
    // state unchanged. Everything else in the style, such as insets and corner radius, carries
    // over.
    ThemeSurfaceStyle surface = theme.capsule;
    if (isCancelHoverActive())
        surface.background = dangerBackground(theme);
    return surface;
}

CapsuleGeometry RecordingOverlayContent::geometryFor(const ThemeResources &resources) const
{
    const OverlayStateProvider &state = m_dependencies.overlayState;
    CapsuleLayoutSource source =
        m_layoutSnapshot.value_or(CapsuleLayoutSource{state.theme().capsule, resources.assets, resources.fontAsset});
    // Applied on top of a snapshot too, so the measured surface gets the same background swap as
    // the drawn one in capsuleSurface().
    if (isCancelHoverActive())
        source.surface.background = dangerBackground(state.theme());
    return CapsuleGeometry::compute(state.mode(), state.theme(), state.reservesMicrophoneIndicatorWidth(), source);
}

// Moves the look without a full evaluation, since the origin affects positions and nothing else.
// The surface is placed on whole pixels, so a tiny shift may leave it where it was, and then no
// shape change is announced.
void RecordingOverlayContent::setOuterOrigin(std::optional<QPointF> origin)
{
    if (origin == m_outerOrigin)
        return;
    m_outerOrigin = origin;
    layoutChildren(geometry());
    announceShapeIfChanged();
    announceRegions();
}

CapsuleGeometry RecordingOverlayContent::geometry() const
{
    // During an ease this is the shape in between, so resizing and hit testing agree with what is
    // drawn and not with the final width.
    return shownGeometry(geometryFor(themeResources()));
}

// Starts, redirects or stops the width ease. The first call has no earlier width to ease from and
// just records the target. An unchanged target leaves a running ease alone, which matters because
// each of its steps comes back here through evaluate().
void RecordingOverlayContent::followCapsuleWidth(double width)
{
    const bool changed = m_targetCapsuleWidth && *m_targetCapsuleWidth != width;
    if (!allowsMotion() || !isVisible()) {
        m_widthEase->stop();
    } else if (changed) {
        const bool easing = m_widthEase->state() == QAbstractAnimation::Running;
        // Read before stop(), which ends the running state. Going from 200 to 260 starts at 200;
        // if the target returns to 200 when the capsule is 230 wide, the new ease runs from 230 to
        // 200 and nothing jumps.
        const double from = easing ? m_widthEase->currentValue().toDouble() : *m_targetCapsuleWidth;
        m_widthEase->stop();
        m_widthEase->setStartValue(from);
        m_widthEase->setEndValue(width);
        m_widthEase->start();
    }
    // Recorded in each branch, so a width that changed while hidden or without motion is not eased
    // afterwards.
    m_targetCapsuleWidth = width;
}

// Moves the missing width into the outsets, which keeps the centre and the total width. With a
// target of 260 and 230 shown, half is 15: the capsule takes 230 and each side gains 15. When
// shrinking to 200 with 230 shown, half is -15 and each side gives up 15.
CapsuleGeometry RecordingOverlayContent::shownGeometry(CapsuleGeometry target) const
{
    if (m_widthEase->state() != QAbstractAnimation::Running)
        return target;
    const double shown = m_widthEase->currentValue().toDouble();
    const double half = (target.capsuleWidth - shown) / 2;
    target.capsuleWidth = shown;
    target.outsets.leading += half;
    target.outsets.trailing += half;
    return target;
}

QColor RecordingOverlayContent::contentColor() const
{
    const ThemeDefinition &theme = m_dependencies.overlayState.theme();
    return capsuleText::color(isCancelHoverActive() ? theme.feedback.dangerContent : theme.capsule.content, theme);
}

QSize RecordingOverlayContent::sizeHint() const
{
    return m_outerSize;
}

void RecordingOverlayContent::evaluate()
{
    // Marks the pass as running: starting the ease and resizing below can call back into this
    // object at once, and both handlers look at this flag. The earlier value returns on leaving,
    // on any path.
    const QScopedValueRollback evaluating(m_isEvaluating, true);
    const ThemeResources resources = themeResources();
    const CapsuleGeometry target = geometryFor(resources);
    // Has to run before shownGeometry(). Otherwise a new width would be drawn in full for one pass
    // and then fall back to the start of the ease.
    followCapsuleWidth(target.capsuleWidth);
    const CapsuleGeometry geometry = shownGeometry(target);
    // Rounded up so that a fractional size still fits: 200.4 becomes 201.
    const QSize outer(int(std::ceil(geometry.outerSize().width())), int(std::ceil(geometry.outerSize().height())));
    if (outer != m_outerSize) {
        m_outerSize = outer;
        setMinimumSize(outer);
        updateGeometry();
        // Grows the widget where needed and does not shrink it, because the window may be larger
        // than the look. At 300 by 80 with an outer size of 260 by 90 the result is 300 by 90.
        resize(size().expandedTo(outer));
    }
    // The order matters from here on: layoutChildren() reads the surface's surfaceRect(), so the
    // surface comes first, and the notices come last because they compare and report final
    // positions.
    applySurface(geometry, resources);
    applyModeContent(resources);
    applyBadge();
    layoutChildren(geometry);
    announceShapeIfChanged();
    announceRegions();
}

void RecordingOverlayContent::announceShapeIfChanged()
{
    // The progress moves ten times a second without changing what the capsule covers.
    const ShapeKey shape{m_outerSize, m_surface->geometry(), m_surfaceGeneration,
                         m_dependencies.overlayState.isVisible(), showsQueueBadge()};
    if (shape != m_shownShape) {
        // Stored before the signal, so a slot that leads back here does not announce the same
        // shape twice.
        m_shownShape = shape;
        Q_EMIT shapeChanged();
    }
}

// Builds the complete view on each pass, then compares it with the one last handed over. If just
// the progress moved, the surface receives a new fraction; otherwise it is given the whole view
// again.
void RecordingOverlayContent::applySurface(const CapsuleGeometry &geometry, const ThemeResources &resources)
{
    const OverlayStateProvider &state = m_dependencies.overlayState;
    const ThemeDefinition &theme = state.theme();
    const bool cancelLook = isCancelHoverActive();
    ThemeSurfaceView view;
    view.theme = theme;
    view.surface = capsuleSurface();
    view.assets = resources.assets;
    view.inspectionRole = ThemeSurfaceInspectionRole::capsule;
    view.inspectionBackgroundTarget =
        cancelLook ? ThemeInspectorTokenTarget::dangerBackground : ThemeInspectorTokenTarget::capsuleBackground;
    // The cancel look leaves progress out, so the danger fill stands alone.
    if (state.mode().is<OverlayMode::Transcribing>() && !cancelLook) {
        const ThemeBackgroundSource &background = theme.capsule.background;
        const bool showsProgress =
            themeSurfaceStyle::showsProgressFill(background.kind, theme.capsule.progressStyle);
        ThemeSurfaceProgress progress;
        progress.fraction = state.transcriptionProgress();
        // A style without a progress fill still gets a progress entry, drawn transparent and not
        // offered for inspection.
        progress.color = showsProgress ? capsuleText::color(theme.feedback.progress, theme) : QColor(Qt::transparent);
        if (background.kind == ThemeLayerKind::image) {
            // Carries the image's own scale, offset and clipping, so the mask lines up with the
            // background as it is drawn.
            progress.maskSource = ThemeLayerSource{.kind = ThemeLayerKind::image,
                                                   .fill = std::nullopt,
                                                   .asset = background.asset,
                                                   .scale = background.scale,
                                                   .offset = background.offset,
                                                   .clipsToShape = background.clipsToShape};
        }
        if (background.asset) {
            // An asset missing from the resources leaves the mask data empty.
            if (const auto found = resources.assets.find(*background.asset); found != resources.assets.end())
                progress.maskData = found->second;
        }
        progress.palette = theme.palette;
        progress.reduceMotion = !allowsMotion();
        progress.isInspectable = showsProgress;
        view.progress = progress;
    }
    const QSizeF size(geometry.capsuleWidth, geometry.capsuleHeight);
    // A new surface only when more than the progress moved, so the fill eases between ticks.
    const bool sameSurface = m_shownSurface && m_shownSurface->size == size && m_shownSurface->theme == view.theme
        && m_shownSurface->surface == view.surface && m_shownSurface->assets == view.assets
        && m_shownSurface->hasProgress == view.progress.has_value()
        && (!view.progress
            || (m_shownSurface->progressColor == view.progress->color
                && m_shownSurface->maskSource == view.progress->maskSource
                && m_shownSurface->maskData == view.progress->maskData
                && m_shownSurface->reduceMotion == view.progress->reduceMotion))
        && m_shownSurface->backgroundTarget == view.inspectionBackgroundTarget;
    if (sameSurface) {
        if (view.progress)
            m_surface->setProgressFraction(view.progress->fraction);
    } else {
        // Filled before the view is moved away below. The values are positional, so their order
        // has to match the fields of ShownSurface.
        m_shownSurface = ShownSurface{size,
                                      view.theme,
                                      view.surface,
                                      view.assets,
                                      view.progress.has_value(),
                                      view.progress ? view.progress->color : QColor(),
                                      view.progress ? view.progress->maskSource : std::nullopt,
                                      view.progress ? view.progress->maskData : std::nullopt,
                                      view.progress && view.progress->reduceMotion,
                                      view.inspectionBackgroundTarget};
        m_surface->setSurface(std::move(view), size);
        // Part of the shape key: a new corner radius can change the outline while size and
        // position stay equal, and this count makes that difference visible.
        ++m_surfaceGeneration;
    }
    m_surface->setVisible(state.isVisible());
}

// Gives each view its fields before making it visible, so it does not appear with content from an
// earlier state. Apart from a transcribing line that is fading out, the view of the current mode
// is the one shown.
void RecordingOverlayContent::applyModeContent(const ThemeResources &resources)
{
    const OverlayStateProvider &state = m_dependencies.overlayState;
    const ThemeDefinition &theme = state.theme();
    const OverlayMode &mode = state.mode();
    const bool visible = state.isVisible();
    const bool motion = allowsMotion();

    const bool recording = visible && mode.is<OverlayMode::Recording>();
    const bool showsMicrophone = showsMicrophoneIndicator();
    if (showsMicrophone) {
        m_microphone->setFields(*state.microphoneIndicatorState(), capsuleText::color(theme.capsule.content, theme),
                                m_motion.continuousAnimationsEnabled, m_motion.reduceMotion);
    }
    m_microphone->setVisible(showsMicrophone);
    const int padding = showsMicrophone ? int(kMicrophoneRowPadding) : 0;
    // Set in both cases, because a new layout starts with the style's own margins. With the
    // indicator the row loses 18 on each side; without it the waveform uses the full width, as a
    // hidden widget takes no room in the layout.
    m_recordingRow->layout()->setContentsMargins(padding, 0, padding, 0);
    m_waveform->setAppearance(theme.waveform, capsuleText::color(theme.waveform.color, theme));
    m_waveform->setAnimationsEnabled(motion);
    m_recordingRow->setVisible(recording);

    const bool transcribing = visible && mode.is<OverlayMode::Transcribing>();
    if (transcribing) {
        const bool hovering = m_options.transcribingHoverOverride.value_or(m_isTranscribingHovered);
        m_transcribing->setFields({.line = {.audioDuration = state.audioDuration(),
                                            .isHovering = hovering,
                                            .message = state.isLiveFinishing()
                                                ? std::optional<QString>(localizedString("insertion.finishing"))
                                                : std::nullopt,
                                            .qualityWaitStage = state.qualityWaitStage(),
                                            .qualityWaitSeconds = state.qualityWaitSeconds(),
                                            .aiWaitMessageKey = state.aiWaitMessageKey()},
                                   .reduceMotion = !motion,
                                   .contentColor = contentColor(),
                                   .theme = theme,
                                   .fontAsset = resources.fontAsset});
        // Runs on entry, or when the line returns while still fading out. A progress tick during
        // transcription passes by, so it does not restart the appearance.
        if (!m_transcribing->isVisible() || m_transcribing->isDisappearing()) {
            m_transcribing->show();
            m_transcribing->appear();
        }
    } else if (m_transcribing->isVisible() && motion) {
        // The line fades out over the capsule's next content; a capsule going away takes it at once.
        m_transcribing->disappear();
    } else {
        m_transcribing->hide();
    }

    // Null in every other mode, which both skips the fields and hides the view.
    const auto *hint = std::get_if<OverlayMode::LoadingHint>(&mode.value);
    if (hint)
        m_hint->setFields(hint->message, theme, resources.fontAsset);
    m_hint->setVisible(visible && hint);

    if (mode.is<OverlayMode::Completed>())
        m_completed->setFields(theme, resources.fontAsset, state.completedMessage());
    m_completed->setVisible(visible && mode.is<OverlayMode::Completed>());

    const auto *failed = std::get_if<OverlayMode::TranscriptionFailed>(&mode.value);
    if (failed) {
        m_failed->setFields({.message = failed->message,
                             .isHovering = state.isFailedHovered(),
                             .interactionsEnabled = m_options.interactionsEnabled,
                             .reduceMotion = !motion,
                             .theme = theme,
                             .fontAsset = resources.fontAsset,
                             .pendingCount = state.pendingResultCount()});
    }
    m_failed->setVisible(visible && failed);
}

void RecordingOverlayContent::applyBadge()
{
    const OverlayStateProvider &state = m_dependencies.overlayState;
    const bool recording = state.isVisible() && state.mode().is<OverlayMode::Recording>();
    const bool shows = showsQueueBadge();
    m_badge->setFields(state.queueCount(), state.theme(), m_motion.continuousAnimationsEnabled, m_motion.reduceMotion);
    // An invisible badge must not catch clicks, although its widget remains in place during
    // recording.
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents, !shows);
    const double target = shows ? 1.0 : 0.0;
    const bool fading = m_badgeFade->state() == QAbstractAnimation::Running;
    // The opacity the badge is heading for, not the one it has. When the queue fills, the fade
    // starts from 0; a later pass during it sees 1 as heading and target and lets it run. If the
    // queue empties at 0.6, heading 1 differs from target 0 and a new fade runs from 0.6 down.
    const double heading = fading ? m_badgeFade->endValue().toDouble() : m_badge->opacity();
    if (heading != target) {
        m_badgeFade->stop();
        // Fades while recording with the badge widget already visible. On entering or leaving the
        // recording capsule the opacity is set at once.
        if (allowsMotion() && recording && m_badge->isVisible()) {
            m_badgeFade->setStartValue(m_badge->opacity());
            m_badgeFade->setEndValue(target);
            m_badgeFade->start();
        } else {
            m_badge->setOpacity(target);
        }
    }
    // Visible for the whole recording and not just with a queue, so that the badge can still fade
    // out after the last entry is gone.
    m_badge->setVisible(recording);
    // Keeps the badge above the mode views where they overlap.
    m_badge->raise();
}

// Without a given origin the look is centred: 260 wide in a 300 wide widget, it starts at x 20.
QPointF RecordingOverlayContent::outerOrigin(const CapsuleGeometry &geometry) const
{
    return m_outerOrigin.value_or(
        QPointF((width() - geometry.outerSize().width()) / 2, (height() - geometry.outerSize().height()) / 2));
}

void RecordingOverlayContent::layoutChildren(const CapsuleGeometry &geometry)
{
    const QPointF origin = outerOrigin(geometry);
    const QRectF capsule = geometry.capsuleRect().translated(origin);
    // The capsule's area begins somewhere inside the surface widget, so the widget is shifted by
    // that offset. For a capsule at (40, 20) and a surfaceRect() starting at (12, 12) it goes to
    // (28, 8).
    m_surface->move((capsule.topLeft() - m_surface->surfaceRect().topLeft()).toPoint());
    const QRect content =
        insetBy(capsule, m_dependencies.overlayState.theme().capsule.contentInsets).toAlignedRect();
    // Hidden views are placed as well, so one that is shown later, or fades out over the next,
    // already has the right rectangle.
    for (QWidget *modeView : {static_cast<QWidget *>(m_recordingRow), static_cast<QWidget *>(m_transcribing),
                              static_cast<QWidget *>(m_hint), static_cast<QWidget *>(m_completed),
                              static_cast<QWidget *>(m_failed)})
        modeView->setGeometry(content);
    m_badge->setGeometry(geometry.badgeRect().translated(origin).toAlignedRect());
}

void RecordingOverlayContent::resizeEvent(QResizeEvent *event)
{
    // A centred look depends on the widget's size, so the children are placed again on each
    // resize.
    layoutChildren(geometry());
    // A resize in the middle of an evaluation is announced once, at its end.
    if (!m_isEvaluating) {
        announceShapeIfChanged();
        announceRegions();
    }
    QWidget::resizeEvent(event);
}

QPainterPath RecordingOverlayContent::drawnShape() const
{
    QPainterPath shape;
    if (!m_dependencies.overlayState.isVisible())
        return shape;
    // The surface reports its shape in its own coordinates, hence the shift by its position. While
    // the state is hidden the path stays empty.
    shape.addPath(m_surface->drawnShape().translated(m_surface->pos()));
    // Goes by the queue and not by the opacity: the badge counts in full from the start of its
    // fade in and drops out as soon as its fade out begins.
    if (showsQueueBadge() && m_badge->isVisible())
        shape.addEllipse(QRectF(m_badge->geometry()));
    return shape;
}

void RecordingOverlayContent::setTranscribingHovered(bool hovered)
{
    // Without an override the pointer decides; with one, writes are ignored.
    if (m_options.transcribingHoverOverride || hovered == m_isTranscribingHovered)
        return;
    m_isTranscribingHovered = hovered;
    evaluate();
}

void RecordingOverlayContent::writeFailedHover(bool hovered)
{
    OverlayStateProvider &state = m_dependencies.overlayState;
    if (hovered == state.isFailedHovered())
        return;
    // Written before the callback and the signal, so both find the new value in the state. There
    // is no evaluate() here, unlike in setTranscribingHovered(), because the redraw comes with the
    // provider's changed().
    state.setFailedHovered(hovered);
    if (state.onFailedHoverChanged)
        state.onFailedHoverChanged(hovered);
    Q_EMIT failedHoverChanged(hovered);
}

QPainterPath RecordingOverlayContent::capsuleHitArea() const
{
    const CapsuleGeometry layout = geometry();
    const double radius = m_dependencies.overlayState.theme().capsule.cornerRadius;
    QPainterPath hitArea;
    // In this widget's coordinates. The corners outside the rounding belong to the bounding
    // rectangle but not to the path, so a tap there does not count.
    hitArea.addRoundedRect(layout.capsuleRect().translated(outerOrigin(layout)), radius, radius);
    return hitArea;
}

void RecordingOverlayContent::mousePressEvent(QMouseEvent *event)
{
    // Presses beside the capsule are not the capsule's: they go on to whatever lies beneath.
    if (event->button() != Qt::LeftButton || !capsuleHitArea().contains(event->position())) {
        event->ignore();
        return;
    }
    // Accepting the press makes Qt deliver the matching release to this widget.
    event->accept();
}

void RecordingOverlayContent::mouseReleaseEvent(QMouseEvent *event)
{
    // The position is tested again, so pressing on the capsule and letting go beside it does
    // nothing.
    if (event->button() == Qt::LeftButton && capsuleHitArea().contains(event->position()))
        handleCapsuleTap();
}

// Chooses the action from the mode at the moment of the tap. Recording and loading hint capsules
// have no branch, so a tap on them has no effect.
void RecordingOverlayContent::handleCapsuleTap()
{
    if (!m_options.interactionsEnabled)
        return;
    OverlayStateProvider &state = m_dependencies.overlayState;
    // The callback may show another capsule and replace itself: call a copy.
    const auto call = [](const std::function<void()> &callback) {
        if (!callback)
            return;
        const std::function<void()> copy = callback;
        copy();
    };
    // The branch is picked before its callback runs and the mode is not read afterwards, since the
    // callback may have switched the state to another capsule.
    const OverlayMode &mode = state.mode();
    if (mode.is<OverlayMode::TranscriptionFailed>()) {
        call(state.onFailedTapped);
        Q_EMIT failedTapped();
    } else if (mode.is<OverlayMode::Transcribing>()) {
        // Only a pointer really resting on the capsule cancels; a preview's hover look does not.
        if (!m_isTranscribingHovered)
            return;
        call(state.onCancelTapped);
        Q_EMIT cancelTapped();
    } else if (mode.is<OverlayMode::Completed>()) {
        call(state.onCompletedTapped);
        Q_EMIT completedTapped();
    }
}

} // namespace talvenor
