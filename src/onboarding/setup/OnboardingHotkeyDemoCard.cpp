/*
 * Lets the user rehearse the recording hotkey: a stage paints the demo's capsule, success mark or
 * error above a prompt row that can restart the demo. The controller holds the state; its change
 * signal runs applyState, which refreshes the prompt and the stage's accessible texts and
 * schedules a repaint, and the stage reads the controller again while painting. Waveform frames
 * bypass that path and repaint the stage directly. Showing the card loads the theme and activates
 * the controller; hiding it resets the controller. The controller and the level provider are held
 * by reference and must outlive the card.
 */
#include "onboarding/setup/OnboardingHotkeyDemoCard.h"

#include "core/LanguageManager.h"
#include "hotkey/HotkeyConfigurationPolicy.h"
#include "hotkey/HotkeyKeycap.h"
#include "hotkey/views/OnboardingHotkeyPromptRow.h"
#include "onboarding/setup/OnboardingHotkeyDemoController.h"
#include "overlay/AudioLevelProvider.h"
#include "overlay/ThemeWaveformView.h"
#include "theme/ThemeSurfaceView.h"
#include "theme/ThemeTokenResolution.h"
#include "ui/AppPalette.h"
#include "ui/SettingsPanelCard.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace talvenor {

namespace {

using HotkeyDemoPhase = OnboardingHotkeyDemoState::Phase;

// A theme without a capsule size (none is valid, but the demo must not vanish) gets these.
constexpr double kFallbackCapsuleWidth = 132;
constexpr double kFallbackCapsuleHeight = 36;

// The capsule's text on one line in the theme's font (regular drawn a little heavier, as the
// capsule draws it), shrunk step by step to fit but never below half its size; what still does
// not fit ends in an ellipsis.
void drawCapsuleLine(QPainter &painter, QFont font, const QString &text, const QRectF &area)
{
    if (font.weight() == QFont::Normal)
        font.setWeight(QFont::Medium);
    // A font sized in pixels reports a point size of -1, so scaling uses whichever unit the font
    // was given in. Pixel sizes are cut to whole numbers and kept at 1 or more, since Qt does not
    // accept zero.
    const bool inPoints = font.pointSizeF() > 0;
    const double natural = inPoints ? font.pointSizeF() : double(font.pixelSize());
    for (double scale = 1.0; scale >= 0.5; scale -= 0.05) {
        if (inPoints)
            font.setPointSizeF(natural * scale);
        else
            font.setPixelSize(std::max(1, int(natural * scale)));
        painter.setFont(font);
        // The first size that fits ends the search: a 20 pixel font that is too wide is tried next
        // at 19. If none fits, the painter keeps the smallest size tried.
        if (painter.fontMetrics().horizontalAdvance(text) <= area.width())
            break;
    }
    // Measured with the font the loop left on the painter; a text that fits comes back unchanged.
    const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, int(area.width()));
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

// The stage: the capsule, the success mark or the error, centred.
class HotkeyDemoStage final : public QWidget {
public:
    HotkeyDemoStage(const OnboardingHotkeyDemoCard &card, OnboardingHotkeyDemoController &controller,
                    AudioLevelProvider &levels)
        : m_card(card)
        , m_controller(controller)
        , m_levels(levels)
    {
        setFixedHeight(OnboardingHotkeyDemoCard::kStageHeight);
        setMinimumWidth(240);
        // Level frames come straight here, while the controller's changes arrive through the
        // card's applyState. With the stage as receiver, the connection ends when the stage is
        // destroyed.
        connect(&levels, &AudioLevelProvider::frameChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The order of the checks decides what wins: an error hides the success mark, and the
        // success mark hides the capsule.
        if (const auto &error = m_controller.errorMessage()) {
            painter.setPen(palette().color(QPalette::PlaceholderText));
            painter.drawText(rect().adjusted(20, 0, -20, 0), Qt::AlignCenter | Qt::TextWordWrap, *error);
            return;
        }
        // While revealing, the capsule is withheld even if it is still marked visible; without
        // completion feedback the stage stays blank.
        if (m_card.showsSuccess() || m_controller.state().phase == HotkeyDemoPhase::revealing) {
            if (m_card.showsSuccess() || m_controller.state().hasCompletionFeedback)
                paintSuccess(painter);
            return;
        }
        if (m_controller.capsule().isVisible)
            paintCapsule(painter);
    }

private:
    void paintSuccess(QPainter &painter)
    {
        const QColor tint = appPalette::brandSelection();
        // Raised by 16 to make room for the title. Measured from the middle of the stage, the disc
        // spans -30 to -2 and the title's box +8 to +38, so the two do not overlap.
        const QPointF centre(width() / 2.0, height() / 2.0 - 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawEllipse(centre, 14, 14);
        painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(centre + QPointF(-6, 0));
        tick.lineTo(centre + QPointF(-1.5, 5));
        tick.lineTo(centre + QPointF(6.5, -5));
        painter.drawPath(tick);
        QFont title = font();
        title.setPixelSize(20);
        title.setWeight(QFont::DemiBold);
        painter.setFont(title);
        painter.setPen(tint);
        painter.drawText(QRectF(0, centre.y() + 24, width(), 30), Qt::AlignCenter,
                         localizedString("onboarding.hotkey.demo_success"));
    }

    void paintCapsule(QPainter &painter)
    {
        const HotkeyDemoCapsuleState &capsule = m_controller.capsule();
        const ThemeRecord &record = m_card.theme();
        const ThemeDefinition &theme = record.definition;
        // Width and height fall back separately: a capsule size of 0 by 40 is drawn 132 by 40. In
        // a stage 240 wide, a capsule of 132 starts at (240 - 132) / 2 = 54.
        const QSizeF size(theme.capsuleSize.width > 0 ? theme.capsuleSize.width : kFallbackCapsuleWidth,
                          theme.capsuleSize.height > 0 ? theme.capsuleSize.height : kFallbackCapsuleHeight);
        const QRectF bounds(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0), size);
        const bool reduceMotion = m_controller.reduceMotion();

        ThemeSurfaceView view;
        view.theme = theme;
        view.surface = theme.capsule;
        view.assets = record.assets;
        if (capsule.isTranscribing) {
            ThemeSurfaceProgress progress;
            progress.fraction = capsule.transcriptionProgress;
            progress.color = themeColor::toQColor(themeColor::resolvedColor(theme.feedback.progress, theme));
            progress.palette = theme.palette;
            progress.reduceMotion = reduceMotion;
            // An image background shapes the fill as it shapes the capsule.
            const ThemeBackgroundSource &background = theme.capsule.background;
            if (background.kind == ThemeLayerKind::image && background.asset) {
                // The mask is set only when the record holds the image's data; otherwise both mask
                // fields keep their defaults.
                if (const auto image = record.assets.find(*background.asset); image != record.assets.end()) {
                    progress.maskSource = ThemeLayerSource{.kind = ThemeLayerKind::image,
                                                           .fill = std::nullopt,
                                                           .asset = background.asset,
                                                           .scale = background.scale,
                                                           .offset = background.offset,
                                                           .clipsToShape = background.clipsToShape};
                    progress.maskData = image->second;
                }
            }
            view.progress = progress;
            const QString seconds =
                localizedString("duration.sec_fmt").arg(hotkeyDemoShownSeconds(capsule.audioDuration));
            const QString text = localizedString("overlay.transcribing_duration_fmt").arg(seconds);
            const QColor content = themeColor::toQColor(themeColor::resolvedColor(theme.capsule.content, theme));
            const QFont font = themeTypography::font(ThemeTextStyleSelector::capsuleText, theme, record.fontAsset);
            view.content = [text, content, font](QPainter &contentPainter, const QRectF &area) {
                contentPainter.setPen(content);
                drawCapsuleLine(contentPainter, font, text, area);
            };
        } else {
            // The clip's bands; the still waveform with reduced motion.
            const QColor bars = themeColor::toQColor(themeColor::resolvedColor(theme.waveform.color, theme));
            // Taken once per paint, so that the level and the spectrum drawn belong to the same
            // frame.
            const WaveformSpectrumFrame frame = reduceMotion ? WaveformSpectrumFrame::silent() : m_levels.frame();
            // Capturing the theme by reference holds because view.paint below runs the callback
            // before this function returns; a view kept any longer would be left with a dangling
            // reference.
            view.content = [&theme, bars, frame](QPainter &contentPainter, const QRectF &area) {
                ThemeWaveformView::paint(contentPainter, area, theme.waveform, bars, frame.level, frame.spectrum);
            };
        }
        view.paint(painter, bounds);
    }

    const OnboardingHotkeyDemoCard &m_card;
    OnboardingHotkeyDemoController &m_controller;
    AudioLevelProvider &m_levels;
};

} // namespace

OnboardingHotkeyDemoCard::OnboardingHotkeyDemoCard(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_dependencies(std::move(dependencies))
{
    setObjectName(QStringLiteral("onboarding-hotkey-demo"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new SettingsPanelCard(QMargins(24, 24, 24, 24));
    auto *title = new QLabel(localizedString("onboarding.hotkey.preview_title"));
    title->setForegroundRole(QPalette::PlaceholderText);
    card->addWidget(title);
    // The card is still under construction here; the stage's constructor merely stores the
    // reference and first reads the card when it paints.
    m_stage = new HotkeyDemoStage(*this, m_dependencies.controller, m_dependencies.levels);
    card->addWidget(m_stage);
    OnboardingHotkeyDemoController &controller = m_dependencies.controller;
    // The callback holds the controller itself rather than the card. The instruction and the
    // restart state passed here are placeholders until applyState sets them at the end of this
    // constructor.
    m_prompt = new OnboardingHotkeyPromptRow(m_dependencies.hotkey, std::nullopt, false,
                                             [&controller] { controller.restart(); }, m_dependencies.keycaps);
    card->addWidget(m_prompt);
    outer->addWidget(card);
    outer->addStretch(1);
    connect(&m_dependencies.controller, &OnboardingHotkeyDemoController::changed, this,
            &OnboardingHotkeyDemoCard::applyState);
    // Comes last because applyState dereferences both the stage and the prompt row.
    applyState();
}

OnboardingHotkeyDemoCard::~OnboardingHotkeyDemoCard() = default;

// The settled success, after the run has returned to idle; the revealing phase is excluded, and
// the stage and statusText handle it themselves. Editing the hotkey or losing the selection takes
// the mark away even though the feedback flag is still set.
bool OnboardingHotkeyDemoCard::showsSuccess() const
{
    const OnboardingHotkeyDemoState &state = m_dependencies.controller.state();
    return state.isSelected && !state.isEditingHotkey && state.phase == HotkeyDemoPhase::idle
           && state.hasCompletionFeedback;
}

// The stage's state in words, set by applyState as its accessible description, since a painted
// widget tells a screen reader nothing. It keeps the stage's precedence, with the error first and
// then success.
QString OnboardingHotkeyDemoCard::statusText() const
{
    const OnboardingHotkeyDemoController &controller = m_dependencies.controller;
    const OnboardingHotkeyDemoState &state = controller.state();
    if (controller.errorMessage())
        return *controller.errorMessage();
    // Tested before the switch, because idle and revealing have other texts when there is no
    // completion feedback: the action label and the processing text.
    if (state.isSelected && !state.isEditingHotkey && state.hasCompletionFeedback
        && (state.phase == HotkeyDemoPhase::idle || state.phase == HotkeyDemoPhase::revealing))
        return localizedString("onboarding.hotkey.demo_success");
    switch (state.phase) {
    case HotkeyDemoPhase::idle:
        if (const auto key = state.actionLabelKey(m_dependencies.mode))
            return localizedString(*key);
        return {};
    case HotkeyDemoPhase::recording:
        return localizedString("onboarding.practice.recording");
    case HotkeyDemoPhase::processing:
    case HotkeyDemoPhase::retiring:
    case HotkeyDemoPhase::revealing:
        return localizedString("onboarding.practice.processing");
    }
    return {};
}

// Adapts a theme for the demo by changing the by-value parameter, so the caller's record keeps its
// own size and style. Only the width is capped; a width of 0 passes through and gets the fallback
// at paint time. The progress style is forced, so transcription looks the same way whichever style
// the theme chose.
ThemeRecord OnboardingHotkeyDemoCard::demoThemeRecord(ThemeRecord selected)
{
    ThemeDefinition &theme = selected.definition;
    theme.capsuleSize.width = std::min(theme.capsuleSize.width, kLargestCapsuleWidth);
    theme.capsule.progressStyle = ThemeProgressStyle::maskedProgress;
    return selected;
}

void OnboardingHotkeyDemoCard::setMode(RecordingHotkeyInteractionMode mode)
{
    m_dependencies.mode = mode;
    applyState();
}

void OnboardingHotkeyDemoCard::setHotkey(const HotkeyConfig &hotkey)
{
    // An equal hotkey leaves the prompt row and the accessible texts alone.
    if (hotkey == m_dependencies.hotkey)
        return;
    m_dependencies.hotkey = hotkey;
    m_prompt->setConfig(hotkey);
    applyState();
}

// Joins the keycap labels in order and ends with the hint for the mode: keycaps labelled Control
// and Space give "Control, Space, " followed by the toggle or hold hint. The wording follows the
// language given with the keycaps, so labels and hint match.
QString OnboardingHotkeyDemoCard::stageAccessibleName() const
{
    const HotkeyKeycapGroup::Dependencies &keycaps = m_dependencies.keycaps;
    QStringList parts;
    for (const HotkeyKeycap &keycap : HotkeyConfig::keycaps(m_dependencies.hotkey, keycaps.keyboardLayout))
        parts.append(HotkeyKeycap::accessibilityLabel(keycap, keycaps.language));
    parts.append(keycaps.language.localized(m_dependencies.mode == RecordingHotkeyInteractionMode::toggle
                                                ? QStringLiteral("settings.hotkey_hint_toggle")
                                                : QStringLiteral("settings.hotkey_hint_hold")));
    return parts.join(QStringLiteral(", "));
}

void OnboardingHotkeyDemoCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Read again at each showing, so a theme changed while the card was hidden is picked up, and
    // before activation, so the demo starts with it. Without a theme function the record stays as
    // it was.
    if (m_dependencies.theme)
        m_theme = demoThemeRecord(m_dependencies.theme());
    // With no focus function the window counts as unfocused. The controller's own reduced-motion
    // setting is handed back to it, so activation does not change it.
    m_dependencies.controller.activate(m_dependencies.isWindowFocused ? m_dependencies.isWindowFocused() : false,
                                       m_dependencies.controller.reduceMotion());
}

void OnboardingHotkeyDemoCard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Ends whatever run is under way, so nothing carries on behind a hidden page; the next
    // showEvent activates the controller again.
    m_dependencies.controller.reset();
}

// Brings the prompt row and the stage in line with the controller, the hotkey and the mode. It
// derives everything afresh and keeps nothing of its own, so repeated calls do no harm; any new
// setter that changes a dependency shown here has to end with it.
void OnboardingHotkeyDemoCard::applyState()
{
    // A hotkey that cannot work gets no instruction to press it.
    const auto key = HotkeyConfigurationPolicy::issue(m_dependencies.hotkey)
                         ? std::nullopt
                         : m_dependencies.controller.state().actionLabelKey(m_dependencies.mode);
    m_prompt->setInstructionKey(key);
    // Restarting is offered only once the success mark has settled, not in the middle of a run.
    m_prompt->setCanRestart(showsSuccess());
    m_stage->setAccessibleName(stageAccessibleName());
    m_stage->setAccessibleDescription(statusText());
    // The stage keeps no copy of the state, so it must be repainted even when its accessible texts
    // come out the same.
    m_stage->update();
}

} // namespace talvenor
