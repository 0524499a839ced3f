/*
 * Shows a result or reply in a themed panel with an action bar, and keeps it in step with the text
 * provider. The widgets are built once; after that refresh() restyles them, shows one page of the
 * editor area, rebuilds the buttons if they differ, and fixes the size. Streamed text takes a
 * shorter path through followStream(), which appends to the page that refresh() has already put
 * up. Typing goes back to the provider, and the editor's signals are blocked while the provider's
 * text is loaded into it. The theme is fetched through a callback at each use, so a changed theme
 * shows after the next refresh.
 */
#include "result_panel/TextEditorContent.h"

#include "core/LanguageManager.h"
#include "result_panel/ResultActivityIndicator.h"
#include "result_panel/ResultPanelActions.h"
#include "result_panel/ResultPanelSurface.h"
#include "result_panel/ThemeResultPanelButton.h"
#include "theme/ThemeTokenResolution.h"
#include "ui/SymbolImage.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace talvenor {

namespace {

// A longer delivery message is cut after its second line.
constexpr int kDeliveryMessageLines = 2;

// Alpha is written as a fraction with three decimals: white at 0.55 becomes
// rgba(255,255,255,0.550). The number is formatted without regard to the user's locale, so the
// decimal sign stays a point and the commas still separate the values.
QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

// Restyling re-polishes the widget, which streaming would otherwise pay for on every chunk.
void styleText(QWidget &widget, const QFont &font, const QColor &color)
{
    if (widget.font() != font)
        widget.setFont(font);
    const QString sheet = QStringLiteral("color: %1; background: transparent; border: none;").arg(cssColor(color));
    if (widget.styleSheet() != sheet)
        widget.setStyleSheet(sheet);
}

// How tall the first `lines` lines of `text` are as a word-wrapping label draws them at `width`:
// each line as tall as the fonts it takes glyphs from (a fallback font for another script may be
// taller than the theme's), the font's leading between lines, rounded up. A label capped at this
// height shows its last line with the descenders and nothing of the line after it; twice the
// rounded line spacing falls short of two lines of a font whose line height is fractional.
int heightOfLines(const QString &text, const QFont &font, double width, int lines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    const double leading = QFontMetricsF(font).leading();
    double bottom = 0;
    layout.beginLayout();
    for (int index = 0; index < lines; ++index) {
        QTextLine line = layout.createLine();
        // The text ran out before the line limit, so a one-line message is given the height of one
        // line.
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With ascent 14.2, descent 3.6 and leading 0.5, two lines come to 17.8 + 0.5 + 17.8 =
        // 36.1, which is returned as 37.
        bottom += (index > 0 ? leading : 0) + line.ascent() + line.descent();
    }
    layout.endLayout();
    return int(std::ceil(bottom));
}

// Adding the child to the layout makes the holder its parent, whatever parent it was created with.
// refresh() relies on this when it hides the delivery message together with its margins through
// parentWidget().
QWidget *padded(QWidget *child, int left, int top, int right, int bottom, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    layout->addWidget(child);
    return holder;
}

// Plain text only: pasted formatting would never survive into the target application anyway.
QPlainTextEdit *plainEditor(QWidget *parent)
{
    auto *editor = new QPlainTextEdit(parent);
    editor->setFrameShape(QFrame::NoFrame);
    // Leaves the viewport unfilled so that the surface drawn in paintEvent() shows behind the
    // text.
    editor->viewport()->setAutoFillBackground(false);
    // Qt's default document margin would narrow the lines, and they would wrap earlier than in the
    // height measurement, which assumes the full text width.
    editor->document()->setDocumentMargin(0);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return editor;
}

} // namespace

