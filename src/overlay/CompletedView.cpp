/*
 * Keeps the theme, font and message that setFields stores, and builds a check mark row from them
 * afresh for each paint. rowFrames() and paintEvent pass the same rectangle, row and font to the
 * capsule text code, so the reported positions follow what is painted; a change to one call
 * belongs in the other too.
 */
#include "overlay/CompletedView.h"

#include "core/LanguageManager.h"
#include "overlay/CapsuleAccessibility.h"
#include "overlay/CapsuleText.h"

#include <QPainter>

namespace talvenor {

CompletedView::CompletedView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("capsule-completed"));
    capsuleAccessibility::setRole(*this, QAccessible::StaticText);
}

void CompletedView::setFields(const ThemeDefinition &theme, const std::optional<ThemeFontAsset> &fontAsset,
                              const std::optional<QString> &message)
{
    m_theme = theme;
    m_fontAsset = fontAsset;
    m_message = message;
    // text() reads m_message, so the name is set after the fields are stored; earlier it would
    // carry the previous message.
    setAccessibleName(text());
    update();
}

QString CompletedView::text() const
{
    // Only an absent message gives the invitation; an empty one is used as it is.
    return m_message.value_or(localizedString("overlay.click_edit"));
}

capsuleText::SymbolRowFrames CompletedView::rowFrames() const
{
    return capsuleText::symbolRowFrames(QRectF(rect()), row(), capsuleText::font(m_theme, m_fontAsset));
}

capsuleText::SymbolRow CompletedView::row() const
{
    return {.symbol = QStringLiteral("checkmark"),
                                .symbolColor = capsuleText::color(m_theme.feedback.successIndicator, m_theme),
                                .symbolSide = capsuleSymbol::side(kSymbolPointSize),
                                .spacing = kSpacing,
                                .text = text(),
                                .textColor = capsuleText::color(m_theme.capsule.content, m_theme, 0.8),
            .minimumScale = 1.0};
}

void CompletedView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    capsuleText::drawSymbolRow(painter, QRectF(rect()), row(), capsuleText::font(m_theme, m_fontAsset));
}

} // namespace talvenor
