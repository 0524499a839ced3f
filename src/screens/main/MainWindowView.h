#pragma once

#include <QWidget>

namespace talvenor {

// The main window: object name "main-window", title "Talvenor", 900 points wide and at least
// 600 high. Its tabs arrive with the main-window screens.
class MainWindowView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 900;
    static constexpr int kMinimumContentHeight = 600;

    explicit MainWindowView(QWidget *parent = nullptr);

    // Fixed width, at least the minimum height, no maximise.
    static void applyLayoutRule(QWidget *window);
};

} // namespace talvenor