// The provider is held by reference and has to outlive this widget. The column is filled from top
// to bottom in the order of the calls: editor area, divider, delivery message, action bar.
TextEditorContent::TextEditorContent(EditableTextProvider &provider, std::function<const ThemeRecord &()> theme,
                                     Clock &clock, Actions actions, bool isThemePreview, QWidget *parent)
    : QWidget(parent)
    , m_provider(provider)
    , m_theme(std::move(theme))
    , m_actions(std::move(actions))
    , m_isThemePreview(isThemePreview)
{
    // What paintEvent() leaves unpainted, such as the corners outside the rounded body and the
    // margins kept for overhanging images, stays see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    m_body = new QWidget(this);
    outer->addWidget(m_body);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    buildEditorArea(clock);
    // Only the editor area has a stretch factor, so it takes the height that the other rows leave
    // over.
    column->addWidget(padded(m_editorArea, 16, 16, 16, 8, m_body), 1);

    m_divider = new QWidget(m_body);
    m_divider->setFixedHeight(1);
    m_divider->setAttribute(Qt::WA_StyledBackground);
    column->addWidget(padded(m_divider, 12, 0, 12, 0, m_body));

    m_deliveryMessage = new QLabel(m_body);
    m_deliveryMessage->setWordWrap(true);
    m_deliveryMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_deliveryMessage->setObjectName(QStringLiteral("delivery-message"));
    column->addWidget(padded(m_deliveryMessage, 16, 6, 16, 0, m_body));

    buildActionBar(clock);

    connect(&m_provider, &EditableTextProvider::changed, this, &TextEditorContent::refresh);
    connect(&m_provider, &EditableTextProvider::editableTextChanged, this, &TextEditorContent::followStream);
    // Sends the user's typing to the provider. If the provider answers with a change, refresh()
    // finds the same text in the editor and leaves it alone.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { m_provider.setEditableText(m_editor->toPlainText()); });
    // Comes last because it touches all the widgets built above; it also gives the panel its first
    // size.
    refresh();
}

// Creates one page for each editor form. The pages stay alive for the life of the panel, and
// refresh() fills and raises the one that applies.
void TextEditorContent::buildEditorArea(Clock &clock)
{
    m_editorArea = new QStackedWidget(m_body);

    m_loadingView = new QWidget(m_editorArea);
    auto *loading = new QVBoxLayout(m_loadingView);
    loading->setContentsMargins(0, 0, 0, 0);
    loading->setSpacing(12);
    loading->addStretch();
    m_loadingIndicator = new ResultActivityIndicator(clock, 16, m_loadingView);
    loading->addWidget(m_loadingIndicator, 0, Qt::AlignHCenter);
    m_loadingLabel = new QLabel(m_loadingView);
    m_loadingLabel->setAlignment(Qt::AlignCenter);
    loading->addWidget(m_loadingLabel, 0, Qt::AlignHCenter);
    loading->addStretch();
    m_editorArea->addWidget(m_loadingView);

    m_failureView = new QWidget(m_editorArea);
    auto *failure = new QVBoxLayout(m_failureView);
    failure->setContentsMargins(0, 0, 0, 0);
    failure->setSpacing(10);
    failure->addStretch();
    m_failureSymbol = new QLabel(m_failureView);
    m_failureSymbol->setObjectName(QStringLiteral("reply-failure-symbol"));
    failure->addWidget(m_failureSymbol, 0, Qt::AlignHCenter);
    m_failureMessage = new QLabel(m_failureView);
    m_failureMessage->setWordWrap(true);
    m_failureMessage->setAlignment(Qt::AlignCenter);
    failure->addWidget(m_failureMessage);
    failure->addStretch();
    m_editorArea->addWidget(m_failureView);

    m_stream = plainEditor(m_editorArea);
    m_stream->setReadOnly(true);
    // Selectable with the mouse only: a keyboard caret would be placed (and so shaped) along the
    // whole arriving paragraph on every paint.
    m_stream->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_stream->setObjectName(QStringLiteral("stream-text"));
    m_editorArea->addWidget(m_stream);

    m_readOnlyText = new QLabel(m_editorArea);
    m_readOnlyText->setWordWrap(true);
    m_readOnlyText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Without this QLabel guesses the format, and a result containing markup would be rendered
    // instead of shown as written.
    m_readOnlyText->setTextFormat(Qt::PlainText);
    m_editorArea->addWidget(m_readOnlyText);

    m_editor = plainEditor(m_editorArea);
    m_editor->setObjectName(QStringLiteral("result-editor"));
    m_editorArea->addWidget(m_editor);
}

