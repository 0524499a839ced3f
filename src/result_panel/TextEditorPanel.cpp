#include "result_panel/TextEditorPanel.h"

#include "core/LanguageManager.h"
#include "platform/Clipboard.h"
#include "platform/CompositingManager.h"
#include "platform/FloatingWindowPinning.h"
#include "platform/WindowInputRegion.h"
#include "result_panel/ResultPanelLayout.h"
#include "result_panel/TextEditorContent.h"
#include "session/DeliveryMessageKeys.h"
#include "theme/ThemeStore.h"
#include "ui/NonActivatingPanel.h"
#include "ui/PanelTranslucency.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygon>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScopedValueRollback>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace talvenor {

namespace {
// How long the window manager gets to hand over the keyboard before a refusal is logged.
constexpr int kActivationCheckMs = 300;

// The body's own shadow: black at half opacity, blurred 20 points and dropped 8. The window has
// no shadow of its own, so the panel draws this one in a margin around the content.
CachedDropShadow bodyShadow(double cornerRadius)
{
    return CachedDropShadow(QColor(0, 0, 0, 128), 20, QPointF(0, 8), cornerRadius);
}

QString resultActionName(TextResultAction action)
{
    switch (action) {
    case TextResultAction::writeback:
        return QStringLiteral("writeback");
    case TextResultAction::copyAndReturn:
        return QStringLiteral("copyAndReturn");
    case TextResultAction::copyOnly:
        return QStringLiteral("copyOnly");
    }
    return {};
}
} // namespace

