#pragma once

#include "platform/ScreenLayout.h"
#include "result_panel/EditableTextProvider.h"
#include "theme/ThemeRecord.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QPropertyAnimation;

namespace talvenor {

class Clipboard;
class PanelTranslucency;
class TextEditorContent;
class ThemeStore;

// The floating result panel: a frameless window above the others, centred just above the
// recording capsule, that shows a text to review or edit, a text still arriving, or a drafted
// reply, and offers discard, copy, apply and retry. It takes the keyboard only when a show
// operation asks for it; otherwise the source application keeps the focus and its selection.
// The panel decides its own size, place and fades; what the buttons do beyond closing, copying
// and hiding is the callers'. Main thread only.
class TextEditorPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double kBodyBottomAboveScreenBottom = 48 + 36 + 8;
    static constexpr double kIgnoredHeightChange = 0.5;
    static constexpr int kFadeInMs = 200;
    static constexpr int kFadeOutMs = 150;

    struct Dependencies {
        // The desktop clipboard when null.
        Clipboard *clipboard = nullptr;
        // The built-in look when null; else the selected theme, followed as it changes.
        ThemeStore *themes = nullptr;
        std::function<ScreenLayout()> screens = &ScreenLayout::current;
        std::function<void(const QString &)> log = {};
    };

    TextEditorPanel();
    explicit TextEditorPanel(Dependencies dependencies);
    ~TextEditorPanel() override;

    EditableTextProvider &textProvider() { return m_textProvider; }

    void showResult(const QString &text, bool activate, std::function<void()> onClose,
                    std::function<void(const QString &)> onCopy, std::function<void(const QString &)> onApply);
    // Still arriving, without taking the focus; copying ends like closing and apply does nothing.
    void showRecovering(const QString &text, std::function<void()> onClose);
    // An empty draft in its loading state, with the focus.
    void showReplyLoading(std::function<void()> onClose, std::function<void()> onRetry,
                          std::function<void(const QString &)> onApply);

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

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct ContentActions {
        std::function<void()> onClose;
        std::function<void(const QString &)> onCopy;
        std::function<void(const QString &)> onApply;
        std::function<void()> onRetry;
    };

    const ThemeRecord &selectedTheme() const;
    void retireContent();
    void install(ContentActions actions);
    void performClose(const std::function<void()> &onClose);
    void performCopy(const std::function<void(const QString &)> &onCopy);
    void performApply(const std::function<void(const QString &)> &onApply);
    void setAcceptsFocus(bool accepts);
    void resizeKeepingBottom(double bodyHeight);
    void log(const QString &line) const;

    Dependencies m_dependencies;
    std::unique_ptr<Clipboard> m_ownClipboard;
    EditableTextProvider m_textProvider;
    qint64 m_presentationGeneration = 0;
    double m_contentHeight = 160;
    bool m_preservesSourceFocus = false;
    TextEditorContent *m_content = nullptr; // a child, replaced by every show operation
    PanelTranslucency *m_translucency = nullptr;
    QPropertyAnimation *m_fade = nullptr;
};

} // namespace talvenor