// Needs the column layout to be on m_body already, since the bar is appended to it at the end. The
// button group starts out empty and is filled by rebuildButtons().
void TextEditorContent::buildActionBar(Clock &clock)
{
    auto *bar = new QWidget(m_body);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);

    m_receivingStatus = new QWidget(bar);
    auto *status = new QHBoxLayout(m_receivingStatus);
    status->setContentsMargins(0, 0, 0, 0);
    m_receivingIndicator = new ResultActivityIndicator(clock, 11, m_receivingStatus);
    status->addWidget(m_receivingIndicator);
    m_receivingLabel = new QLabel(m_receivingStatus);
    status->addWidget(m_receivingLabel);
    m_receivingStatus->setAccessibleName(localizedString("panel.receiving"));
    row->addWidget(m_receivingStatus);
    // The stretch keeps the buttons at the trailing edge whether or not the receiving status is
    // showing.
    row->addStretch(1);

    m_buttonGroup = new QWidget(bar);
    // A layout constructed with a widget installs itself there and is owned by it, so it is
    // reached through layout() from here on.
    new QVBoxLayout(m_buttonGroup);
    m_buttonGroup->layout()->setContentsMargins(0, 0, 0, 0);
    m_buttonGroup->layout()->setSpacing(8);
    row->addWidget(m_buttonGroup);
    static_cast<QVBoxLayout *>(m_body->layout())->addWidget(bar);
}

// In this widget's coordinates and without the outsets around it.
QRect TextEditorContent::bodyRect() const
{
    return m_body->geometry();
}

// Only stores the limit; the body takes it on at the next refresh(). Rounding down keeps the
// whole-pixel body within it, so 300.7 allows 300.
void TextEditorContent::setHeightLimit(double bodyHeightLimit)
{
    m_heightLimit = std::floor(bodyHeightLimit);
}

// Replaced buttons that are still waiting to be deleted are not listed, because rebuildButtons()
// takes them out of the group first.
QList<QWidget *> TextEditorContent::actionButtons() const
{
    QList<QWidget *> buttons;
    for (auto *button : m_buttonGroup->findChildren<ThemeResultPanelButton *>())
        buttons << button;
    return buttons;
}

