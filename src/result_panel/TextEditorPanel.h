#pragma once

#include "platform/ScreenLayout.h"
#include "result_panel/EditableTextProvider.h"
#include "session/ResultPanelLook.h"
#include "theme/ThemeRecord.h"
#include "ui/CachedDropShadow.h"

#include <QMargins>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPropertyAnimation;

namespace talvenor {

class Clipboard;
class Clock;
class CompositingManager;
class PanelTranslucency;
class TextEditorContent;
class ThemeStore;

// The floating result panel: a frameless window above the others, centred just above the
// recording capsule, that shows a text to review or edit, a text still arriving, or a drafted
// reply, and offers discard, copy, apply and retry. The program writes it only through `apply`,
// with the look its presenter publishes; it takes the keyboard only when the look asks for it,
// otherwise the source application keeps the focus and its selection. The panel decides its own
// size, place and fades; its buttons close, copy (to the clipboard) and hide it, and every tap
// and edit is reported as a signal. With a compositing manager the window reaches beyond the
// body by the shadow it draws there (the pointer passes through that margin to what lies
// beneath); without one it is cut to the body and has no shadow. Main thread only.
class TextEditorPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double kBodyBottomAboveScreenBottom = 48 + 36 + 8;
    static constexpr double kIgnoredHeightChange = 0.5;
    static constexpr int kFadeInMs = 200;
    static constexpr int kFadeOutMs = 150;

    struct Dependencies {
        // Where Copy puts the text: the program's one clipboard.
        Clipboard &clipboard;
        // Whether fades can be seen: the display's one watcher.
        CompositingManager &compositing;
        // Turns the activity spinners: their bright spoke follows its wall time.
        Clock &clock;
        // The built-in look when null; else the selected theme, followed as it changes.
        ThemeStore *themes = nullptr;
        // The desktop's reduce-motion setting at creation: the spinners then stand still. Later
        // changes arrive through setReduceMotion.
        bool reduceMotion = false;
        std::function<ScreenLayout()> screens = &ScreenLayout::current;
        std::function<void(const QString &)> log = {};
    };

    explicit TextEditorPanel(Dependencies dependencies);
    ~TextEditorPanel() override;

    EditableTextProvider &textProvider() { return m_textProvider; }

    // The desktop's reduce-motion setting changed: the spinners shown now follow it at once.
    void setReduceMotion(bool reduceMotion);

    // Shows `look`: a new presentation number (or a hidden panel shown again) fills and presents
    // the panel afresh, a change within one moves its fields and keeps what the user typed.
    void apply(const ResultPanelLook &look);
    const ResultPanelLook &appliedLook() const { return m_look; }

    // Measures, places and fades the panel in; with `activate` it asks for the keyboard, which
    // it only takes while it need not preserve the source application's focus.
    virtual void present(bool activate);
    void updateContentHeight(double height);
    // Fades out, then hides unless the panel was presented again meanwhile.
    virtual void dismiss();
    // Hides at once, without the fade, and voids any fade-out still pending.
    virtual void hideAtOnce();

    qint64 presentationGeneration() const { return m_presentationGeneration; }
    double contentHeight() const { return m_contentHeight; }
    bool preservesSourceFocus() const { return m_preservesSourceFocus; }
    bool isShown() const { return isVisible(); }
    TextEditorContent *content() const { return m_content; }

Q_SIGNALS:
    // The user closed the panel, or copied its text (on the clipboard now); it put itself away.
    void closeTapped();
    void copyTapped(const QString &text);
    // The user asked to apply the (possibly edited) text; the panel stays.
    void applyTapped(const QString &text);
    // The user asked for another draft of the reply shown.
    void retryTapped();
    // The user changed the text.
    void textEdited(const QString &text);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showResult(const QString &text, bool activate);
    // Still arriving, without taking the focus.
    void showRecovering(const QString &text);
    // An empty draft in its loading state, with the focus.
    void showReplyLoading();
    void applyFields(const ResultPanelLook &before, const ResultPanelLook &look);

    const ThemeRecord &selectedTheme() const;
    void retireContent();
    void install(bool offersRetry);
    void performClose();
    void performCopy();
    void performApply();
    void setAcceptsFocus(bool accepts);
    void resizeKeepingBottom(double bodyHeight);
    // The room the body's shadow takes around the content: none without a compositing manager.
    QMargins shadowMargins() const;
    void followCompositing();
    // Where the body stands and its outline, in the window's coordinates.
    QRectF bodyFrame() const;
    QPainterPath bodyOutline() const;
    // Cuts the window to the body (without a compositing manager) and gives the pointer to the
    // body alone; call after the window's size or the body's place changed.
    void refreshShape();
    void log(const QString &line) const;

    Dependencies m_dependencies;
    ResultPanelLook m_look;
    // The last look shown: a hidden look carries no fields.
    ResultPanelLook m_shownLook;
    // Set while a look is applied: the text it sets is not the user's edit.
    bool m_isApplyingLook = false;
    EditableTextProvider m_textProvider;
    qint64 m_presentationGeneration = 0;
    double m_contentHeight = 160;
    bool m_preservesSourceFocus = false;
    bool m_reduceMotion = false;
    TextEditorContent *m_content = nullptr; // a child, replaced by every show operation
    PanelTranslucency *m_translucency = nullptr;
    // Blurred once per size and kept; made again when the theme's corner radius changes.
    std::optional<CachedDropShadow> m_shadow;
    double m_shadowCornerRadius = 0;
    QPropertyAnimation *m_fade = nullptr;
};

} // namespace talvenor
