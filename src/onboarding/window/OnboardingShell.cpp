/*
 * Builds the two-column page frame, with scrolling content above an action bar on the left and a
 * preview on the right, and keeps its controls in step with the coordinator. Setters and
 * coordinator signals store or report a state and end in refresh(), which works out visibility and
 * enabled states afresh from all of it. Texts are set in retranslate(), which finishes with
 * refresh(). Continue arrives through the attention button's signal, and a handler, if set,
 * replaces the default step forward. The preview card at the end is a separate widget that a page
 * can pass in as its preview.
 */
#include "onboarding/window/OnboardingShell.h"

#include "core/LanguageManager.h"
#include "onboarding/practice/OnboardingCoordinator.h"
#include "onboarding/window/OnboardingAttentionButton.h"
#include "ui/AppPalette.h"
#include "ui/TextActionButton.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace talvenor {
namespace {

// These steps can be left without finishing them; Skip calls the same advance() that Continue uses
// by default.
bool offersSkip(OnboardingStep step)
{
    return step == OnboardingStep::cleanup || step == OnboardingStep::translation || step == OnboardingStep::glossary;
}

} // namespace

OnboardingShell::OnboardingShell(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_coordinator(dependencies.coordinator)
    , m_layout(dependencies.layout)
{
    // The content widget is placed by hand in resizeEvent() and not by a layout of the shell, so
    // its size demands do not reach the shell and the minimum is stated here.
    setMinimumWidth(900);
    QPalette tinted = palette();
    // Set on the shell before the children are made; they inherit the tint for selections and
    // other highlighted parts.
    tinted.setColor(QPalette::Highlight, appPalette::brandSelection());
    setPalette(tinted);

    m_content = new QWidget(this);
    auto *columns = new QHBoxLayout(m_content);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    m_left = new QWidget(m_content);
    m_left->setAutoFillBackground(true);
    m_left->setBackgroundRole(QPalette::Window);
    auto *leftLayout = new QVBoxLayout(m_left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);

    m_scroll = new QScrollArea(m_left);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so long texts wrap; with the horizontal bar
    // off, anything wider could not be reached.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *scrolled = new QWidget(m_scroll);
    auto *stack = new QVBoxLayout(scrolled);
    stack->setContentsMargins(m_layout.horizontalInset, 74, m_layout.horizontalInset, 28);
    stack->setSpacing(24);
    auto *heading = new QWidget(scrolled);
    auto *headingLayout = new QVBoxLayout(heading);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    headingLayout->setSpacing(10);
    m_title = new QLabel(heading);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(26);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setWordWrap(true);
    m_subtitle = new QLabel(heading);
    m_subtitle->setWordWrap(true);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    headingLayout->addWidget(m_title);
    headingLayout->addWidget(m_subtitle);
    // The labels are made even when the heading is hidden, so retranslate() can write to them
    // without a check.
    heading->setVisible(m_layout.showsPageHeading);
    stack->addWidget(heading);
    if (dependencies.actions)
        stack->addWidget(dependencies.actions);
    // Takes up the spare height, which keeps the heading and actions at the top of a tall column.
    stack->addStretch(1);
    m_scroll->setWidget(scrolled);
    leftLayout->addWidget(m_scroll, 1);

    auto *bar = new QFrame(m_left);
    bar->setObjectName(QStringLiteral("onboardingActionBar"));
    bar->setFixedHeight(kActionBarHeight);
    bar->setFrameShape(QFrame::NoFrame);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(m_layout.horizontalInset - 8, 0, m_layout.horizontalInset, 0);
    barLayout->setSpacing(10);
    m_back = new TextActionButton({}, bar);
    m_skip = new TextActionButton({}, bar);
    m_spinner = new QProgressBar(bar);
    // An empty range makes Qt draw a busy indicator instead of a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(40, 8);
    auto *continueButton = new QPushButton(bar);
    continueButton->setDefault(false);
    continueButton->setAutoDefault(false);
    continueButton->setMinimumSize(120, 32);
    QFont bold = continueButton->font();
    bold.setBold(true);
    continueButton->setFont(bold);
    continueButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border: none; border-radius: 7px; padding: 0 18px; }"
        "QPushButton:disabled { background: %2; color: rgba(255,255,255,170); }")
                                      .arg(appPalette::brandSelection().name(),
                                           appPalette::brandSelection().lighter(160).name()));
    // The wrapper holds the Continue button and reports its press as triggered(), after the band
    // is gone; the shell therefore listens to the wrapper and not to the button's own click.
    m_attention = new OnboardingAttentionButton(dependencies.clock, continueButton, dependencies.reduceMotion, bar);
    barLayout->addWidget(m_back);
    barLayout->addStretch(1);
    barLayout->addWidget(m_skip);
    barLayout->addWidget(m_spinner);
    barLayout->addWidget(m_attention);
    auto *divider = new QFrame(m_left);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    divider->setFixedHeight(1);
    leftLayout->addWidget(divider);
    leftLayout->addWidget(bar);

    m_previewColumn = new QWidget(m_content);
    m_previewColumn->setFixedWidth(kPreviewWidth);
    auto *previewLayout = new QVBoxLayout(m_previewColumn);
    previewLayout->setContentsMargins(m_layout.horizontalInset, m_layout.previewVerticalInset, m_layout.horizontalInset,
                                      m_layout.previewVerticalInset);
    if (dependencies.preview) {
        // A card paints its shadow inside its own bounds, around its body: the card reaches that
        // far into the insets, so its body keeps the inset's place.
        if (const auto *card = qobject_cast<OnboardingCard *>(dependencies.preview)) {
            const QMargins shadow = card->shadowMargins();
            // With an inset of 32 and a shadow of 20 the margin becomes 12, and the body still
            // starts at 32. A shadow wider than the inset would give a negative margin, so it
            // stops at 0 and the body moves inwards.
            previewLayout->setContentsMargins(std::max(0, m_layout.horizontalInset - shadow.left()),
                                              std::max(0, m_layout.previewVerticalInset - shadow.top()),
                                              std::max(0, m_layout.horizontalInset - shadow.right()),
                                              std::max(0, m_layout.previewVerticalInset - shadow.bottom()));
        }
        previewLayout->addWidget(dependencies.preview, 1, Qt::AlignVCenter); // the full column width
    }

    columns->addWidget(m_left, 1);
    columns->addWidget(m_previewColumn);

    connect(m_back, &QPushButton::clicked, this, [this] {
        // The handler runs while the coordinator is still on this step, and going back follows in
        // either case. This differs from m_onContinue, which takes the whole action over.
        if (m_onBack)
            m_onBack();
        m_coordinator.back();
    });
    connect(m_skip, &QPushButton::clicked, this, [this] { m_coordinator.advance(); });
    connect(m_attention, &OnboardingAttentionButton::triggered, this, &OnboardingShell::continuePressed);
    // A step or transition change redoes states but no texts: the titles are those of the step at
    // construction or at the last language change.
    connect(&m_coordinator, &OnboardingCoordinator::stepChanged, this, &OnboardingShell::refresh);
    connect(&m_coordinator, &OnboardingCoordinator::isTransitioningChanged, this, &OnboardingShell::refresh);
    if (LanguageManager *language = LanguageManager::shared())
        connect(language, &LanguageManager::languageChanged, this, &OnboardingShell::retranslate);
    // Comes last because it writes to the labels and buttons made above and then calls refresh().
    retranslate();
}

