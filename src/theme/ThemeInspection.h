#pragma once

#include "core/EnumTable.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

// What themed previews and the theme editor share: the states previews draw, the objects the
// editor offers, the tokens a themed view names, and the inspectable regions the tags produce.
// Outside the editor the tags have no effect. Pure; any thread.
namespace talvenor {

// The editor's eight capsule previews, by the captions shown with them (not localisation keys);
// the editor's previews decide the capsule look each one shows.
enum class ThemeCapsulePreviewState {
    recording,
    recordingQueue,
    processing,
    completed,
    microphone,
    microphoneQueue,
    failed,
    cancel,
};

inline constexpr EnumTable<ThemeCapsulePreviewState, 8> kThemeCapsulePreviewStateTable{{{
    {ThemeCapsulePreviewState::recording, "Recording"},
    {ThemeCapsulePreviewState::recordingQueue, "Recording + Queue"},
    {ThemeCapsulePreviewState::processing, "Processing"},
    {ThemeCapsulePreviewState::completed, "Completed"},
    {ThemeCapsulePreviewState::microphone, "Microphone"},
    {ThemeCapsulePreviewState::microphoneQueue, "Microphone + Queue"},
    {ThemeCapsulePreviewState::failed, "Failed"},
    {ThemeCapsulePreviewState::cancel, "Cancel"},
}}};


enum class ThemeResultPreviewState { edit, streaming, replyLoading, failed };

enum class ThemeEditorObject {
    capsule,
    capsuleText,
    capsuleBackgroundImage,
    capsuleForegroundImage,
    waveform,
    progress,
    success,
    warning,
    cancelBackground,
    cancelText,
    result,
    resultText,
    resultBackgroundImage,
    resultForegroundImage,
    primaryButton,
    secondaryButton,
    capsuleIndicator,
    queueIndicator,
    resultIndicator,
};

inline constexpr EnumTable<ThemeEditorObject, 19> kThemeEditorObjectTable{{{
    {ThemeEditorObject::capsule, "capsule"},
    {ThemeEditorObject::capsuleText, "capsuleText"},
    {ThemeEditorObject::capsuleBackgroundImage, "capsuleBackgroundImage"},
    {ThemeEditorObject::capsuleForegroundImage, "capsuleForegroundImage"},
    {ThemeEditorObject::waveform, "waveform"},
    {ThemeEditorObject::progress, "progress"},
    {ThemeEditorObject::success, "success"},
    {ThemeEditorObject::warning, "warning"},
    {ThemeEditorObject::cancelBackground, "cancelBackground"},
    {ThemeEditorObject::cancelText, "cancelText"},
    {ThemeEditorObject::result, "result"},
    {ThemeEditorObject::resultText, "resultText"},
    {ThemeEditorObject::resultBackgroundImage, "resultBackgroundImage"},
    {ThemeEditorObject::resultForegroundImage, "resultForegroundImage"},
    {ThemeEditorObject::primaryButton, "primaryButton"},
    {ThemeEditorObject::secondaryButton, "secondaryButton"},
    {ThemeEditorObject::capsuleIndicator, "capsuleIndicator"},
    {ThemeEditorObject::queueIndicator, "queueIndicator"},
    {ThemeEditorObject::resultIndicator, "resultIndicator"},
}}};

// The token a themed view names; the comment is the field of the definition it stands for.
enum class ThemeInspectorTokenTarget {
    primaryBackground,      // actions.primary.background
    primaryContent,         // actions.primary.content
    primaryBorder,          // actions.primary.border
    secondaryBackground,    // actions.secondary.background
    secondaryContent,       // actions.secondary.content
    secondaryBorder,        // actions.secondary.border
    actionBorderEnabled,    // actions.borderEnabled
    actionBorderWidth,      // actions.borderWidth
    success,                // feedback.successIndicator
    warning,                // feedback.warningIndicator
    dangerBackground,       // feedback.dangerBackground
    dangerContent,          // feedback.dangerContent
    progressColor,          // feedback.progress
    waveformColor,          // waveform.color
    capsuleBackground,      // capsule.background (its colour)
    capsuleForeground,      // capsule.foregroundDecoration
    capsuleBackgroundImage, // the image of capsule.background
    capsuleContent,         // capsule.content
    capsuleBorder,          // capsule.border
    capsuleBorderEnabled,   // capsule.borderEnabled
    capsuleBorderWidth,     // capsule.borderWidth
    resultBackground,       // resultPanel.background (its colour)
    resultForeground,       // resultPanel.foregroundDecoration
    resultBackgroundImage,  // the image of resultPanel.background
    resultContent,          // resultPanel.content
    resultBorder,           // resultPanel.border
    resultBorderEnabled,    // resultPanel.borderEnabled
    resultBorderWidth,      // resultPanel.borderWidth
    fontFamily,             // typography.font
    capsuleFontSize,        // typography.capsuleText.pointSize
    capsuleFontBold,        // typography.capsuleText.weight
    resultBodyFontSize,     // typography.resultBody.pointSize
    resultBodyFontBold,     // typography.resultBody.weight
    resultActionFontSize,   // typography.resultAction.pointSize
    resultActionFontBold,   // typography.resultAction.weight
};

inline constexpr EnumTable<ThemeInspectorTokenTarget, 35> kThemeInspectorTokenTargetTable{{{
    {ThemeInspectorTokenTarget::primaryBackground, "primaryBackground"},
    {ThemeInspectorTokenTarget::primaryContent, "primaryContent"},
    {ThemeInspectorTokenTarget::primaryBorder, "primaryBorder"},
    {ThemeInspectorTokenTarget::secondaryBackground, "secondaryBackground"},
    {ThemeInspectorTokenTarget::secondaryContent, "secondaryContent"},
    {ThemeInspectorTokenTarget::secondaryBorder, "secondaryBorder"},
    {ThemeInspectorTokenTarget::actionBorderEnabled, "actionBorderEnabled"},
    {ThemeInspectorTokenTarget::actionBorderWidth, "actionBorderWidth"},
    {ThemeInspectorTokenTarget::success, "success"},
    {ThemeInspectorTokenTarget::warning, "warning"},
    {ThemeInspectorTokenTarget::dangerBackground, "dangerBackground"},
    {ThemeInspectorTokenTarget::dangerContent, "dangerContent"},
    {ThemeInspectorTokenTarget::progressColor, "progressColor"},
    {ThemeInspectorTokenTarget::waveformColor, "waveformColor"},
    {ThemeInspectorTokenTarget::capsuleBackground, "capsuleBackground"},
    {ThemeInspectorTokenTarget::capsuleForeground, "capsuleForeground"},
    {ThemeInspectorTokenTarget::capsuleBackgroundImage, "capsuleBackgroundImage"},
    {ThemeInspectorTokenTarget::capsuleContent, "capsuleContent"},
    {ThemeInspectorTokenTarget::capsuleBorder, "capsuleBorder"},
    {ThemeInspectorTokenTarget::capsuleBorderEnabled, "capsuleBorderEnabled"},
    {ThemeInspectorTokenTarget::capsuleBorderWidth, "capsuleBorderWidth"},
    {ThemeInspectorTokenTarget::resultBackground, "resultBackground"},
    {ThemeInspectorTokenTarget::resultForeground, "resultForeground"},
    {ThemeInspectorTokenTarget::resultBackgroundImage, "resultBackgroundImage"},
    {ThemeInspectorTokenTarget::resultContent, "resultContent"},
    {ThemeInspectorTokenTarget::resultBorder, "resultBorder"},
    {ThemeInspectorTokenTarget::resultBorderEnabled, "resultBorderEnabled"},
    {ThemeInspectorTokenTarget::resultBorderWidth, "resultBorderWidth"},
    {ThemeInspectorTokenTarget::fontFamily, "fontFamily"},
    {ThemeInspectorTokenTarget::capsuleFontSize, "capsuleFontSize"},
    {ThemeInspectorTokenTarget::capsuleFontBold, "capsuleFontBold"},
    {ThemeInspectorTokenTarget::resultBodyFontSize, "resultBodyFontSize"},
    {ThemeInspectorTokenTarget::resultBodyFontBold, "resultBodyFontBold"},
    {ThemeInspectorTokenTarget::resultActionFontSize, "resultActionFontSize"},
    {ThemeInspectorTokenTarget::resultActionFontBold, "resultActionFontBold"},
}}};

using ThemeInspectorTokenTargets = QList<ThemeInspectorTokenTarget>;

namespace themeEditorObject {
// "theme.editor.object." followed by the stored text.
QString labelKey(ThemeEditorObject object);
// The object a click on a region with these targets selects; none for an empty list or one
// led by fontFamily.
std::optional<ThemeEditorObject> forTargets(const ThemeInspectorTokenTargets &targets);
} // namespace themeEditorObject

// How strongly a region claims the mouse: typography beats a whole border, which beats a
// mixed list, which beats most single tokens; a foreground decoration (600) beats them all.
int themeInspectionPriority(const ThemeInspectorTokenTargets &targets);

// Only a band along the frame's rounded border reacts to the mouse.
struct ThemeInspectionBorderHit {
    double cornerRadius = 0;
    double borderWidth = 0;
    bool operator==(const ThemeInspectionBorderHit &) const = default;
};

// The whole frame reacts.
struct ThemeInspectionRectangleHit {
    bool operator==(const ThemeInspectionRectangleHit &) const = default;
};

using ThemeInspectionHitShape = std::variant<ThemeInspectionRectangleHit, ThemeInspectionBorderHit>;

// The hit band of a border: from 3 points inside the frame's rounded edge to borderWidth + 3
// points outside it.
struct ThemeBorderInspectionShape {
    double cornerRadius = 0;
    double borderWidth = 0;

    QPainterPath path(const QRectF &frame) const;
};

// One inspectable area of a preview, in the coordinates that enclose the previews.
struct ThemeInspectionRegion {
    QUuid id;
    ThemeInspectorTokenTargets targets;
    QRectF frame;
    ThemeInspectionHitShape hitShape;
    // A further rectangle the point must also be inside; border regions leave it absent.
    std::optional<QRectF> hitFrame;
    // The preview instance, when the editor shows several previews of one theme.
    std::optional<QString> instanceID;

    bool contains(const QPointF &point) const;
    bool operator==(const ThemeInspectionRegion &) const = default;
};

} // namespace talvenor
