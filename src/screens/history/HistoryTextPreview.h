#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace talvenor {

// A recording's text in at most two lines, with "expand" under it when the text needs more at
// the current width; expanded, it shows the whole text and offers "collapse". A new text starts
// collapsed. An empty text shows "history.no_text" in the secondary colour.
class HistoryTextPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPreviewLines = 2;

    explicit HistoryTextPreview(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    bool isExpanded() const { return m_isExpanded; }
    // Whether the text needs more than two lines at the current width.
    bool overflows() const { return m_overflows; }
    bool showsToggle() const;
    void setExpanded(bool expanded);

    QLabel *label() const { return m_label; }
    QPushButton *toggle() const { return m_toggle; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void layoutChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Heights {
        int full = 0;    // every line
        int preview = 0; // the first two lines
    };
    Heights measureHeights(int width) const;
    void measure(int width);
    void apply();

    QString m_text;
    bool m_isExpanded = false;
    bool m_overflows = false;
    int m_measuredWidth = -1;
    QLabel *m_label = nullptr;
    QPushButton *m_toggle = nullptr;
};

} // namespace talvenor
