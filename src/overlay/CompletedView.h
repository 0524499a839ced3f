#pragma once

#include "overlay/CapsuleText.h"

#include "theme/ThemeDefinition.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace talvenor {

// The delivered capsule: a check mark in the theme's success colour and the message, or the
// invitation to click the capsule to edit the result. Main thread only.
class CompletedView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSpacing = 6;
    static constexpr double kSymbolPointSize = 12;

    explicit CompletedView(QWidget *parent = nullptr);

    void setFields(const ThemeDefinition &theme, const std::optional<ThemeFontAsset> &fontAsset,
                   const std::optional<QString> &message);
    QString text() const;
    // Where the check mark and the text are drawn.
    capsuleText::SymbolRowFrames rowFrames() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    capsuleText::SymbolRow row() const;

    ThemeDefinition m_theme;
    std::optional<ThemeFontAsset> m_fontAsset;
    std::optional<QString> m_message;
};

} // namespace talvenor