// Brings the whole panel in line with the provider and the theme, and can be called at any time
// after construction. The later steps build on the earlier ones: the margins need the measured
// height, and adjustSize() needs both the margins and the fixed body size.
void TextEditorContent::refresh()
{
    const ThemeRecord &record = m_theme();
    const ThemeDefinition &theme = record.definition;
    const QColor content = resultPanelLayout::themeColor(theme.resultPanel.content, theme.palette);
    const auto withFactor = [&theme](double factor) {
        return resultPanelLayout::themeColor(theme.resultPanel.content, theme.palette, factor);
    };
    const QFont body = resultPanelLayout::resultBodyFont(record);
    const QFont userText = resultPanelLayout::userTextFont(record);

    m_form = resultPanelLayout::editorForm(m_provider, m_isThemePreview);
    switch (m_form) {
    case resultPanelLayout::EditorForm::replyLoading:
        m_loadingIndicator->setColor(withFactor(0.55));
        styleText(*m_loadingLabel, resultPanelLayout::resultBodyFont(record, ThemeFontWeight::medium), withFactor(0.7));
        m_loadingLabel->setText(m_provider.loadingMessageOverride().value_or(localizedString("reply.analyzing")));
        m_editorArea->setCurrentWidget(m_loadingView);
        break;
    case resultPanelLayout::EditorForm::replyFailure: {
        const QColor warning = resultPanelLayout::themeColor(theme.feedback.warningIndicator, theme.palette);
        // The warning triangle in the theme's warning colour, at the text's size.
        m_failureSymbol->setPixmap(symbolImage::pixmap(QStringLiteral("exclamationmark.triangle.fill"), warning,
                                                       QFontMetrics(body).height(), devicePixelRatioF()));
        m_failureSymbol->setStyleSheet(QStringLiteral("background: transparent;"));
        styleText(*m_failureMessage, body, withFactor(0.8));
        // The reply can be read without a check because editorForm() gives this form only for a
        // present, failed reply.
        m_failureMessage->setText(m_provider.replyState()->failureMessage);
        m_editorArea->setCurrentWidget(m_failureView);
        break;
    }
    case resultPanelLayout::EditorForm::streaming:
        styleText(*m_stream, userText, content);
        // The text is loaded only when the page is first raised. While it stays up, followStream()
        // adds what arrives, and m_streamedText has to keep matching what the page holds.
        if (m_editorArea->currentWidget() != m_stream) {
            // A stream that opens already long starts at its top; the next change follows the end.
            m_streamedText = m_provider.editableText().isEmpty() ? QStringLiteral(" ") : m_provider.editableText();
            m_stream->setPlainText(m_streamedText);
            m_editorArea->setCurrentWidget(m_stream);
        }
        break;
    case resultPanelLayout::EditorForm::readOnlyText:
        styleText(*m_readOnlyText, userText, content);
        m_readOnlyText->setText(m_provider.editableText().isEmpty() ? QStringLiteral(" ") : m_provider.editableText());
        m_editorArea->setCurrentWidget(m_readOnlyText);
        break;
    case resultPanelLayout::EditorForm::editor:
        styleText(*m_editor, userText, content);
        // Setting the text resets the caret and the undo history, so it is done only when the
        // provider's text really differs from what the user has in front of them.
        if (m_editor->toPlainText() != m_provider.editableText()) {
            // Otherwise the programmatic change would be sent back to the provider as if it had
            // been typed.
            const QSignalBlocker quiet(m_editor);
            m_editor->setPlainText(m_provider.editableText());
        }
        m_editorArea->setCurrentWidget(m_editor);
        break;
    }

    if (const QString sheet = QStringLiteral("background: %1;").arg(cssColor(withFactor(0.12)));
        m_divider->styleSheet() != sheet)
        m_divider->setStyleSheet(sheet);
    // Hides the padded holder and not just the label, so that the row's top margin goes away as
    // well.
    m_deliveryMessage->parentWidget()->setVisible(m_provider.deliveryMessage().has_value());
    if (const auto &message = m_provider.deliveryMessage()) {
        styleText(*m_deliveryMessage, body, withFactor(0.7));
        // The row is as wide as the text above it, 16 pt in from each side of the body.
        m_deliveryMessage->setMaximumHeight(
            heightOfLines(*message, body, resultPanelLayout::kTextWidth, kDeliveryMessageLines));
        m_deliveryMessage->setText(*message);
    }

    // Retry is on offer exactly when the owner supplied a callback for it. rebuildButtons() and
    // measuredHeight() use the same test, so the buttons and the height agree.
    const ResultPanelActionBarLayout bar = resultPanelActions::layout(m_provider, bool(m_actions.onRetry));
    m_receivingStatus->setVisible(bar.showsReceivingStatus);
    m_receivingIndicator->setColor(withFactor(0.55));
    styleText(*m_receivingLabel, body, withFactor(0.5));
    if (const QString receiving = localizedString("panel.receiving"); m_receivingLabel->text() != receiving)
        m_receivingLabel->setText(receiving);
    rebuildButtons(record);

    const double height = measuredHeight(record);
    m_outsets = resultPanelLayout::surfaceOutsets(record, QSizeF(resultPanelLayout::kBodyWidth, height));
    // Rounded up so that an overhang of 2.3 px gets 3 px of room and is not cut off.
    layout()->setContentsMargins(int(std::ceil(m_outsets.leading)), int(std::ceil(m_outsets.top)),
                                 int(std::ceil(m_outsets.trailing)), int(std::ceil(m_outsets.bottom)));
    // The limit caps the body on screen but not the stored or announced height: with a measured
    // 420 and a limit of 300 the body is 300 px tall while m_bodyHeight becomes 420.
    m_body->setFixedSize(int(resultPanelLayout::kBodyWidth), int(std::min(std::ceil(height), m_heightLimit)));
    // A negative m_bodyHeight means that no height has been stored yet. The first one is not
    // announced through heightChanged.
    const bool firstMeasurement = m_bodyHeight < 0;
    const bool heightMoved = height != m_bodyHeight;
    // Stored before the signal goes out, so a slot that leads back into refresh() compares with
    // the new height and does not set off the same announcement again.
    m_bodyHeight = height;
    adjustSize();
    update();
    // Sent even when the size stays the same, since another page or other buttons may now be
    // showing.
    if (m_inspection && m_inspection->sink)
        m_inspection->sink->regionsChanged();
    if (heightMoved && !firstMeasurement)
        Q_EMIT heightChanged(height);
}

void TextEditorContent::setMotion(MotionSwitches motion)
{
    m_loadingIndicator->setMotion(motion);
    m_receivingIndicator->setMotion(motion);
}

