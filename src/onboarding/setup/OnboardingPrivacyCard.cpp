/*
 * Builds the privacy card once, in its constructor, as a column of rows that each pair a small
 * painted glyph with a bold title and a smaller detail text. One constant table drives it: each
 * entry picks a glyph and the middle part of the localisation keys for its two texts. The texts
 * are looked up while the rows are built and then held by plain labels.
 */
#include "onboarding/setup/OnboardingPrivacyCard.h"

#include "core/LanguageManager.h"
#include "ui/AppPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace talvenor {

namespace {

enum class PrivacySymbol { Lock, NoSign, Drive };

// The key is only the middle of a lookup name: "no_training" becomes
// "onboarding.permissions.no_training_title" and "onboarding.permissions.no_training_detail", so
// both strings must exist for every entry.
struct PrivacyPromise {
    PrivacySymbol symbol;
    const char *key;
};

// The order here is the order of the rows from top to bottom.
constexpr PrivacyPromise kPrivacyPromises[] = {
    {PrivacySymbol::Lock, "no_retention"},
    {PrivacySymbol::NoSign, "no_training"},
    {PrivacySymbol::Drive, "on_device_history"},
};

// The desktop's icon themes have no reliable equivalents, so the three glyphs are drawn.
class PrivacySymbolView final : public QWidget {
public:
    explicit PrivacySymbolView(PrivacySymbol symbol)
        : m_symbol(symbol)
    {
        // The glyph coordinates in paintEvent are absolute and drawn for this 20 by 20 square;
        // another size would need them scaled.
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(appPalette::brandSelection(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        switch (m_symbol) {
        case PrivacySymbol::Lock:
            painter.drawRoundedRect(QRectF(4, 9, 12, 9), 2, 2);
            // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the
            // ellipse. Its centre lies at y = 3 + 10 / 2 = 8, and the two short lines carry its
            // ends from there down to the body at y = 9.
            painter.drawArc(QRectF(6, 3, 8, 10), 0, 180 * 16);
            painter.drawLine(QPointF(6, 8), QPointF(6, 9));
            painter.drawLine(QPointF(14, 8), QPointF(14, 9));
            break;
        case PrivacySymbol::NoSign:
            painter.drawEllipse(QRectF(3, 3, 14, 14));
            // The circle has centre (10, 10) and radius 7, so its diagonal meets it near 5.05 and
            // 14.95; the bar stops just inside that.
            painter.drawLine(QPointF(5.2, 5.2), QPointF(14.8, 14.8));
            break;
        case PrivacySymbol::Drive:
            painter.drawRoundedRect(QRectF(2, 6, 16, 9), 2, 2);
            painter.drawLine(QPointF(5, 12), QPointF(10, 12));
            // A point takes the shape of the pen, here a round dot two units wide.
            painter.drawPoint(QPointF(14.5, 12));
            break;
        }
    }

private:
    PrivacySymbol m_symbol;
};

QLabel *privacyText(const QString &text, int pixelSize, bool bold, QColor colour)
{
    // Created without a parent; the layout that takes the label gives it one.
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

OnboardingPrivacyCard::OnboardingPrivacyCard(QWidget *parent)
    : OnboardingCard(parent)
{
    setObjectName(QStringLiteral("onboarding-privacy-card"));
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(28, 28, 28, 28);
    rows->setSpacing(24);
    for (const PrivacyPromise &promise : kPrivacyPromises) {
        const QString prefix = QStringLiteral("onboarding.permissions.") + QLatin1String(promise.key);
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        // Top alignment keeps the glyph beside the title when the detail wraps over several lines.
        line->addWidget(new PrivacySymbolView(promise.symbol), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(8);
        const QString title = localizedString(prefix + QStringLiteral("_title"));
        const QString detail = localizedString(prefix + QStringLiteral("_detail"));
        texts->addWidget(privacyText(title, 16, true, appPalette::brandSelection()));
        // Always the light scheme's secondary text: the card stays white in the dark scheme.
        texts->addWidget(privacyText(detail, 14, false, QColor(0x6E, 0x6E, 0x73)));
        line->addLayout(texts, 1);
        // Gives the row one accessible name holding both texts, title first.
        row->setAccessibleName(title + QLatin1Char('\n') + detail);
        rows->addWidget(row);
    }
}

} // namespace talvenor
