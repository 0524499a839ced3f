/*
 * Lays out one practice step and redraws it from a single State value. The step passes title and
 * progress flags on to its heading, fades heading and content together through one opacity effect,
 * and keeps the feedback line and retry button outside that faded body. The first state is applied
 * at once; later changes of dimming are animated unless motion is reduced. The heading also
 * listens for language changes, because it looks up its spoken state words itself.
 */
#include "onboarding/pages/OnboardingPracticeStep.h"

#include "core/LanguageManager.h"
#include "ui/AppPalette.h"
#include "ui/SymbolImage.h"
#include "ui/TextActionButton.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace talvenor {

namespace {

constexpr auto kPracticeErrorSymbol = "exclamationmark.triangle.fill";
constexpr auto kPracticeHintSymbol = "info.circle";
constexpr int kFeedbackSymbolSize = 14;

QColor practiceFeedbackOrange()
{
    return QColor(0xFF, 0x95, 0x00);
}

// A little smaller than the body text, as the feedback under a step reads.
QFont practiceCalloutFont(QFont font)
{
    // Relative to the given font, so a 13 point label becomes about 12.1 points.
    font.setPointSizeF(font.pointSizeF() * 0.93);
    return font;
}

QColor practiceStepSecondaryText(const QWidget &widget)
{
    return widget.palette().color(QPalette::PlaceholderText);
}

} // namespace

OnboardingPracticeStepHeading::OnboardingPracticeStepHeading(const LanguageManager &language, QWidget *parent)
    : QWidget(parent)
    , m_language(language)
    , m_symbol(new QLabel)
    , m_title(new QLabel)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_symbol->setFixedSize(kSymbolSize, kSymbolSize);
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    m_title->setWordWrap(true);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.45);
    m_title->setFont(titleFont);
    row->addWidget(m_title, 1, Qt::AlignTop);
    // Only the state words are looked up again here. The title arrives already translated, so the
    // owner must call setState() with a new one after a language change.
    connect(&language, &LanguageManager::languageChanged, this, &OnboardingPracticeStepHeading::refresh);
    // Draws the empty circle straight away, before a title has been set.
    refresh();
}

void OnboardingPracticeStepHeading::setState(const QString &title, bool isCompleted, bool isCurrent)
{
    m_titleText = title;
    m_isCompleted = isCompleted;
    m_isCurrent = isCurrent;
    refresh();
}

// The lookup is passed in, so this static function needs no LanguageManager; refresh() supplies
// the real one.
QString OnboardingPracticeStepHeading::spokenState(bool isCompleted, bool isCurrent,
                                                   const std::function<QString(const QString &)> &localized)
{
    QStringList words;
    if (isCompleted)
        words.append(localized(QStringLiteral("onboarding.practice.completed")));
    if (isCurrent)
        words.append(localized(QStringLiteral("onboarding.translation.current")));
    return words.join(QStringLiteral(", "));
}

void OnboardingPracticeStepHeading::refresh()
{
    const QColor symbolColour = m_isCompleted ? appPalette::brandSelection() : practiceStepSecondaryText(*this);
    m_symbol->setPixmap(symbolImage::pixmap(m_isCompleted ? QStringLiteral("checkmark.circle.fill")
                                                          : QStringLiteral("circle"),
                                            symbolColour, kSymbolSize, devicePixelRatioF()));
    m_title->setText(m_titleText);
    QFont titleFont = m_title->font();
    // Set on every refresh, so a step that becomes open again loses its strike-out.
    titleFont.setStrikeOut(m_isCompleted);
    m_title->setFont(titleFont);
    QPalette titlePalette = m_title->palette();
    // The normal colour is read from this widget, not from the label: the label's own palette may
    // still hold the grey of an earlier completed state.
    titlePalette.setColor(QPalette::WindowText,
                          m_isCompleted ? practiceStepSecondaryText(*this) : palette().color(QPalette::WindowText));
    m_title->setPalette(titlePalette);
    // One element for screen readers: the title as its name, the state words as its description.
    setAccessibleName(m_titleText);
    setAccessibleDescription(spokenState(m_isCompleted, m_isCurrent,
                                         [this](const QString &key) { return m_language.localized(key); }));
}