// Laying out a long text is the costliest part of a streamed chunk. Appending never takes a line
// away, so once a text fills the tallest body, a text that only grew from it is as tall.
double TextEditorContent::measuredHeight(const ThemeRecord &record)
{
    const QFont font = resultPanelLayout::measuringFont(record);
    const QString &text = m_provider.editableText();
    // Holds what affects the height besides the text: the font, the reply, the streaming row, the
    // delivery row and, through the result action, the second button row. Anything new that
    // changes the height has to be added here, or an old height would be reused.
    HeightKey key{.font = font,
                  .replyState = m_provider.replyState(),
                  .streaming = m_provider.isStreaming(),
                  .delivery = m_provider.deliveryMessage().has_value(),
                  .resultAction = m_provider.resultAction()};
    // A loading or failed reply is measured from other text, so the growth of the editable text
    // says nothing about its height.
    const bool plainText = !m_provider.replyState() || m_provider.replyState()->kind == ReplyPanelState::Kind::ready;
    // Thirty lines of 17 px give 510 + 73 = 583, held at 420; each later chunk that extends this
    // text returns the stored height without a layout. The stored text is not replaced on such a
    // hit, as it remains the start of the longer one. A text changed nearer its beginning is
    // measured again.
    if (m_heightMemo && m_heightMemo->key == key && plainText && m_heightMemo->bodyAtMaximum
        && text.startsWith(m_heightMemo->text))
        return m_heightMemo->height;
    // Adds up to the same sum as reportedBodyHeight(), but keeps the body height apart, which is
    // needed to tell whether the maximum was reached. A change to one sum has to be made in the
    // other too.
    const auto measured = resultPanelLayout::measureContentHeight(font, m_provider, localizedString("reply.analyzing"));
    const double height = measured.total
                          + (resultPanelLayout::usesTwoRowActions(m_provider, bool(m_actions.onRetry))
                                 ? resultPanelLayout::kSecondActionRowHeight
                                 : 0);
    m_heightMemo = HeightMemo{.key = std::move(key),
                              .text = text,
                              .bodyAtMaximum = measured.body >= resultPanelLayout::kMaximumBodyHeight,
                              .height = height};
    return height;
}

// Compares everything the buttons are made from with the last build, and replaces them all if any
// part differs. Keeping them otherwise also means that a button held down while text streams in is
// not swapped out under the mouse.
void TextEditorContent::rebuildButtons(const ThemeRecord &record)
{
    const ThemeDefinition &theme = record.definition;
    const ResultPanelActionBarLayout bar = resultPanelActions::layout(m_provider, bool(m_actions.onRetry));
    // Streaming publishes many changes that leave the buttons as they were.
    QStringList labels;
    for (const auto &entries : bar.rows) {
        // The rows hold only label keys, so the translated texts are compared as well; a change of
        // language then rebuilds the buttons.
        for (const ResultPanelButtonEntry &entry : entries)
            labels.append(localizedString(entry.labelKey));
    }
    // The icon is compared by its cache key, with 0 standing for no icon.
    ButtonsKey key{.rows = bar.rows,
                   .labels = std::move(labels),
                   .accessibility = resultPanelActions::applyAccessibilityLabel(m_provider),
                   .icon = m_provider.targetAppIcon() ? m_provider.targetAppIcon()->cacheKey() : 0,
                   .theme = theme};
    if (m_buttonsKey == key)
        return;
    m_buttonsKey = std::move(key);
    auto *group = static_cast<QVBoxLayout *>(m_buttonGroup->layout());
    // Deleting a row's layout does not delete its buttons, which belong to the group widget and
    // are taken out separately below.
    while (QLayoutItem *item = group->takeAt(0))
        delete item;
    // A button may be the one whose click led here: it goes once its signal has returned.
    m_inspectedButtons.clear();
    for (QWidget *old : m_buttonGroup->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        old->hide();
        // Leaves the group at once, although the deletion waits for the event loop. Otherwise
        // actionButtons() would return old and new buttons together.
        old->setParent(nullptr);
        old->deleteLater();
    }
    for (const auto &entries : bar.rows) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        // The leading stretch pushes the row's buttons to the trailing edge, so two rows of
        // different width line up there.
        row->addStretch(1);
        for (const ResultPanelButtonEntry &entry : entries) {
            auto *button = new ThemeResultPanelButton(localizedString(entry.labelKey), m_buttonGroup);
            // The untranslated key serves as the name, so a button can be found by it in any
            // language.
            button->setObjectName(entry.labelKey);
            // A click leaves the keyboard focus where it was, so the user can go on typing in the
            // editor.
            button->setFocusPolicy(Qt::NoFocus);
            button->setLook(entry.primaryColors ? theme.actions.primary : theme.actions.secondary, theme,
                            resultPanelLayout::themeTextFont(record, theme.typography.resultAction, entry.baseWeight));
            button->setEnabled(entry.enabled);
            m_inspectedButtons.push_back({button, entry.baseWeight == ThemeFontWeight::bold, {}});
            std::function<void()> action;
            switch (entry.button) {
            case ResultPanelButton::discard:
                action = m_actions.onClose;
                break;
            case ResultPanelButton::retry:
                action = m_actions.onRetry;
                break;
            case ResultPanelButton::copy:
                action = m_actions.onCopy;
                break;
            case ResultPanelButton::apply:
                action = m_actions.onApply;
                if (const auto &icon = m_provider.targetAppIcon())
                    button->setIcon(*icon);
                button->setAccessibleName(resultPanelActions::applyAccessibilityLabel(m_provider));
                break;
            }
            // The callback is captured by value because the local variable is gone by the time of
            // the click. An empty callback makes the click do nothing.
            connect(button, &QPushButton::clicked, this, [action] {
                if (action)
                    action();
            });
            row->addWidget(button);
        }
        group->addLayout(row);
    }
}

