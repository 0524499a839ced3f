/*
 * Shows one theme and turns pointer and key input into request signals, leaving it to the owner to
 * act on them. Fields arrive through the constructor or setFields, are stored in m_fields, and go
 * from there to the preview and, through showTexts, to the labels, buttons and accessible names.
 * Both text lines pass through oneLine, and readsAs decides whether the theme's id is shown as
 * well. The enter, leave and focus handlers keep two flags that decide whether the remove button
 * can be seen. The card paints its own background, border and preview area, while the preview
 * widget and the remove button are placed by hand on each resize.
 */
#include "theme_editor/gallery/ThemeGalleryCard.h"

#include "core/LanguageManager.h"
#include "theme/ThemeStore.h"
#include "theme_editor/document/ThemeDisplayName.h"
#include "theme_editor/previews/ThemeCapsulePreview.h"
#include "ui/ActionButtonLabel.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <unicode/localpointer.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <initializer_list>

// At file scope: the resource initialiser's name must not carry a namespace.
static void initGallerySymbols()
{
    // Registers the symbols when they are linked from a static library, where nothing else may
    // pull them in. Repeating the call for each button does no harm.
    Q_INIT_RESOURCE(gallery_symbols);
}

namespace talvenor {

namespace {

constexpr int kRemoveInset = 8;
constexpr int kRemoveSymbolPadding = 7;
constexpr int kRemoveSymbolSize = 14;
constexpr double kPreviewFillOpacity = 0.035;
constexpr double kBorderOpacity = 0.1;

// Scales the alpha the colour already has instead of replacing it: a text colour at alpha 0.5 with
// opacity 0.1 ends at 0.05.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// The remove button: the trash symbol on a translucent circle (no blur behind it on X11).
class RemoveButton final : public QToolButton {
public:
    explicit RemoveButton(QWidget *parent)
        : QToolButton(parent)
    {
        // 14 for the symbol and 7 on either side make a 28 by 28 button.
        const int side = kRemoveSymbolSize + 2 * kRemoveSymbolPadding;
        setFixedSize(side, side);
        initGallerySymbols();
        setIcon(QIcon(QStringLiteral(":/gallery-symbols/trash.svg")));
        setIconSize(QSize(kRemoveSymbolSize, kRemoveSymbolSize));
        // The button must be able to take focus by Tab as well as by click, because focus is what
        // makes it visible without a pointer.
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::ArrowCursor);
    }

protected:
    // Draws everything itself and never calls QToolButton's painting, so the style adds no frame.
    // Hover raises the circle's alpha from 0.8 to 0.95.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor circle = palette().color(QPalette::Window);
        circle.setAlphaF(underMouse() ? 0.95f : 0.8f);
        painter.setPen(hasFocus() ? QPen(palette().color(QPalette::Highlight), 2) : Qt::NoPen);
        painter.setBrush(circle);
        // The inset of 1 leaves room for the outer half of the 2 wide focus pen, which the
        // widget's edge would otherwise clip.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        const QRect symbol((width() - kRemoveSymbolSize) / 2, (height() - kRemoveSymbolSize) / 2, kRemoveSymbolSize,
                           kRemoveSymbolSize);
        icon().paint(&painter, symbol);
    }
};

} // namespace

// One line of a card's text, cut to the width the card gives it: the label never lays out more
// than themeGalleryCardName bounds, and asks for no width of its own.
class ThemeGalleryCardLine final : public QLabel {
public:
    explicit ThemeGalleryCardLine(QWidget *parent)
        : QLabel(parent)
    {
        // Ignored drops the text's width from the layout's sums, so a long name is cut to fit and
        // cannot widen the card or squeeze the apply button.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // With QLabel's automatic format, a name holding markup would be rendered as rich text.
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
        // Presses on the text fall through to the card, so a click on the name selects it like a
        // click beside it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Keeps the bounded but unelided text in m_line, so a card that grows wider can show more of
    // it again.
    void setLine(const QString &text)
    {
        m_line = themeGalleryCardName::oneLine(text);
        showElided();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        showElided();
    }

    // A new font changes the measured widths while the label's size may stay the same, so no
    // resize would bring the cut up to date.
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            showElided();
    }

private:
    void showElided()
    {
        // Elides from m_line, not from text(), which may already be cut. The clamp covers a
        // contents rectangle of negative width.
        const QString shown = fontMetrics().elidedText(m_line, Qt::ElideRight, std::max(0, contentsRect().width()));
        // Setting a label's text asks for a new layout; skipping equal text keeps a resize from
        // setting off another round.
        if (shown != text())
            setText(shown);
    }

