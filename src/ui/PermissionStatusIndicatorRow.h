#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace talvenor {

class PermissionStatusIndicator;

// The state of one system permission or setting: a status mark, a title over a description,
// and a button that asks for the permission or opens the setting. The row keeps no state of its
// own: the caller passes the current one (again) with setContent.
class PermissionStatusIndicatorRow : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString title;       // already localised
        QString description; // already localised
        bool isGranted = false;
        QString actionTitle;     // button text while not granted
        QString authorizedTitle; // button text while granted
        bool alwaysShowAction = false; // keep the button, disabled, when granted
        int buttonWidth = 120;         // pixels; the button's exact width
        bool usesAccentCTA = false;    // prominent accent button instead of a bordered one
        bool showsStatusDot = false;   // a coloured dot instead of a status symbol
        std::function<void()> action;  // run when the button is pressed
    };

    explicit PermissionStatusIndicatorRow(Content content, QWidget *parent = nullptr);

    void setContent(Content content);
    const Content &content() const { return m_content; }

    // Hidden while the row shows no button.
    QPushButton *actionButton() const { return m_button; }
    PermissionStatusIndicator *indicator() const { return m_indicator; }

private:
    void apply();

    Content m_content;
    PermissionStatusIndicator *m_indicator = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    QPushButton *m_button = nullptr;
};

} // namespace talvenor
