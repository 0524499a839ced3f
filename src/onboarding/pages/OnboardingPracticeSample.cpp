/*
 * Builds a card from an instruction widget, a divider and a sample sentence, and paints its own
 * rounded background. setSample() hands the plain text to underlineRuns() and writes the resulting
 * pieces to a rich-text label. The split comes before the escaping, so the search compares the
 * texts just as the caller passed them.
 */
#include "onboarding/pages/OnboardingPracticeSample.h"

#include "ui/AppPalette.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace talvenor {

namespace {

constexpr int kSampleCardRadius = 12;

} // namespace

std::optional<OnboardingPracticeSample::Runs> OnboardingPracticeSample::underlineRuns(const QString &sample,
                                                                                      const std::optional<QString> &underline)
{
    if (!underline || underline->isEmpty())
        return std::nullopt;
    // With the sample "say hello" and the phrase "hello", start is 4 and the runs are "say ",
    // "hello" and an empty tail.
    const qsizetype start = sample.indexOf(*underline, 0, Qt::CaseSensitive);
    if (start < 0)
        return std::nullopt;
    return Runs{sample.left(start), sample.mid(start, underline->size()), sample.mid(start + underline->size())};
}

OnboardingPracticeSample::OnboardingPracticeSample(QWidget *instruction, QWidget *parent)
    : QWidget(parent)
    , m_sample(new QLabel)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    // Without an instruction the card simply begins with the divider.
    if (instruction)
        column->addWidget(instruction);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dividerPalette = divider->palette();
    // A plain horizontal line is drawn in the WindowText colour, so that role carries the
    // separator colour.
    dividerPalette.setColor(QPalette::WindowText, appPalette::separator(*this));
    divider->setPalette(dividerPalette);
    column->addWidget(divider);
    m_sample->setWordWrap(true);
    // The label parses whatever it is given as markup, so both branches of setSample() must escape
    // the sentence.
    m_sample->setTextFormat(Qt::RichText);
    QFont sampleFont = m_sample->font();
    sampleFont.setBold(true);
    sampleFont.setItalic(true);
    sampleFont.setPointSizeF(sampleFont.pointSizeF() * 1.6);
    m_sample->setFont(sampleFont);
    QPalette samplePalette = m_sample->palette();
    // The accent's text variant: the selection colour is a fill and reads too dark on a dark card.
    samplePalette.setColor(QPalette::WindowText, appPalette::brandAccent());
    m_sample->setPalette(samplePalette);
    column->addWidget(m_sample);
}

void OnboardingPracticeSample::setSample(const QString &sample, const std::optional<QString> &underline)
{
    if (const auto runs = underlineRuns(sample, underline)) {
        m_sample->setText(runs->before.toHtmlEscaped() + QStringLiteral("<u>") + runs->underlined.toHtmlEscaped()
                          + QStringLiteral("</u>") + runs->after.toHtmlEscaped());
    } else {
        m_sample->setText(sample.toHtmlEscaped());
    }
    // Screen readers get the plain sentence, without tags or escapes.
    m_sample->setAccessibleName(sample);
}

void OnboardingPracticeSample::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The corners outside the curve stay unpainted and let the parent's background show through.
    card.addRoundedRect(QRectF(rect()), kSampleCardRadius, kSampleCardRadius);
    painter.fillPath(card, appPalette::accentFill());
}

} // namespace talvenor
