#include "screens/main/MainWindowView.h"

#include <QVBoxLayout>

#include <algorithm>

namespace talvenor {

MainWindowView::MainWindowView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("main-window"));
    setWindowTitle(QStringLiteral("Talvenor"));
    new QVBoxLayout(this);
    applyLayoutRule(this);
}

void MainWindowView::applyLayoutRule(QWidget *window)
{
    const int height = std::max(window->height(), kMinimumContentHeight);
    window->setMinimumSize(kContentWidth, kMinimumContentHeight);
    window->setMaximumSize(kContentWidth, std::max(window->maximumHeight(), kMinimumContentHeight));
    // No maximise button and no full screen: the layout is made for one width.
    window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    if (window->width() != kContentWidth || window->height() < kMinimumContentHeight)
        window->resize(kContentWidth, height);
}

} // namespace talvenor