    QString m_line;
};

// Members start in declaration order, so m_fields is filled before the body reads it. The incoming
// fields are moved from and must not be used below.
ThemeGalleryCard::ThemeGalleryCard(Fields fields, AudioLevelProvider &audioLevel, QWidget *parent)
    : QWidget(parent)
    , m_fields(std::move(fields))
{
    setObjectName(QStringLiteral("theme-gallery-card"));
    setAttribute(Qt::WA_Hover);
    // In the Tab order before its buttons: Space or Return plays the card, as a click does.
    setFocusPolicy(Qt::TabFocus);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);
    // The preview area is painted by the card; this spacer keeps its height in the layout.
    stack->addSpacing(kPreviewHeight);

    // The preview is a child but not in the layout, so placeRemoveButton has to give it its
    // geometry.
    m_preview = new ThemeCapsulePreview({.record = m_fields.record,
                                         .look = m_fields.look,
                                         .isPlaying = m_fields.isPlaying,
                                         .transcriptionProgress = m_fields.transcriptionProgress},
                                        audioLevel, this);

    // The Default Theme's card gets no remove button, so m_remove and m_removeOpacity stay null
    // there and are tested before use. setFields does not repeat this choice: a card must not be
    // handed from the Default Theme to another or back.
    if (m_fields.record.id() != QLatin1String(ThemeStore::kDefaultThemeId)) {
        m_remove = new RemoveButton(this);
        m_remove->setObjectName(QStringLiteral("theme-gallery-remove"));
        // Opacity hides the button from sight only. Hiding the widget would take it out of the Tab
        // order, and it could then never gain the focus that reveals it.
        m_removeOpacity = new QGraphicsOpacityEffect(m_remove);
        m_remove->setGraphicsEffect(m_removeOpacity);
        // Focus events go to the button, not to the card; the filter lets eventFilter follow them.
        m_remove->installEventFilter(this);
        connect(m_remove, &QToolButton::clicked, this, &ThemeGalleryCard::removeRequested);
    }

    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_name = new ThemeGalleryCardLine(this);
    m_name->setObjectName(QStringLiteral("theme-gallery-card-name"));
    QFont headline = m_name->font();
    headline.setWeight(QFont::DemiBold);
    m_name->setFont(headline);
    m_author = new ThemeGalleryCardLine(this);
    m_author->setObjectName(QStringLiteral("theme-gallery-card-author"));
    QFont caption = m_author->font();
    // A 10 point font gives a caption of 8.5 points.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_author->setFont(caption);
    m_author->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(m_name);
    texts->addWidget(m_author);
    // The stretch of 1 hands the texts the width that the apply button leaves.
    footer->addLayout(texts, 1);
    m_apply = new QPushButton(this);
    m_apply->setObjectName(QStringLiteral("theme-gallery-apply"));
    connect(m_apply, &QPushButton::clicked, this, &ThemeGalleryCard::applyRequested);
    footer->addWidget(m_apply, 0, Qt::AlignVCenter);
    stack->addLayout(footer);

    // Must follow the creation of the children: showTexts uses the preview, both labels and the
    // apply button without testing them.
    showTexts();
    updateRemoveOpacity();
}

ThemeGalleryCard::~ThemeGalleryCard() = default;

QColor ThemeGalleryCard::selectionColor()
{
    return QColor::fromRgbF(0, 122.0f / 255.0f, 1);
}

// Replaces what the card shows without rebuilding its widgets, so hover, focus and a press in
// progress survive the change.
void ThemeGalleryCard::setFields(Fields fields)
{
    // Compared before the move below overwrites the old value.
    const bool selectionMoved = fields.isSelected != m_fields.isSelected;
    m_fields = std::move(fields);
    // Reads from m_fields because the parameter has just been moved from.
    m_preview->setFields({.record = m_fields.record,
                          .look = m_fields.look,
                          .isPlaying = m_fields.isPlaying,
                          .transcriptionProgress = m_fields.transcriptionProgress});
    showTexts();
    // Of the fields, only the selection affects the card's own painting. The others are shown by
    // child widgets, which are updated above.
    if (selectionMoved)
        update();
}

void ThemeGalleryCard::setReduceMotion(bool reduceMotion)
{
    m_preview->setReduceMotion(reduceMotion);
}