OnboardingPracticeStep::OnboardingPracticeStep(const LanguageManager &language, bool reduceMotion, QWidget *content,
                                               std::function<void()> onRetry, QWidget *parent)
    : QWidget(parent)
    , m_reduceMotion(reduceMotion)
    , m_onRetry(std::move(onRetry))
    , m_body(new QWidget)
    , m_bodyOpacity(new QGraphicsOpacityEffect(m_body))
    , m_dimming(new QVariantAnimation(this))
    , m_heading(new OnboardingPracticeStepHeading(language))
    , m_content(content)
    , m_feedbackLine(new QWidget)
    , m_feedbackSymbol(new QLabel)
    , m_feedbackLabel(new QLabel)
    , m_retry(new TextActionButton)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(12);
    bodyColumn->addWidget(m_heading);
    // The content is optional; a step without it shows its heading alone. Adding it to the layout
    // makes it a child of the body, which then owns it.
    if (m_content)
        bodyColumn->addWidget(m_content);
    m_bodyOpacity->setOpacity(1.0);
    // The effect covers the body and all its children, so whatever must stay at full strength has
    // to be added to the outer column instead.
    m_body->setGraphicsEffect(m_bodyOpacity);
    column->addWidget(m_body);

    auto *feedbackRow = new QHBoxLayout(m_feedbackLine);
    feedbackRow->setContentsMargins(0, 0, 0, 0);
    feedbackRow->setSpacing(6);
    m_feedbackSymbol->setFixedSize(kFeedbackSymbolSize, kFeedbackSymbolSize);
    feedbackRow->addWidget(m_feedbackSymbol, 0, Qt::AlignTop);
    m_feedbackLabel->setWordWrap(true);
    m_feedbackLabel->setFont(practiceCalloutFont(m_feedbackLabel->font()));
    feedbackRow->addWidget(m_feedbackLabel, 1);
    // Hidden until a state brings feedback; setState() decides from then on.
    m_feedbackLine->hide();
    column->addWidget(m_feedbackLine);

    m_retry->hide();
    // Left unconnected without a callback, since calling an empty std::function throws.
    if (m_onRetry)
        connect(m_retry, &QPushButton::clicked, this, [this] { m_onRetry(); });
    column->addWidget(m_retry, 0, Qt::AlignLeft);

    // Only the opacity moves; the layout of the step never animates.
    m_dimming->setDuration(kDimmingMs);
    m_dimming->setEasingCurve(QEasingCurve::InOutQuad);
    // The animation only produces numbers; this connection is what turns them into opacity.
    connect(m_dimming, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_bodyOpacity->setOpacity(value.toReal()); });
}

// The opacity at this moment. During a fade it lies between kDimmedOpacity and 1.0, so it can lag
// behind state().isDimmed.
qreal OnboardingPracticeStep::bodyOpacity() const
{
    return m_bodyOpacity->opacity();
}

QString OnboardingPracticeStep::feedbackSymbolName() const
{
    return QString::fromLatin1(m_state.isError ? kPracticeErrorSymbol : kPracticeHintSymbol);
}

QColor OnboardingPracticeStep::feedbackColour() const
{
    return m_state.isError ? practiceFeedbackOrange() : practiceStepSecondaryText(*this);
}

void OnboardingPracticeStep::setState(State state)
{
    // Pages may send the same state repeatedly; returning here spares the redraw and leaves a
    // running fade alone. The flag is needed because a first state equal to the default State must
    // still be applied.
    if (m_hasState && state == m_state)
        return;
    const bool isFirst = !m_hasState;
    // Compared before m_state is overwritten below, as the old value is lost after that.
    const bool dimmingChanged = isFirst || state.isDimmed != m_state.isDimmed;
    // From here on m_state must be read, since the argument has been moved from. The assignment
    // also has to precede the feedback block, whose colour and symbol helpers look at
    // m_state.isError.
    m_state = std::move(state);
    m_hasState = true;

    m_heading->setState(m_state.title, m_state.isCompleted, m_state.isCurrent);
    if (dimmingChanged) {
        if (isFirst) {
            // A step that starts out dimmed appears that way, without a fade on opening the page.
            m_bodyOpacity->setOpacity(m_state.isDimmed ? kDimmedOpacity : 1.0);
        } else {
            applyDimming(m_state.isDimmed);
        }
    }

    // An empty text is still feedback: the symbol shows beside an empty label.
    m_feedbackLine->setVisible(m_state.feedback.has_value());
    if (m_state.feedback) {
        const QColor colour = feedbackColour();
        m_feedbackSymbol->setPixmap(symbolImage::pixmap(feedbackSymbolName(), colour, kFeedbackSymbolSize,
                                                        devicePixelRatioF()));
        m_feedbackLabel->setText(*m_state.feedback);
        QPalette feedbackPalette = m_feedbackLabel->palette();
        feedbackPalette.setColor(QPalette::WindowText, colour);
        m_feedbackLabel->setPalette(feedbackPalette);
    }

    // A title alone is not enough: a button without a callback would do nothing when clicked.
    const bool showsRetry = m_state.retryTitle.has_value() && static_cast<bool>(m_onRetry);
    m_retry->setVisible(showsRetry);
    if (showsRetry)
        m_retry->setText(*m_state.retryTitle);
}

void OnboardingPracticeStep::applyDimming(bool isDimmed)
{
    const qreal target = isDimmed ? kDimmedOpacity : 1.0;
    // Stopped before anything else, so a running fade cannot overwrite the opacity set below.
    m_dimming->stop();
    if (m_reduceMotion) {
        m_bodyOpacity->setOpacity(target);
        return;
    }
    // Starts from the opacity on screen, so reversing midway does not jump: a fade from 1.0 to 0.6
    // interrupted at 0.8 runs back from 0.8 to 1.0.
    m_dimming->setStartValue(m_bodyOpacity->opacity());
    m_dimming->setEndValue(target);
    m_dimming->start();
}

} // namespace talvenor
