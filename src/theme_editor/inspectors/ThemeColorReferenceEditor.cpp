/*
 * Edits one colour reference of a theme draft: its role, its opacity and an optional overlay with
 * a role and opacity of its own. User changes go through write() or setOverlayEnabled() into the
 * binding, and the controls are filled again by refresh() whenever the draft reports a changed
 * definition. The draft therefore holds the only copy of the value, while the widget keeps just
 * the visibility state of the overlay controls. That state decides whether a refresh starts the
 * show or hide animation.
 */
#include "theme_editor/inspectors/ThemeColorReferenceEditor.h"

#include "core/LanguageManager.h"
#include "platform/MotionPreferences.h"
#include "theme_editor/controls/ScrubbablePercentageField.h"
#include "theme_editor/controls/ThemeEditorToggles.h"
#include "theme_editor/controls/ThemeInspectorBlocks.h"
#include "theme_editor/inspectors/ThemeOverlayMemory.h"

#include <QHBoxLayout>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace talvenor {

namespace {

// The pickers are at least this wide and as wide as their longest role title needs.
constexpr int kReferenceRolePickerWidth = 74;

ThemeRolePickerControl *makeRolePicker()
{
    auto *picker = new ThemeRolePickerControl;
    picker->setMinimumWidth(kReferenceRolePickerWidth);
    picker->setSizePolicy(QSizePolicy::Fixed, picker->sizePolicy().verticalPolicy());
    return picker;
}
constexpr auto kOverlayAnimationMs = 160;

// Built on the first call and shared by all editors after that, in the order of the role table.
const QList<ThemeColorRole> &allPickerRoles()
{
    static const QList<ThemeColorRole> roles = [] {
        QList<ThemeColorRole> list;
        for (ThemeColorRole role : kThemeColorRoleTable.allCases())
            list.append(role);
        return list;
    }();
    return roles;
}

const QList<ThemeColorRole> &overlayPickerRoles()
{
    static const QList<ThemeColorRole> roles{ThemeColorRole::white, ThemeColorRole::black};
    return roles;
}

} // namespace

QString themeColorRoleText::title(ThemeColorRole role)
{
    return localizedString(QStringLiteral("theme.editor.role.") + kThemeColorRoleTable.text(role));
}

QString themeColorRoleText::help(ThemeColorRole role)
{
    return localizedString(QStringLiteral("theme.editor.role_help.") +
                           kThemeColorRoleTable.text(role));
}

// Gives each role of the picker list an entry, so both pickers can take their titles from the same
// map.
ThemeRolePickerControl::Titles themeColorRoleText::titles()
{
    ThemeRolePickerControl::Titles titles;
    for (ThemeColorRole role : allPickerRoles())
        titles.emplace(role, title(role));
    return titles;
}

ThemeColorReferenceEditor::ThemeColorReferenceEditor(const QString &label, ThemeColorKeyPath keyPath,
                                                     ThemeInspectorContext context, QWidget *parent)
    : QWidget(parent)
    , m_keyPath(std::move(keyPath))
    , m_context(context)
    , m_label(label)
{
    setObjectName(QStringLiteral("theme-color-reference-") + m_keyPath.key);
    ThemeEditorDraft *draft = &m_context.draft;
    // A copy of the getter, which reads the draft's current definition on each call, so the fields
    // below never show a value captured at construction.
    const auto reference = m_keyPath.value.get;

    m_rolePicker = makeRolePicker();
    connect(m_rolePicker, &ThemeRolePickerControl::rolePicked, this,
            [this](ThemeColorRole role) { write([role](ThemeColorReference &changed) { changed.role = role; }); });
    m_opacity = new ScrubbablePercentageField(
        {.get = [reference] { return reference().opacity; },
         .set = [this](double opacity) { write([opacity](ThemeColorReference &changed) { changed.opacity = opacity; }); }},
        label + QLatin1Char(' ') + localizedString(QStringLiteral("theme.editor.opacity")), draft,
        m_context.fields());

    const QString overlayText = localizedString(QStringLiteral("theme.editor.overlay"));
    m_overlayCheckbox = new ThemeEditorCheckbox(overlayText);
    // Qt emits clicked for user action but not for setChecked(), so refresh() can set the box
    // without writing the value back to the draft.
    connect(m_overlayCheckbox, &QAbstractButton::clicked, this, &ThemeColorReferenceEditor::setOverlayEnabled);
    m_overlayRolePicker = makeRolePicker();
    // A write to the overlay's parts while there is none leaves the reference as it is.
    connect(m_overlayRolePicker, &ThemeRolePickerControl::rolePicked, this, [this](ThemeColorRole role) {
        write([role](ThemeColorReference &changed) {
            if (changed.overlay)
                changed.overlay->role = role;
        });
    });
    m_overlayOpacity = new ScrubbablePercentageField(
        {.get = [reference] { return reference().overlay ? reference().overlay->opacity : 0.0; },
         .set =
             [this](double opacity) {
                 write([opacity](ThemeColorReference &changed) {
                     if (changed.overlay)
                         changed.overlay->opacity = opacity;
                 });
             }},
        localizedString(QStringLiteral("theme.editor.overlay_opacity")), draft, m_context.fields());

    m_overlayControls = new QWidget;
    m_overlayControls->setObjectName(QStringLiteral("theme-overlay-controls"));
    auto *overlayLine = new QHBoxLayout(m_overlayControls);
    overlayLine->setContentsMargins(0, 0, 0, 0);
    overlayLine->setSpacing(8);
    overlayLine->addWidget(m_overlayRolePicker);
    overlayLine->addWidget(m_overlayOpacity);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    stack->addWidget(themeInspector::row(label, {m_rolePicker, m_opacity}));
    stack->addWidget(themeInspector::row(overlayText, {m_overlayCheckbox, m_overlayControls}));

    // The state is set before the first refresh() so that showOverlayControls() finds nothing to
    // change and an existing overlay appears at once, without an animation. For the same reason
    // the visibility has to be set by hand here.
    m_isOverlayShown = reference().overlay.has_value();
    m_overlayControls->setVisible(m_isOverlayShown);
    refresh();
    connect(draft, &ThemeEditorDraft::definitionChanged, this, &ThemeColorReferenceEditor::refresh);
}