// Derives the texts and the apply button's state from m_fields alone, so it can run again after
// each change.
void ThemeGalleryCard::showTexts()
{
    const ThemeDefinition &definition = m_fields.record.definition;
    const QString name = themeGalleryCardName::oneLine(themeDisplayName(definition));
    // The Default Theme's own card is exempt, since its name would match itself. The stored name
    // is compared, while the label shows the one from themeDisplayName.
    const bool readsAsDefault = m_fields.record.id() != QLatin1String(ThemeStore::kDefaultThemeId)
        && themeGalleryCardName::readsAs(definition.name, m_fields.defaultThemeName);
    // The id follows the author, so the card still reads as the author's when the line is cut.
    const QString author = readsAsDefault
        ? themeGalleryCardName::oneLine(definition.author) + QStringLiteral(" · ") + m_fields.record.id()
        : definition.author;
    m_name->setLine(name);
    m_author->setLine(author);
    // Here the id follows the name, so a screen reader tells a lookalike from the real one:
    // "Default Theme" with id "abc" is read as "Default Theme (abc)".
    const QString described = readsAsDefault ? name + QStringLiteral(" (") + m_fields.record.id() + u')' : name;
    setAccessibleName(described);
    m_preview->setAccessibleName(described);
    if (m_remove) {
        const QString remove = localizedString(QStringLiteral("theme.remove.action"));
        m_remove->setToolTip(remove);
        m_remove->setAccessibleName(remove);
        // The button has the same name on each card that has one; the description says which theme
        // it removes.
        m_remove->setAccessibleDescription(described);
    }
    const bool applied = m_fields.isApplied;
    m_apply->setText(localizedString(applied ? QStringLiteral("theme.applied") : QStringLiteral("theme.apply")));
    m_apply->setAccessibleDescription(described);
    // A disabled button sends no clicked signal, so a theme that is already applied cannot be
    // requested again from here.
    m_apply->setEnabled(!applied);
    QFont font = m_apply->font();
    font.setWeight(QFont::Normal);
    m_apply->setFont(font);
    applyActionButtonLabel(*m_apply, applied ? ActionButtonProminence::regular : ActionButtonProminence::prominent);
    m_apply->setDefault(!applied);
}

bool ThemeGalleryCard::isRemoveButtonShown() const
{
    return m_remove && (m_isHovered || m_isRemoveFocused);
}

// Call this after changing m_isHovered or m_isRemoveFocused; neither flag has an effect on screen
// by itself.
void ThemeGalleryCard::updateRemoveOpacity()
{
    if (m_removeOpacity)
        m_removeOpacity->setOpacity(isRemoveButtonShown() ? 1.0 : 0.0);
}

// Must match the layout's margins and its fixed spacer, or the painted area and the footer drift
// apart. A card 300 wide gives an area 276 by 104 at (12, 12).
QRectF ThemeGalleryCard::previewArea() const
{
    return QRectF(kPadding, kPadding, width() - 2 * kPadding, kPreviewHeight);
}

void ThemeGalleryCard::placeRemoveButton()
{
    // The preview takes the whole area and centres its capsule, whatever size the phase gives it.
    const QRect area = previewArea().toRect();
    m_preview->setGeometry(area);
    if (m_remove) {
        // QRect::right() is the last pixel inside, hence the 1. With a card 300 wide, right() is
        // 287, so the 28 wide button starts at 288 - 8 - 28 = 252, and its top is at 12 + 8 = 20.
        m_remove->move(area.right() + 1 - kRemoveInset - m_remove->width(), area.top() + kRemoveInset);
        // The preview covers the same corner; the button has to lie above it to be seen and to
        // receive clicks.
        m_remove->raise();
    }
}

void ThemeGalleryCard::resizeEvent(QResizeEvent *event)
{
    placeRemoveButton();
    QWidget::resizeEvent(event);
}

void ThemeGalleryCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::WindowText);
    // Both widths follow one outline, so selecting a card does not shift its shape: the 4 wide
    // stroke covers 0 to 4 from the edge, the 1 wide stroke 1.5 to 2.5.
    const double border = m_fields.isSelected ? kSelectedBorderWidth : kBorderWidth;
    // The stroke straddles the outline, as a shape's stroke does; the card is inset by half of
    // the widest border so the selected stroke stays whole.
    const QRectF outline = QRectF(rect()).adjusted(kSelectedBorderWidth / 2, kSelectedBorderWidth / 2,
                                                   -kSelectedBorderWidth / 2, -kSelectedBorderWidth / 2);
    QPainterPath card;
    card.addRoundedRect(outline, kCornerRadius, kCornerRadius);
    // The fill goes first, because drawn later it would cover the inner half of the border.
    painter.fillPath(card, palette().color(QPalette::Button));
    painter.setPen(QPen(m_fields.isSelected ? selectionColor() : withOpacity(primary, kBorderOpacity), border));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(card);
    if (hasFocus()) {
        // The keyboard's place, inside the card's border.
        QPainterPath ring;
        // Taking the inset of 3 off the radius as well, 12 to 9, keeps the ring parallel to the
        // border around the corners.
        ring.addRoundedRect(outline.adjusted(3, 3, -3, -3), kCornerRadius - 3, kCornerRadius - 3);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawPath(ring);
    }

    QPainterPath area;
    area.addRoundedRect(previewArea(), kPreviewCornerRadius, kPreviewCornerRadius);
    painter.fillPath(area, withOpacity(primary, kPreviewFillOpacity));
}

