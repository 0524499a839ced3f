#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace talvenor {

// The frame of every settings-like page: a large bold title, an optional subtitle, an optional
// control at the trailing end of the title line, then the page body; padded by 24 on every edge
// and pinned to the top-leading corner. A scrolling page grows with its body and scrolls when
// it is taller than the window.
class SettingsPageScaffold : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 24;
    static constexpr int kSpacing = 20;

    enum class Scrolling { none, vertical };

    SettingsPageScaffold(const QString &title, const QString &subtitle, Scrolling scrolling,
                         QWidget *headerTrailing = nullptr, QWidget *parent = nullptr);

    // Where the page puts its body, top to bottom.
    QVBoxLayout *contentLayout() const { return m_content; }
    void addContent(QWidget *widget);
    // A body that fills the page's height below the header (a list that scrolls by itself).
    void addFillingContent(QWidget *widget);

    void setTitle(const QString &title);
    // An empty subtitle removes the line (and its gap) altogether.
    void setSubtitle(const QString &subtitle);

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QVBoxLayout *m_content = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_pageLayout = nullptr;
};

} // namespace talvenor
