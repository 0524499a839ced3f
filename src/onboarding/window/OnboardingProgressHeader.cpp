#include "onboarding/window/OnboardingProgressHeader.h"

#include "core/LanguageManager.h"
#include "onboarding/window/OnboardingAnimatedProgressBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace talvenor {

OnboardingProgressHeader::OnboardingProgressHeader(Clock &clock, bool reduceMotion, QWidget *parent)
    : QWidget(parent)
    , m_counter(new QLabel(this))
    , m_bar(new OnboardingAnimatedProgressBar(clock, reduceMotion, this))
{
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *titleRow = new QWidget(this);
    titleRow->setFixedHeight(44);
    auto *row = new QHBoxLayout(titleRow);
    row->setContentsMargins(32, 0, 32, 0);
    auto *name = new QLabel(QStringLiteral("Talvenor"), titleRow);
    QFont nameFont = name->font();
    nameFont.setPixelSize(14);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    row->addWidget(name);
    row->addStretch(1);
    QFont captionFont = m_counter->font();
    captionFont.setPixelSize(11);
    m_counter->setFont(captionFont);
    m_counter->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_counter);
    column->addWidget(titleRow);
    column->addWidget(m_bar);
    column->addStretch(1);
    retranslate();
}

double OnboardingProgressHeader::progress(int position, int count)
{
    return count >= 2 ? double(position) / double(count) : double(position);
}

double OnboardingProgressHeader::sweepDuration(int position, int count)
{
    if (count < 2)
        return 0.9;
    const double x = double(position - 1) / double(count - 1);
    return x <= 0 ? 1.3 : 1.3 - 0.4 * std::min(x, 1.0);
}

void OnboardingProgressHeader::setPosition(int position, int count)
{
    m_position = position;
    m_count = count;
    m_bar->setSweepDuration(sweepDuration(position, count));
    m_bar->setProgress(progress(position, count));
    retranslate();
}

void OnboardingProgressHeader::setActive(bool isActive)
{
    m_bar->setActive(isActive);
}

void OnboardingProgressHeader::setComplete(bool isComplete)
{
    m_bar->setComplete(isComplete);
}

void OnboardingProgressHeader::markWindowClosed()
{
    m_bar->markWindowClosed();
}

QString OnboardingProgressHeader::counterText() const
{
    return formatCounter(localizedString("onboarding.progress_fmt"), m_position, m_count);
}

QString OnboardingProgressHeader::formatCounter(const QString &format, int position, int count)
{
    // A missing table reads as the bare key, which has no place for the numbers.
    if (!format.contains(QLatin1String("%1")))
        return format;
    return format.arg(position).arg(count);
}

void OnboardingProgressHeader::retranslate()
{
    m_counter->setText(counterText());
}

} // namespace talvenor