void ThemeGalleryCard::mousePressEvent(QMouseEvent *event)
{
    // Pressing another button while the left one is held clears the flag, which cancels the click.
    m_isPressed = event->button() == Qt::LeftButton;
    event->accept();
}

// A click needs the left press and the left release both on the card. The release is tested
// against the rounded shape, so one in the cut-off corner at (0, 0) does nothing and dragging off
// the card cancels.
void ThemeGalleryCard::mouseReleaseEvent(QMouseEvent *event)
{
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    const bool click = m_isPressed && event->button() == Qt::LeftButton && card.contains(event->position());
    // Cleared before the signal goes out; the emit comes last, so no member is touched after a
    // slot that may have changed the card.
    m_isPressed = false;
    event->accept();
    if (click)
        Q_EMIT selectRequested();
}

void ThemeGalleryCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        Q_EMIT selectRequested();
        return;
    }
    // Other keys go to the base class, which leaves them for the parent, so Tab and the window's
    // shortcuts keep working.
    QWidget::keyPressEvent(event);
}

void ThemeGalleryCard::focusInEvent(QFocusEvent *event)
{
    // The focus ring is part of the card's own painting and needs a repaint to appear.
    update();
    QWidget::focusInEvent(event);
}

void ThemeGalleryCard::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

// Moving on to a child widget sends the card no leave event, so the flag stays set while the
// pointer is over the preview or a button.
void ThemeGalleryCard::enterEvent(QEnterEvent *event)
{
    m_isHovered = true;
    updateRemoveOpacity();
    QWidget::enterEvent(event);
}

void ThemeGalleryCard::leaveEvent(QEvent *event)
{
    m_isHovered = false;
    updateRemoveOpacity();
    QWidget::leaveEvent(event);
}

bool ThemeGalleryCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_remove) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // A click elsewhere ends the focus; the application going inactive does not.
            const auto *focus = static_cast<QFocusEvent *>(event);
            // On a switch to another application the flag is kept, so the button does not vanish
            // while it still holds the window's focus.
            if (event->type() == QEvent::FocusIn)
                m_isRemoveFocused = true;
            else if (focus->reason() != Qt::ActiveWindowFocusReason)
                m_isRemoveFocused = false;
            updateRemoveOpacity();
        }
    }
    // The base class returns false, so the button still handles its own focus events.
    return QWidget::eventFilter(watched, event);
}

namespace {

bool isOfCategory(char32_t character, std::initializer_list<QChar::Category> categories)
{
    return std::find(categories.begin(), categories.end(), QChar::category(character)) != categories.end();
}

bool isCombiningMark(char32_t character)
{
    return isOfCategory(character, {QChar::Mark_NonSpacing, QChar::Mark_SpacingCombining, QChar::Mark_Enclosing});
}

// Format characters (Cf) hold every directional control (U+200E/F, U+202A–U+202E,
// U+2066–U+2069, U+061C) and the zero-width ones (U+200B–U+200D, U+2060, U+FEFF).
bool isInvisibleFormat(char32_t character)
{
    return isOfCategory(character, {QChar::Other_Format});
}

// Control characters count as gaps, so one placed between two words separates them instead of
// joining them.
bool isLineBreakOrSpace(char32_t character)
{
    return isOfCategory(character, {QChar::Other_Control, QChar::Separator_Line, QChar::Separator_Paragraph,
                                    QChar::Separator_Space});
}

// The shown line, compatibility-normalised (full-width and mathematical letters become plain
// ones) and without white space.
QString compactCardName(const QString &text)
{
    QString compact = themeGalleryCardName::oneLine(text).normalized(QString::NormalizationForm_KC);
    // Spaces are removed after normalisation because it can create them: U+00A8 turns into a space
    // and U+0308.
    compact.removeIf([](QChar c) { return c.isSpace(); });
    return compact;
}

// Made once; ICU allows concurrent use of a checker through its const functions.
const USpoofChecker *confusableChecker()
{
    // A static local is initialised once even when threads race for it. A failed opening is
    // remembered as null, so later calls fall back without trying again.
    static const icu::LocalUSpoofCheckerPointer checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::LocalUSpoofCheckerPointer made(uspoof_open(&status));
        // ICU functions do nothing when handed a failed status, so the single test below covers
        // both calls.
        uspoof_setChecks(made.getAlias(), USPOOF_CONFUSABLE, &status);
        return U_SUCCESS(status) ? std::move(made) : icu::LocalUSpoofCheckerPointer();
    }();
    return checker.getAlias();
}