// Takes the full text so far, not just the new part, and works out the difference itself. It does
// nothing until refresh() has put up the streaming page, which loads the text that has arrived by
// then.
void TextEditorContent::followStream(const QString &text)
{
    if (m_form != resultPanelLayout::EditorForm::streaming || m_editorArea->currentWidget() != m_stream)
        return;
    const QString shown = text.isEmpty() ? QStringLiteral(" ") : text;
    // Arriving text only grows at its end: append the new part instead of laying out the whole
    // text again for every chunk.
    if (shown.startsWith(m_streamedText) && m_streamedText != QStringLiteral(" ")) {
        // A separate cursor inserts at the end of the document, so text the user has selected is
        // not replaced.
        QTextCursor end(m_stream->document());
        end.movePosition(QTextCursor::End);
        // When "Hello wor" is followed by "Hello world", the first 9 characters are skipped and
        // "ld" is added. The same text sent twice adds nothing.
        end.insertText(shown.mid(m_streamedText.size()));
    } else {
        // Used when the text was rewritten rather than extended, and for the first text after the
        // single-space placeholder, which would otherwise stay in front of the result.
        m_stream->setPlainText(shown);
    }
    // Updated only after the insertion, which needs the previous length to find the new part.
    m_streamedText = shown;
    // The maximum is read after the text went in, because the scroll range has grown with it.
    m_stream->verticalScrollBar()->setValue(m_stream->verticalScrollBar()->maximum());
}

