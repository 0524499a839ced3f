/*
 * Turns the provider's state into heights and into the choice of what the body shows, and a theme
 * record into fonts, colours and outsets. Heights flow one way: the text for the current state is
 * wrapped at the fixed text width, fixed parts are added, the body is clamped, and the delivery
 * and second button rows go on top. A present reply is looked at before streaming both when
 * picking the body's form and when picking the activity row, so the two stay in agreement. The
 * functions keep no state between calls, apart from the plain theme, which is built once.
 */
#include "result_panel/ResultPanelLayout.h"

#include "theme/ThemeTokenResolution.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvenor {

namespace {

// Picks the text the height depends on. A ready reply and a plain result both fall through to the
// editable text. The choice has to follow editorForm(), or the height would come from text that is
// not on screen.
QString measuredText(const EditableTextProvider &model, const QString &analyzingText)
{
    const auto &reply = model.replyState();
    if (reply && reply->kind == ReplyPanelState::Kind::loading)
        return analyzingText;
    if (reply && reply->kind == ReplyPanelState::Kind::failed)
        return reply->failureMessage;
    return model.editableText();
}

// The return after the switch serves only a value outside the listed weights. With no default
// case, a compiler can warn when a new weight is left unhandled.
QFont::Weight qtWeight(ThemeFontWeight weight)
{
    switch (weight) {
    case ThemeFontWeight::regular:
        return QFont::Normal;
    case ThemeFontWeight::medium:
        return QFont::Medium;
    case ThemeFontWeight::semibold:
        return QFont::DemiBold;
    case ThemeFontWeight::bold:
        return QFont::Bold;
    }
    return QFont::Normal;
}

enum class EmbeddedFont { drawn, passedOver };

// The capsule's choice of font (embedded, installed by PostScript name, or the system's), at the
// panel's size: one point of the theme is one pixel here. Text passing over an embedded font
// keeps the theme's size in the system's font.
QFont themeFont(const ThemeRecord &record, const ThemeTextStyle &style, EmbeddedFont embedded = EmbeddedFont::drawn)
{
    const ThemeFontReference &reference = record.definition.typography.font;
    const bool isEmbedded = reference.kind == ThemeFontSourceKind::embedded;
    QFont font = isEmbedded && embedded == EmbeddedFont::passedOver
        ? QFont()
        : themeTypography::fontFor(isEmbedded, reference.postScriptName, record.fontAsset, false, style.pointSize);
    // The pixel size replaces the point size, rounded to a whole pixel: 13.5 becomes 14. The lower
    // bound of 1 matters for a tiny or zero theme size, since Qt rejects a pixel size of 0 or
    // less.
    font.setPixelSize(std::max(1, qRound(style.pointSize)));
    return font;
}

} // namespace

// With three lines of 17 px the body is 51 + 73 = 124, raised to 160. Ten such lines while
// streaming give 170 + 73 + 18 = 261, and anything above 420 is held there.
resultPanelLayout::ContentHeight resultPanelLayout::measureContentHeight(const QFont &resultBodyFont,
                                                                         const EditableTextProvider &model,
                                                                         const QString &analyzingText)
{
    QString text = measuredText(model, analyzingText);
    // An empty result is measured as one line.
    if (text.isEmpty())
        text = QStringLiteral(" ");
    const QFontMetricsF metrics(resultBodyFont);
    // The rectangle's height is practically unlimited, so only the width makes the text wrap. 368
    // is the 400 px body less the 16 px on each side of the editor area.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, kTextWidth, std::numeric_limits<double>::max() / 4),
                                               Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    double body = std::ceil(bounds.height()) + kFixedHeight;
    if (activityMode(model) != ActivityMode::none)
        body += kActivityRowHeight;
    body = std::clamp(body, kMinimumBodyHeight, kMaximumBodyHeight);
    // The delivery row is added after the clamp, so it never takes room from the text: a body at
    // its 420 maximum gives a total of 464.
    const double delivery = model.deliveryMessage() ? kDeliveryRowHeight : 0;
    return {.total = body + delivery, .body = body};
}

// A present reply settles the answer by itself: when it is ready or failed there is no activity
// row, even if the model still says it is streaming.
resultPanelLayout::ActivityMode resultPanelLayout::activityMode(const EditableTextProvider &model)
{
    const auto &reply = model.replyState();
    if (reply)
        return reply->kind == ReplyPanelState::Kind::loading ? ActivityMode::replyLoading : ActivityMode::none;
    return model.isStreaming() ? ActivityMode::streaming : ActivityMode::none;
}

// The conditions must hold together. The 38 px for the second row are added to the height on this
// answer alone, so it has to match the cases in which the action bar really is laid out in two
// rows.
bool resultPanelLayout::usesTwoRowActions(const EditableTextProvider &model, bool offersRetry)
{
    const auto &reply = model.replyState();
    return offersRetry && reply && reply->kind == ReplyPanelState::Kind::ready
           && model.resultAction() == TextResultAction::writeback;
}