QPushButton &OnboardingShell::continueButton() const
{
    return *m_attention->button();
}

void OnboardingShell::setCanContinue(bool canContinue)
{
    m_canContinue = canContinue;
    refresh();
}

void OnboardingShell::setContinuing(bool isContinuing)
{
    m_isContinuing = isContinuing;
    refresh();
}

void OnboardingShell::setEntrancePhase(OnboardingEntrancePhase phase)
{
    // The root view passes complete for the last page's resting phase too, so this one value is
    // enough for refresh() to know that the page rests.
    m_phase = phase;
    refresh();
}

void OnboardingShell::markWindowClosed()
{
    m_attention->markWindowClosed();
}

void OnboardingShell::setScrollTarget(std::optional<int> target)
{
    // The same target twice does not scroll again; to return to it, the target has to change in
    // between, for example to none.
    if (target == m_scrollTarget)
        return;
    // Stored even when no scroll follows, so a target given before the first display counts as the
    // current one afterwards.
    m_scrollTarget = target;
    // The page opens at its top: only a change after the first display scrolls.
    if (!target || !m_wasShown)
        return;
    for (QWidget *candidate : m_scroll->widget()->findChildren<QWidget *>()) {
        // A widget without the property yields an invalid value, which equals no number. The first
        // match wins, and without a match the position stays.
        if (candidate->property("onboardingScrollID") == QVariant(*target)) {
            // Measured within the scrolled widget, so the value does not depend on the present
            // scroll position. The scroll bar limits it to its range: a top of 420 with a maximum
            // of 300 scrolls to 300.
            const QPoint top = candidate->mapTo(m_scroll->widget(), QPoint(0, 0));
            m_scroll->verticalScrollBar()->setValue(top.y());
            return;
        }
    }
}

void OnboardingShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Stays true once set, so hiding and showing the page again does not bring back the rule for
    // the first display.
    m_wasShown = true;
}

