#pragma once

#include <QMargins>
#include <QWidget>

class QVBoxLayout;

namespace talvenor {

// A rounded card (radius 12) that groups options: filled with the text background colour and
// outlined by a 1-pixel separator line, its rows stacked 12 apart inside `contentInsets`.
class SettingsPanelCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCornerRadius = 12;
    static constexpr int kSpacing = 12;

    explicit SettingsPanelCard(QMargins contentInsets = QMargins(16, 16, 16, 16), QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const { return m_layout; }
    void addWidget(QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout = nullptr;
};

} // namespace talvenor
