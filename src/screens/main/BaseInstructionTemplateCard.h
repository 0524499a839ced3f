#pragma once

#include <QAbstractButton>

namespace talvenor {

// One choice of base instruction: its title and a three-line description on a rounded card,
// with a filled check when chosen. The whole card takes clicks and lights up under the pointer.
class BaseInstructionTemplateCard : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 112;

    BaseInstructionTemplateCard(const QString &title, const QString &description, bool isSelected,
                                QWidget *parent = nullptr);

    QString title() const { return text(); }
    QString description() const { return m_description; }
    bool isSelected() const { return m_isSelected; }
    bool isHovering() const { return m_isHovering; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QFont titleFont() const;
    QFont descriptionFont() const;

    QString m_description;
    bool m_isSelected;
    bool m_isHovering = false;
};

} // namespace talvenor