// Escape discards, from wherever the keyboard is in the panel (the editor lets it through).
void TextEditorContent::keyPressEvent(QKeyEvent *event)
{
    // Escape with a modifier, or with no close callback, goes on to the default handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_actions.onClose) {
        m_actions.onClose();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TextEditorContent::setInspection(std::optional<ThemeInspectionContext> context)
{
    // Returning early keeps this widget from being added to the same sink a second time.
    if (context == m_inspection)
        return;
    // The old sink has to be told before m_inspection is overwritten, as that is the only hold on
    // it here.
    if (m_inspection && m_inspection->sink)
        m_inspection->sink->removeSource(*this);
    m_inspection = std::move(context);
    // Registers a callback rather than a finished list, so the regions reflect the layout at the
    // moment they are asked for.
    if (m_inspection && m_inspection->sink)
        m_inspection->sink->addSource(*this, [this] { return inspectionRegions(); });
}

// Lists the visible themed parts with the theme settings that shape each of them. Rectangles are
// in this widget's coordinates, and without a context the list is empty.
QList<ThemeInspectionRegion> TextEditorContent::inspectionRegions() const
{
    QList<ThemeInspectionRegion> regions;
    if (!m_inspection)
        return regions;
    using T = ThemeInspectorTokenTarget;
    const ThemeInspectionContext &context = *m_inspection;
    const ThemeInspectorTokenTargets textTargets{T::resultContent, T::fontFamily, T::resultBodyFontSize,
                                                 T::resultBodyFontBold};
    // A tag may give no region, in which case nothing is added.
    const auto add = [&regions](std::optional<ThemeInspectionRegion> region) {
        if (region)
            regions.append(std::move(*region));
    };
    // Asks whether the part would be visible if the panel were, so the answer does not depend on
    // the panel itself being on screen.
    const auto shown = [this](const QWidget *view) { return view->isVisibleTo(this); };
    const auto frameOf = [this](const QWidget *view) { return QRectF(view->mapTo(this, QPointF()), view->size()); };

    regions.append(m_inspectionTags.surface.regions(resultPanelSurface::view(m_theme()), QRectF(m_body->geometry()),
                                                     0, context));
    // The stacked editor area shows one page at a time, so at most one of the page blocks below
    // adds regions.
    if (shown(m_loadingView)) {
        add(m_inspectionTags.loadingIndicator.region({T::resultContent}, frameOf(m_loadingIndicator), context));
        add(m_inspectionTags.loadingLabel.region(textTargets, frameOf(m_loadingLabel), context));
    }
    if (shown(m_failureView)) {
        add(m_inspectionTags.failureSymbol.region({T::warning}, frameOf(m_failureSymbol), context));
        add(m_inspectionTags.failureMessage.region(textTargets, frameOf(m_failureMessage), context));
    }
    if (shown(m_stream))
        add(m_inspectionTags.text.region(textTargets, frameOf(m_stream), context));
    if (shown(m_readOnlyText))
        add(m_inspectionTags.text.region(textTargets, frameOf(m_readOnlyText), context));
    add(m_inspectionTags.divider.region({T::resultContent}, frameOf(m_divider), context));
    if (shown(m_receivingStatus)) {
        add(m_inspectionTags.receivingIndicator.region({T::resultContent}, frameOf(m_receivingIndicator), context));
        add(m_inspectionTags.receivingLabel.region(textTargets, frameOf(m_receivingLabel), context));
    }
    for (const InspectedButton &inspected : m_inspectedButtons) {
        if (!inspected.button || !shown(inspected.button))
            continue;
        ThemeInspectorTokenTargets targets =
            inspected.isBold
                ? ThemeInspectorTokenTargets{T::primaryBackground, T::primaryContent, T::primaryBorder}
                : ThemeInspectorTokenTargets{T::secondaryBackground, T::secondaryContent, T::secondaryBorder};
        // These settings shape every button, whichever colour set it uses.
        targets << T::actionBorderEnabled << T::actionBorderWidth << T::fontFamily << T::resultActionFontSize
                << T::resultActionFontBold;
        add(inspected.tag.region(targets, frameOf(inspected.button), context));
    }
    return regions;
}

void TextEditorContent::resizeEvent(QResizeEvent *event)
{
    // Region rectangles follow the layout, so a resize can move them even when no refresh() takes
    // place.
    if (m_inspection && m_inspection->sink)
        m_inspection->sink->regionsChanged();
    QWidget::resizeEvent(event);
}

void TextEditorContent::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ThemeRecord &record = m_theme();
    const QRectF body(m_body->geometry());
    if (!m_isThemePreview) {
        // On the desktop the panel is read, not looked through: with a compositing manager a
        // surface colour short of opaque would let the window behind show through the text. The
        // themed surface is drawn over its own colour made opaque; previews keep the theme as it is.
        QColor base = themeColor::toQColor(
            themeColor::resolvedColor(record.definition.resultPanel.background.color, record.definition));
        // With a background opacity of 0.96, the surface then lies over a solid layer of the same
        // colour, which closes the remaining 0.04.
        base.setAlphaF(1.0);
        const double radius = record.definition.resultPanel.cornerRadius;
        QPainterPath outline;
        // Uses the theme's corner radius, since a square base would show as solid corners behind
        // the rounded surface.
        outline.addRoundedRect(body, radius, radius);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(outline, base);
    }
    // Comes after the base so that the background image, decoration and border lie on top of it.
    // Images may reach past the body into the margins that refresh() set aside.
    resultPanelSurface::paint(painter, body, record);
}

} // namespace talvenor