// Unicode's confusable skeleton (UTS #39): letters of other scripts drawn like Latin ones
// (Cyrillic "е", Greek "Ε"), digits drawn like letters, each become one prototype. Without a
// checker, the text itself.
QString confusableSkeleton(const QString &text)
{
    const USpoofChecker *checker = confusableChecker();
    if (!checker)
        return text;
    const icu::UnicodeString source(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    icu::UnicodeString skeleton;
    UErrorCode status = U_ZERO_ERROR;
    uspoof_getSkeletonUnicodeString(checker, 0, source, skeleton, &status);
    if (U_FAILURE(status))
        return text;
    // ICU's buffer need not end in a null, so the length is passed along.
    return QString(reinterpret_cast<const QChar *>(skeleton.getBuffer()), skeleton.length());
}

// What a name looks like whatever its letters' scripts and case. The skeleton keeps case (a
// capital Greek "Τ" becomes "T", a small "τ" no Latin letter), so it is taken before case folding,
// and once more after it for the letters folding brings in.
QString lookalikeKey(const QString &text)
{
    // "DΕFΑULT" with Greek Ε and Α becomes Latin "DEFAULT", then "default", which the second pass
    // leaves alone. The name it is compared with must take the same path.
    return confusableSkeleton(confusableSkeleton(compactCardName(text)).toCaseFolded());
}

} // namespace

// Walks the text once by code point and stops at the limit, so a huge text costs little once
// enough is shown. "  A\t\n B " gives "A B"; a text with nothing visible gives an empty string.
QString themeGalleryCardName::oneLine(const QString &text)
{
    QString shown;
    shown.reserve(std::min(text.size(), kMaximumShownCodeUnits));
    int marks = 0;
    // White space is only noted here and written before the next visible character, so a run
    // becomes one space and a trailing run is never written.
    bool pendingSpace = false;
    for (qsizetype at = 0; at < text.size();) {
        // An unpaired surrogate is taken as a unit of its own, so broken text still moves the loop
        // forward.
        const char32_t character = text.at(at).isHighSurrogate() && at + 1 < text.size()
                && text.at(at + 1).isLowSurrogate()
            ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1))
            : text.at(at).unicode();
        at += QChar::requiresSurrogates(character) ? 2 : 1;
        // Skipped before the mark count is touched; otherwise a zero-width character between marks
        // would restart the count and let a stack grow past the limit.
        if (isInvisibleFormat(character))
            continue;
        if (isLineBreakOrSpace(character) || QChar::isSpace(character)) {
            // Nothing has been shown before leading white space, so it leaves no space behind.
            pendingSpace = !shown.isEmpty();
            marks = 0;
            continue;
        }
        if (isCombiningMark(character)) {
            // With the limit at 3, the fourth mark and those after it are dropped until another
            // base character or white space resets the count.
            if (++marks > kMaximumMarksPerCharacter)
                continue;
        } else {
            marks = 0;
        }
        // The pending space and the character are counted together, so the line ends neither in a
        // space nor in half a pair. At 158 units, a space and an emoji need 3, which makes 161,
        // and the loop stops.
        const qsizetype needed = (pendingSpace ? 1 : 0) + (QChar::requiresSurrogates(character) ? 2 : 1);
        if (shown.size() + needed > kMaximumShownCodeUnits)
            break;
        if (pendingSpace)
            shown.append(QLatin1Char(' '));
        pendingSpace = false;
        shown.append(QString::fromUcs4(&character, 1));
    }
    return shown;
}

bool themeGalleryCardName::readsAs(const QString &name, const QString &defaultName)
{
    return compactCardName(name).toCaseFolded() == compactCardName(defaultName).toCaseFolded()
        || lookalikeKey(name) == lookalikeKey(defaultName);
}

} // namespace talvenor
