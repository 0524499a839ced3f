#include "result_panel/TextEditorPanel.h"

#include "core/LanguageManager.h"
#include "platform/Clipboard.h"
#include "platform/FloatingWindowPinning.h"
#include "result_panel/ResultPanelLayout.h"
#include "result_panel/TextEditorContent.h"
#include "theme/ThemeStore.h"
#include "ui/NonActivatingPanel.h"
#include "ui/PanelTranslucency.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace talvenor {

namespace {
// How long the window manager gets to hand over the keyboard before a refusal is logged.
constexpr int kActivationCheckMs = 300;
} // namespace

TextEditorPanel::TextEditorPanel()
    : TextEditorPanel(Dependencies{})
{
}

TextEditorPanel::TextEditorPanel(Dependencies dependencies)
    : QWidget(nullptr, nonActivatingPanel::windowFlags())
    , m_dependencies(std::move(dependencies))
{
    if (!m_dependencies.clipboard) {
        m_ownClipboard = clipboardBackends::create();
        m_dependencies.clipboard = m_ownClipboard.get();
    }
    nonActivatingPanel::showWithoutActivating(*this);
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("result-panel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    resize(int(resultPanelLayout::kBodyWidth), int(m_contentHeight));

    // Without a compositing manager transparent corners would show black: the window is cut to
    // the drawn body.
    m_translucency = new PanelTranslucency(*this, [this] {
        QPainterPath outline;
        if (!m_content)
            return outline;
        const double radius = selectedTheme().definition.resultPanel.cornerRadius;
        outline.addRoundedRect(QRectF(m_content->bodyRect().translated(m_content->pos())), radius, radius);
        return outline;
    });

    m_fade = new QPropertyAnimation(this, "windowOpacity", this);

    if (m_dependencies.themes) {
        // Queued, so the library has finished switching before the panel measures again.
        connect(m_dependencies.themes, &ThemeStore::selectedThemeIDChanged, this, [this] {
            if (isShown())
                present(!m_preservesSourceFocus);
        }, Qt::QueuedConnection);
    }
}

TextEditorPanel::~TextEditorPanel() = default;

const ThemeRecord &TextEditorPanel::selectedTheme() const
{
    return m_dependencies.themes ? m_dependencies.themes->selectedTheme() : resultPanelLayout::plainTheme();
}

void TextEditorPanel::showResult(const QString &text, bool activate, std::function<void()> onClose,
                                 std::function<void(const QString &)> onCopy,
                                 std::function<void(const QString &)> onApply)
{
    m_preservesSourceFocus = !activate;
    retireContent();
    m_textProvider.resetForShow(text, std::nullopt);
    install({.onClose = std::move(onClose), .onCopy = std::move(onCopy), .onApply = std::move(onApply), .onRetry = {}});
    present(activate);
}

void TextEditorPanel::showRecovering(const QString &text, std::function<void()> onClose)
{
    auto copyCloses = [onClose](const QString &) {
        if (onClose)
            onClose();
    };
    // Recovered text cannot be applied: it is what failed to be typed in the first place.
    showResult(text, false, onClose, copyCloses, [](const QString &) {});
    m_textProvider.setStreaming(true);
    m_textProvider.setDeliveryMessage(localizedString("insertion.recovering"));
}

void TextEditorPanel::showReplyLoading(std::function<void()> onClose, std::function<void()> onRetry,
                                       std::function<void(const QString &)> onApply)
{
    m_preservesSourceFocus = false;
    retireContent();
    m_textProvider.resetForShow(QString(), ReplyPanelState::loading());
    auto copyCloses = [onClose](const QString &) {
        if (onClose)
            onClose();
    };
    install({.onClose = onClose, .onCopy = copyCloses, .onApply = std::move(onApply), .onRetry = std::move(onRetry)});
    present(true);
}

// The old content goes before the model is reset, so it never redraws for a show that is not
// its own. It may be running the button click that led here, hence later.
void TextEditorPanel::retireContent()
{
    if (!m_content)
        return;
    m_content->disconnect(this);
    m_textProvider.disconnect(m_content);
    m_content->hide();
    m_content->setParent(nullptr);
    m_content->deleteLater();
    m_content = nullptr;
}

void TextEditorPanel::install(ContentActions actions)
{
    QPointer<TextEditorPanel> panel(this);
    TextEditorContent::Actions contentActions{
        .onClose = [panel, onClose = actions.onClose] {
            if (panel)
                panel->performClose(onClose);
        },
        .onCopy = [panel, onCopy = actions.onCopy] {
            if (panel)
                panel->performCopy(onCopy);
        },
        .onApply = [panel, onApply = actions.onApply] {
            if (panel)
                panel->performApply(onApply);
        },
        .onRetry = actions.onRetry,
    };
    m_content = new TextEditorContent(m_textProvider, [this]() -> const ThemeRecord & { return selectedTheme(); },
                                      std::move(contentActions), false, this);
    layout()->addWidget(m_content);
    connect(m_content, &TextEditorContent::heightChanged, this, &TextEditorPanel::updateContentHeight);
}

void TextEditorPanel::present(bool activate)
{
    ++m_presentationGeneration;
    const ScreenLayout screens = m_dependencies.screens();
    if (!screens.mainScreen)
        return;
    const QRectF visible = screens.mainScreen->visibleFrame;
    const ThemeRecord &record = selectedTheme();
    // The body's width decides the images' overhang at the sides; their height is the content's
    // once it has measured itself.
    const ThemeInsets outsets =
        resultPanelLayout::surfaceOutsets(record, QSizeF(resultPanelLayout::kBodyWidth, std::max(m_contentHeight, 1.0)));
    if (m_content) {
        m_content->setHeightLimit(visible.height() - outsets.top - outsets.bottom);
        m_content->refresh();
    }
    m_contentHeight = resultPanelLayout::measureContentHeight(resultPanelLayout::measuringFont(record), m_textProvider,
                                                              localizedString("reply.analyzing"))
                          .total;
    const double height = m_content ? m_content->height() : outsets.top + m_contentHeight + outsets.bottom;
    const double width = outsets.leading + resultPanelLayout::kBodyWidth + outsets.trailing;
    QRectF frame(visible.center().x() - (outsets.leading + resultPanelLayout::kBodyWidth / 2),
                 visible.top() + kBodyBottomAboveScreenBottom - outsets.bottom, width, height);
    // A small screen would push the top off the screen: the panel slides down to stay readable.
    if (frame.bottom() > visible.bottom())
        frame.moveTop(std::max(visible.top(), visible.bottom() - frame.height()));
    setGeometry(screens.space.toQt(frame).toRect());

    m_fade->stop();
    setWindowOpacity(0);
    const bool takesKeyboard = activate && !m_preservesSourceFocus;
    setAcceptsFocus(takesKeyboard);
    show();
    raise();
    floatingWindowPinning::pinToAllDesktops(windowHandle());
    m_translucency->refresh();
    if (takesKeyboard) {
        activateWindow();
        const qint64 generation = m_presentationGeneration;
        QTimer::singleShot(kActivationCheckMs, this, [this, generation] {
            if (generation == m_presentationGeneration && isShown() && !isActiveWindow())
                log(QStringLiteral("[ResultPanel] the window manager did not give the panel the keyboard"));
        });
    }
    m_fade->setDuration(kFadeInMs);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->disconnect(this);
    m_fade->start();
}

void TextEditorPanel::updateContentHeight(double height)
{
    if (std::abs(height - m_contentHeight) <= kIgnoredHeightChange)
        return;
    m_contentHeight = height;
    if (isShown())
        resizeKeepingBottom(height);
}

void TextEditorPanel::resizeKeepingBottom(double)
{
    // The content already has its new size; the window follows it and keeps its bottom edge, so
    // a dragged panel stays put and grows at its top.
    const int bottom = geometry().bottom();
    adjustSize();
    QRect frame = geometry();
    frame.moveBottom(bottom);
    setGeometry(frame);
    m_translucency->refresh();
}

void TextEditorPanel::dismiss()
{
    const qint64 generation = ++m_presentationGeneration;
    m_fade->stop();
    m_fade->disconnect(this);
    // Nothing to fade: a dictation dismisses the panel on every start, shown or not.
    if (!isShown())
        return;
    m_fade->setDuration(kFadeOutMs);
    m_fade->setEasingCurve(QEasingCurve::InCubic);
    m_fade->setStartValue(windowOpacity());
    m_fade->setEndValue(0.0);
    connect(m_fade, &QPropertyAnimation::finished, this, [this, generation] {
        if (generation == m_presentationGeneration)
            hide();
    });
    m_fade->start();
}

void TextEditorPanel::hideAtOnce()
{
    ++m_presentationGeneration;
    m_fade->stop();
    hide();
}

void TextEditorPanel::performClose(const std::function<void()> &onClose)
{
    if (m_textProvider.isApplying())
        return;
    dismiss();
    if (onClose)
        onClose();
}

void TextEditorPanel::performCopy(const std::function<void(const QString &)> &onCopy)
{
    if (m_textProvider.isApplying())
        return;
    const QString text = m_textProvider.editableText();
    if (!m_dependencies.clipboard->writeText(text))
        log(QStringLiteral("[ResultPanel] the clipboard did not take the text"));
    dismiss();
    if (onCopy)
        onCopy(text);
}

// The panel stays up: the caller decides what follows the apply.
void TextEditorPanel::performApply(const std::function<void(const QString &)> &onApply)
{
    if (onApply)
        onApply(m_textProvider.editableText());
}

void TextEditorPanel::setAcceptsFocus(bool accepts)
{
    if (testAttribute(Qt::WA_ShowWithoutActivating) == !accepts
        && windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus) == !accepts)
        return;
    // Changing the flags re-creates the native window, which hides it; the caller shows it next.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, !accepts);
    setAttribute(Qt::WA_ShowWithoutActivating, !accepts);
}

void TextEditorPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TextEditorPanel::log(const QString &line) const
{
    if (m_dependencies.log)
        m_dependencies.log(line);
}

} // namespace talvenor
