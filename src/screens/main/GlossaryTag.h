#pragma once

#include <QUuid>
#include <QWidget>

class QLabel;
class QToolButton;

namespace talvenor {

// One glossary term as a removable tag: the term verbatim in a small font and a delete cross,
// on a rounded chip that takes the accent while the pointer is over it.
class GlossaryTag : public QWidget {
    Q_OBJECT
public:
    GlossaryTag(const QUuid &itemId, const QString &term, QWidget *parent = nullptr);

    QUuid itemId() const { return m_itemId; }
    QString term() const;
    QToolButton *deleteButton() const { return m_delete; }
    bool isHovering() const { return m_isHovering; }

Q_SIGNALS:
    void deleteRequested(const QUuid &itemId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QUuid m_itemId;
    QLabel *m_term = nullptr;
    QToolButton *m_delete = nullptr;
    bool m_isHovering = false;
};

} // namespace talvenor
