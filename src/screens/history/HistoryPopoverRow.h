#pragma once

#include "history/Recording.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace talvenor {

// One recording in the history popover: its display text (two lines at most) over its
// subtitle, with a copy and an edit button on the right.
class HistoryPopoverRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTextPixelSize = 12;
    static constexpr int kSubtitlePixelSize = 10;
    static constexpr int kButtonSize = 26;
    static constexpr int kMaxTextLines = 2;

    HistoryPopoverRow(const Recording &recording, std::function<void()> onCopy, std::function<void()> onEdit,
                      QWidget *parent = nullptr);

    const Recording &recording() const { return m_recording; }
    // The text as laid out: at most two lines, the second elided when the text is longer.
    QString shownText() const;
    QString subtitle() const;
    QPushButton *copyButton() const { return m_copyButton; }
    QPushButton *editButton() const { return m_editButton; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOutText();

    Recording m_recording;
    QString m_displayText;
    QLabel *m_textLabel = nullptr;
    QLabel *m_subtitleLabel = nullptr;
    QPushButton *m_copyButton = nullptr;
    QPushButton *m_editButton = nullptr;
};

} // namespace talvenor