void OnboardingShell::retranslate()
{
    const OnboardingStep step = m_coordinator.step();
    m_title->setText(localizedString(onboardingStep::titleKey(step)));
    const QString subtitle = localizedString(onboardingStep::subtitleKey(step));
    // A missing text reads as its key, which is no subtitle either.
    const bool hasSubtitle = !subtitle.isEmpty() && subtitle != onboardingStep::subtitleKey(step);
    m_subtitle->setText(subtitle);
    // An absent subtitle is hidden and not just emptied, so the heading's spacing closes up.
    m_subtitle->setVisible(m_layout.showsPageSubtitle && hasSubtitle);
    m_back->setText(localizedString("onboarding.back"));
    m_skip->setText(localizedString("onboarding.skip"));
    continueButton().setText(localizedString(step == OnboardingStep::completion ? "onboarding.done" : "onboarding.continue"));
    refresh();
}

void OnboardingShell::refresh()
{
    const bool isTransitioning = m_coordinator.isTransitioning();
    const bool isResting = m_phase == OnboardingEntrancePhase::complete;
    m_content->setVisible(isResting);
    // Disabling the shell blocks its controls during a transition without losing their own
    // settings: when it is enabled again, a Continue button that was switched off below stays off.
    setEnabled(!isTransitioning);
    m_back->setVisible(!m_coordinator.isOnFirstStep());
    m_back->setEnabled(!m_isContinuing);
    m_skip->setVisible(offersSkip(m_coordinator.step()));
    m_spinner->setVisible(m_isContinuing);
    // With m_canContinue true and m_isContinuing true, the spinner shows and both Back and
    // Continue are off until the work ends.
    continueButton().setEnabled(m_canContinue && !m_isContinuing);
    // The transition is named here because the button's own flag above leaves it out; otherwise
    // the band would be asked to run on a disabled page.
    m_attention->setAttentionEnabled(m_canContinue && !m_isContinuing && !isTransitioning);
    m_attention->setPageReady(isResting);
}

void OnboardingShell::continuePressed()
{
    // A handler takes full charge: neither completion nor the next step follows from here, so it
    // has to move the coordinator itself.
    if (m_onContinue) {
        m_onContinue();
        return;
    }
    if (m_coordinator.step() == OnboardingStep::completion) {
        // A refused completion leaves the user on the last page and sends no signal.
        if (m_coordinator.complete())
            Q_EMIT completionConfirmed();
        return;
    }
    m_coordinator.advance();
}

void OnboardingShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
}

namespace {
// Used for both the title row's height and the painted band, so that the title stays on its
// background.
constexpr int kPreviewCardTitleHeight = 46;
} // namespace

// The card has a fixed light look: white ground and dark ink are set in its palette and inherited
// by the labels, whatever the application's theme. The title is taken as given and is not
// translated again later.
OnboardingPreviewCard::OnboardingPreviewCard(const QString &title, const QIcon &symbol, QWidget *content,
                                             Qt::Alignment contentAlignment, QWidget *parent)
    : OnboardingCard(parent)
{
    QPalette ink = palette();
    const QColor foreground = QColor::fromRgbF(0.09f, 0.13f, 0.11f);
    ink.setColor(QPalette::WindowText, foreground);
    ink.setColor(QPalette::Text, foreground);
    ink.setColor(QPalette::Window, Qt::white);
    setPalette(ink);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The title band is painted by the card itself, inside its rounded corners.
    auto *titleRow = new QWidget(this);
    titleRow->setFixedHeight(kPreviewCardTitleHeight);
    auto *row = new QHBoxLayout(titleRow);
    row->setContentsMargins(18, 0, 18, 0);
    auto *icon = new QLabel(titleRow);
    icon->setPixmap(symbol.pixmap(14, 14));
    auto *text = new QLabel(title, titleRow);
    QFont font = text->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    text->setFont(font);
    row->addWidget(icon);
    row->addWidget(text, 1);
    column->addWidget(titleRow);
    auto *body = new QWidget(this);
    // Together with the title row this asks for at least 236 in height; space beyond that goes to
    // the body through its stretch.
    body->setMinimumHeight(190);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(20, 20, 20, 20);
    // Without content the body stays as an empty area of the same minimum height.
    if (content)
        bodyLayout->addWidget(content, 1, contentAlignment);
    column->addWidget(body, 1);
}

void OnboardingPreviewCard::paintBody(QPainter &painter, const QRectF &body)
{
    // The band is measured from the body rectangle passed in, not from the widget's edges, which
    // also take in the shadow.
    painter.fillRect(QRectF(body.left(), body.top(), body.width(), kPreviewCardTitleHeight), QColor::fromRgbF(0.95f, 0.96f, 0.95f));
}

} // namespace talvenor