TextEditorPanel::TextEditorPanel(Dependencies dependencies)
    : QWidget(nullptr, nonActivatingPanel::windowFlags())
    , m_dependencies(std::move(dependencies))
    , m_reduceMotion(m_dependencies.reduceMotion)
{
    nonActivatingPanel::showWithoutActivating(*this);
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("result-panel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(shadowMargins());
    layout->setSizeConstraint(QLayout::SetFixedSize);
    resize(QSize(int(resultPanelLayout::kBodyWidth), int(m_contentHeight)).grownBy(shadowMargins()));

    // Without a compositing manager transparent corners would show black: the window is cut to
    // the drawn body.
    m_translucency = new PanelTranslucency(*this, [this] { return bodyOutline(); }, m_dependencies.compositing);
    // After the translucency's own connection, so the cut follows the new margins.
    connect(&m_dependencies.compositing, &CompositingManager::runningChanged, this, &TextEditorPanel::followCompositing);

    m_fade = new QPropertyAnimation(this, "windowOpacity", this);
    connect(&m_textProvider, &EditableTextProvider::editableTextChanged, this, [this](const QString &text) {
        if (!m_isApplyingLook)
            Q_EMIT textEdited(text);
    });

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

void TextEditorPanel::apply(const ResultPanelLook &look)
{
    const ResultPanelLook before = std::exchange(m_look, look);
    const QScopedValueRollback<bool> applying(m_isApplyingLook, true);
    if (!look.isShown()) {
        if (!before.isShown())
            return;
        if (look.hidesAtOnce)
            hideAtOnce();
        else
            dismiss();
        return;
    }
    const ResultPanelLook shown = std::exchange(m_shownLook, look);
    if (look.presentation != shown.presentation) {
        switch (look.kind) {
        case ResultPanelLook::Kind::result:
            log(QStringLiteral("[ResultPanel] show chars=%1 activating=%2")
                    .arg(look.text.size())
                    .arg(look.isActivating ? QStringLiteral("true") : QStringLiteral("false")));
            showResult(look.text, look.isActivating);
            break;
        case ResultPanelLook::Kind::recoveryPreview:
            log(QStringLiteral("[ResultPanel] recovering chars=%1").arg(look.text.size()));
            showRecovering(look.text);
            break;
        case ResultPanelLook::Kind::replyLoading:
        case ResultPanelLook::Kind::replyDraft:
        case ResultPanelLook::Kind::replyFailure:
            log(QStringLiteral("[ResultPanel] reply loading"));
            showReplyLoading();
            break;
        case ResultPanelLook::Kind::hidden:
            break;
        }
        // The fields start from what the show left; a reply starts loading, a preview keeps the
        // recovering message it shows.
        const bool isPreview = look.kind == ResultPanelLook::Kind::recoveryPreview;
        applyFields({.kind = look.isReply() ? ResultPanelLook::Kind::replyLoading : look.kind,
                     .presentation = look.presentation,
                     .text = look.isReply() ? QString() : look.text,
                     .action = m_textProvider.resultAction(),
                     .deliveryMessage = isPreview ? look.deliveryMessage : m_textProvider.deliveryMessage(),
                     .isApplying = m_textProvider.isApplying()},
                    look);
        return;
    }
    // The fields move from what the presentation showed last, so a panel shown again keeps what
    // the user typed.
    applyFields(shown, look);
    // Hidden and shown again, or asked for the keyboard: presented with what it holds.
    if (!before.isShown() || look.isActivating != before.isActivating) {
        log(QStringLiteral("[ResultPanel] present activating=%1 message=%2")
                .arg(look.isActivating ? QStringLiteral("true") : QStringLiteral("false"),
                     m_textProvider.deliveryMessage().value_or(QStringLiteral("none"))));
        present(look.isActivating);
    }
}

void TextEditorPanel::applyFields(const ResultPanelLook &before, const ResultPanelLook &look)
{
    if (look.action != before.action)
        m_textProvider.setResultAction(look.action);
    if (look.deliveryMessage != before.deliveryMessage)
        m_textProvider.setDeliveryMessage(look.deliveryMessage);
    if (look.isSelectionReady != before.isSelectionReady)
        m_textProvider.setReplacementSelectionReady(look.isSelectionReady);
    if (look.isApplying != before.isApplying)
        m_textProvider.setApplying(look.isApplying);
    if (look.targetAppName != before.targetAppName)
        m_textProvider.setTargetAppName(look.targetAppName);
    if (look.targetAppIcon != before.targetAppIcon)
        m_textProvider.setTargetAppIcon(look.targetAppIcon ? std::optional<QIcon>(QIcon(QPixmap::fromImage(*look.targetAppIcon)))
                                                           : std::nullopt);
    // A text the look changes replaces the user's; one it keeps leaves the user's edits.
    if (look.text != before.text)
        m_textProvider.setEditableText(look.text);
    if (look.kind == before.kind && look.failureMessage == before.failureMessage)
        return;
    switch (look.kind) {
    case ResultPanelLook::Kind::replyLoading:
        m_textProvider.setReplyState(ReplyPanelState::loading());
        break;
    case ResultPanelLook::Kind::replyDraft:
        log(QStringLiteral("[ResultPanel] reply ready chars=%1 action=%2")
                .arg(look.text.size())
                .arg(resultActionName(look.action)));
        m_textProvider.setReplyState(ReplyPanelState::ready());
        break;
    case ResultPanelLook::Kind::replyFailure:
        log(QStringLiteral("[ResultPanel] reply failed: ") + look.failureMessage);
        m_textProvider.setReplyState(ReplyPanelState::failed(look.failureMessage));
        break;
    case ResultPanelLook::Kind::result:
    case ResultPanelLook::Kind::recoveryPreview:
    case ResultPanelLook::Kind::hidden:
        break;
    }
}

void TextEditorPanel::showResult(const QString &text, bool activate)
{
    m_preservesSourceFocus = !activate;
    retireContent();
    m_textProvider.resetForShow(text, std::nullopt);
    install(false);
    present(activate);
}

void TextEditorPanel::showRecovering(const QString &text)
{
    showResult(text, false);
    m_textProvider.setStreaming(true);
    m_textProvider.setDeliveryMessage(localizedString(deliverymessagekeys::kRecoveringKey));
}

void TextEditorPanel::showReplyLoading()
{
    m_preservesSourceFocus = false;
    retireContent();
    m_textProvider.resetForShow(QString(), ReplyPanelState::loading());
    install(true);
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

void TextEditorPanel::install(bool offersRetry)
{
    QPointer<TextEditorPanel> panel(this);
    TextEditorContent::Actions contentActions{
        .onClose = [panel] {
            if (panel)
                panel->performClose();
        },
        .onCopy = [panel] {
            if (panel)
                panel->performCopy();
        },
        .onApply = [panel] {
            if (panel)
                panel->performApply();
        },
        .onRetry = offersRetry ? std::function<void()>([panel] {
            if (panel)
                Q_EMIT panel->retryTapped();
        })
                               : std::function<void()>(),
    };
    m_content = new TextEditorContent(m_textProvider, [this]() -> const ThemeRecord & { return selectedTheme(); },
                                      m_dependencies.clock, std::move(contentActions), false, this);
    m_content->setMotion({.continuousAnimationsEnabled = true, .reduceMotion = m_reduceMotion});
    layout()->addWidget(m_content);
    connect(m_content, &TextEditorContent::heightChanged, this, &TextEditorPanel::updateContentHeight);
}

void TextEditorPanel::setReduceMotion(bool reduceMotion)
{
    m_reduceMotion = reduceMotion;
    if (m_content)
        m_content->setMotion({.continuousAnimationsEnabled = true, .reduceMotion = reduceMotion});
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
    // The shadow's room goes around the body where it stands, past the screen's edge if need be
    // (the frame counts upwards: its top edge on screen is its bottom here).
    const QMargins shadow = shadowMargins();
    layout()->setContentsMargins(shadow);
    layout()->activate();
    frame.adjust(-shadow.left(), -shadow.bottom(), shadow.right(), shadow.top());
    setGeometry(screens.space.toQt(frame).toRect());

    m_fade->stop();
    setWindowOpacity(0);
    const bool takesKeyboard = activate && !m_preservesSourceFocus;
    setAcceptsFocus(takesKeyboard);
    show();
    raise();
    floatingWindowPinning::pinToAllDesktops(windowHandle());
    refreshShape();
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
    refreshShape();
}

QMargins TextEditorPanel::shadowMargins() const
{
    // Without a compositing manager the server cannot blend a shadow: it would come out black.
    return m_dependencies.compositing.isRunning() ? bodyShadow(0).margins() : QMargins();
}

// A manager that starts or stops gives or takes the shadow's room: the window grows or shrinks
// around a body that stays where it is, dragged or not.
void TextEditorPanel::followCompositing()
{
    const QMargins before = layout()->contentsMargins();
    const QMargins after = shadowMargins();
    if (after == before)
        return;
    const QPoint body = pos() + QPoint(before.left(), before.top());
    layout()->setContentsMargins(after);
    layout()->activate();
    move(body - QPoint(after.left(), after.top()));
    refreshShape();
    update();
}

QRectF TextEditorPanel::bodyFrame() const
{
    return m_content ? QRectF(m_content->bodyRect().translated(m_content->pos())) : QRectF();
}

QPainterPath TextEditorPanel::bodyOutline() const
{
    QPainterPath outline;
    if (!m_content)
        return outline;
    const double radius = selectedTheme().definition.resultPanel.cornerRadius;
    outline.addRoundedRect(bodyFrame(), radius, radius);
    return outline;
}

void TextEditorPanel::refreshShape()
{
    m_translucency->refresh();
    // The shadow and the images around the body are seen, not touched: a click there reaches the
    // window beneath. Set again after every show, as a change of the focus flags makes the native
    // window anew without it.
    if (m_content)
        windowInputRegion::set(windowHandle(), QRegion(bodyOutline().toFillPolygon().toPolygon()));
}

void TextEditorPanel::paintEvent(QPaintEvent *)
{
    if (!m_content || !m_dependencies.compositing.isRunning())
        return;
    const double radius = selectedTheme().definition.resultPanel.cornerRadius;
    if (!m_shadow || radius != m_shadowCornerRadius) {
        m_shadow.emplace(bodyShadow(radius));
        m_shadowCornerRadius = radius;
    }
    QPainter painter(this);
    m_shadow->paint(painter, bodyFrame());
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

void TextEditorPanel::performClose()
{
    if (m_textProvider.isApplying())
        return;
    dismiss();
    Q_EMIT closeTapped();
}

void TextEditorPanel::performCopy()
{
    if (m_textProvider.isApplying())
        return;
    const QString text = m_textProvider.editableText();
    if (!m_dependencies.clipboard.writeText(text))
        log(QStringLiteral("[ResultPanel] the clipboard did not take the text"));
    dismiss();
    Q_EMIT copyTapped(text);
}

// The panel stays up: the presenter decides what follows the apply.
void TextEditorPanel::performApply()
{
    // Recovered text cannot be applied: it is what failed to be typed in the first place.
    if (m_look.kind == ResultPanelLook::Kind::recoveryPreview)
        return;
    Q_EMIT applyTapped(m_textProvider.editableText());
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