double resultPanelLayout::reportedBodyHeight(const QFont &resultBodyFont, const EditableTextProvider &model,
                                             const QString &analyzingText, bool offersRetry)
{
    return measureContentHeight(resultBodyFont, model, analyzingText).total
           + (usesTwoRowActions(model, offersRetry) ? kSecondActionRowHeight : 0);
}

// The streaming test hangs on there being no reply, so a ready reply goes on to the last two
// choices. A plain result that is still arriving uses the streaming form even when readOnlyContent
// is set.
resultPanelLayout::EditorForm resultPanelLayout::editorForm(const EditableTextProvider &model, bool readOnlyContent)
{
    if (const auto &reply = model.replyState()) {
        if (reply->kind == ReplyPanelState::Kind::loading)
            return EditorForm::replyLoading;
        if (reply->kind == ReplyPanelState::Kind::failed)
            return EditorForm::replyFailure;
    } else if (model.isStreaming()) {
        return EditorForm::streaming;
    }
    if (readOnlyContent || model.replacementSelectionReady())
        return EditorForm::readOnlyText;
    return EditorForm::editor;
}

ThemeInsets resultPanelLayout::surfaceOutsets(const ThemeRecord &record, QSizeF bodySize)
{
    const ThemeSurfaceStyle &surface = record.definition.resultPanel;
    const ThemeInsets overhang = themeSurfaceStyle::imageOverflowInsets(surface, record.assets, bodySize);
    // A disabled border or a negative width counts as 0. With a 5 px border and an image reaching
    // 3 px over the top edge, the top outset is 5.
    const double floor = surface.borderEnabled && surface.borderWidth >= 0 ? surface.borderWidth : 0;
    return {.top = std::max(overhang.top, floor),
            .leading = std::max(overhang.leading, floor),
            .bottom = std::max(overhang.bottom, floor),
            .trailing = std::max(overhang.trailing, floor)};
}

QFont resultPanelLayout::themeTextFont(const ThemeRecord &record, const ThemeTextStyle &style,
                                       ThemeFontWeight baseWeight)
{
    QFont font = themeFont(record, style);
    // Only a regular style gives way to baseWeight; a bold style stays bold even where the caller
    // passes medium.
    font.setWeight(qtWeight(style.weight == ThemeFontWeight::regular ? baseWeight : style.weight));
    return font;
}

QFont resultPanelLayout::resultBodyFont(const ThemeRecord &record, ThemeFontWeight baseWeight)
{
    return themeTextFont(record, record.definition.typography.resultBody, baseWeight);
}

QFont resultPanelLayout::userTextFont(const ThemeRecord &record)
{
    const ThemeTextStyle &style = record.definition.typography.resultBody;
    QFont font = themeFont(record, style, EmbeddedFont::passedOver);
    font.setWeight(qtWeight(style.weight));
    return font;
}

QFont resultPanelLayout::measuringFont(const ThemeRecord &record)
{
    QFont font = themeFont(record, record.definition.typography.resultBody, EmbeddedFont::passedOver);
    // Medium and semibold are measured at normal weight.
    font.setBold(record.definition.typography.resultBody.weight == ThemeFontWeight::bold);
    return font;
}

const ThemeRecord &resultPanelLayout::plainTheme()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference. Fields not assigned here keep the defaults of their types.
    static const ThemeRecord record = [] {
        ThemeRecord plain;
        ThemeDefinition &theme = plain.definition;
        theme.id = QStringLiteral("plain");
        theme.palette.primary = {0.14, 0.36, 0.96};
        theme.palette.secondary = {0.13, 0.13, 0.14};
        theme.palette.warning = {1.0, 0.7, 0.25};
        theme.actions.primary = {.background = {ThemeColorRole::primary, 1, {}},
                                 .content = {ThemeColorRole::white, 1, {}},
                                 .border = {ThemeColorRole::white, 0.2, {}}};
        theme.actions.secondary = {.background = {ThemeColorRole::white, 0.12, {}},
                                   .content = {ThemeColorRole::white, 1, {}},
                                   .border = {ThemeColorRole::white, 0.2, {}}};
        theme.feedback.warningIndicator = {ThemeColorRole::warning, 1, {}};
        theme.typography.resultBody = {.pointSize = 14, .weight = ThemeFontWeight::regular};
        theme.typography.resultAction = {.pointSize = 13, .weight = ThemeFontWeight::regular};
        theme.resultPanel.background.color = {ThemeColorRole::secondary, 0.96, {}};
        theme.resultPanel.content = {ThemeColorRole::white, 1, {}};
        theme.resultPanel.cornerRadius = 16;
        return plain;
    }();
    return record;
}

QColor resultPanelLayout::themeColor(const ThemeColorReference &reference, const ThemeColorPalette &palette,
                                     double factor)
{
    // Works on a copy, so the theme's own reference stays unchanged. An opacity of 0.96 with a
    // factor of 0.5 is drawn at 0.48.
    ThemeColorReference faded = reference;
    faded.opacity = reference.opacity * factor;
    // The name before :: is looked up only among namespaces and types, so this reaches the
    // themeColor namespace although the function has the same name.
    return themeColor::toQColor(themeColor::entryValue(palette, faded));
}

} // namespace talvenor
