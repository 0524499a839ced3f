#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace talvenor {

// One option: its title and optional description on the leading side, taking the width left,
// and the control in a column of exactly `controlWidth` at the trailing side, the control
// pinned to the column's trailing edge. At least 34 high, content centred vertically.
class SettingsPanelRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 34;

    SettingsPanelRow(const QString &title, const QString &description, int controlWidth, QWidget *control,
                     QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    // Null while the row has no description.
    QLabel *descriptionLabel() const { return m_description; }
    // An empty description removes the line.
    void setDescription(const QString &description);
    QWidget *controlColumn() const { return m_column; }

private:
    QVBoxLayout *m_label = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    QWidget *m_column = nullptr;
};

// A plain horizontal line between rows.
class SettingsPanelDivider : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPanelDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace talvenor
