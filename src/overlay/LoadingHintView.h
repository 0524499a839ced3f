#pragma once

#include "theme/ThemeDefinition.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace talvenor {

// A hint in the capsule (errors and notices): the finished text unchanged, on one line, 8 points
// in from both sides, in the capsule's content colour at 90 %. Main thread only.
class LoadingHintView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSideSpace = 8;

    explicit LoadingHintView(QWidget *parent = nullptr);

    void setFields(const QString &message, const ThemeDefinition &theme, const std::optional<ThemeFontAsset> &fontAsset);
    const QString &message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_message;
    ThemeDefinition m_theme;
    std::optional<ThemeFontAsset> m_fontAsset;
};

} // namespace talvenor