ThemeColorReferenceEditor::~ThemeColorReferenceEditor() = default;

void ThemeColorReferenceEditor::write(const std::function<void(ThemeColorReference &)> &change)
{
    ThemeColorReference changed = m_keyPath.value.get();
    change(changed);
    m_keyPath.value.set(changed);
}

// Passes the reference as it stands before the switch, together with its key, to the overlay
// memory and stores what that returns. The key keeps the remembered overlays of different
// references apart.
void ThemeColorReferenceEditor::setOverlayEnabled(bool isOn)
{
    m_keyPath.value.set(m_context.overlayMemory.switched(m_keyPath.key, m_keyPath.value.get(), isOn));
}

void ThemeColorReferenceEditor::refresh()
{
    const ThemeColorReference reference = m_keyPath.value.get();
    const ThemeColorPalette &palette = m_context.draft.definition().palette;
    const ThemeRolePickerControl::Titles titles = themeColorRoleText::titles();
    m_rolePicker->configure(allPickerRoles(), reference.role, palette, titles, m_label);
    m_overlayCheckbox->setChecked(reference.overlay.has_value());
    // Without an overlay there is no role to read, so white stands in; the optional must not be
    // dereferenced then.
    m_overlayRolePicker->configure(overlayPickerRoles(), reference.overlay ? reference.overlay->role : ThemeColorRole::white,
                                   palette, titles, localizedString(QStringLiteral("theme.editor.overlay_color")));
    showOverlayControls(reference.overlay.has_value());
}

void ThemeColorReferenceEditor::showOverlayControls(bool isShown)
{
    // refresh() runs on every definition change, so without this test an unrelated edit would
    // restart the animation.
    if (m_isOverlayShown == isShown)
        return;
    m_isOverlayShown = isShown;
    // A reversal while animating starts from where the running change is.
    int startWidth = isShown ? 0 : m_overlayControls->sizeHint().width();
    if (m_overlayAnimation) {
        // The width is read before the stop. If hiding begins when a growing box has reached 90
        // px, the new animation runs from 90 to 0 instead of jumping to the full width first.
        startWidth = m_overlayAnimation->currentValue().toInt();
        m_overlayAnimation->stop();
    }
    if (m_context.motion.reduceMotion()) {
        // Lifts the width cap that a stopped animation may have left behind; otherwise the
        // controls would stay cut off.
        m_overlayControls->setMaximumWidth(QWIDGETSIZE_MAX);
        m_overlayControls->setVisible(isShown);
        return;
    }
    // Needed in both directions: a box that is closing must stay visible until its width has run
    // down.
    m_overlayControls->setVisible(true);
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(kOverlayAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(startWidth);
    animation->setEndValue(isShown ? m_overlayControls->sizeHint().width() : 0);
    connect(animation, &QVariantAnimation::valueChanged, m_overlayControls,
            [controls = m_overlayControls](const QVariant &width) { controls->setMaximumWidth(width.toInt()); });
    // Qt does not emit finished when an animation is stopped before its end, so a reversed
    // animation cannot apply its outdated `isShown`. At the end the cap is removed so that the
    // layout sets the width again.
    connect(animation, &QVariantAnimation::finished, this, [this, isShown] {
        m_overlayControls->setMaximumWidth(QWIDGETSIZE_MAX);
        m_overlayControls->setVisible(isShown);
    });
    m_overlayAnimation = animation;
    // The animation deletes itself when it stops, and the QPointer member then becomes null.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace talvenor
