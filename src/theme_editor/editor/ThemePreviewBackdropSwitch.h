#pragma once

#include <QWidget>

class QAbstractButton;
class QAction;
class QButtonGroup;

namespace talvenor {

class ThemeEditorView;
enum class ThemePreviewCanvasBackground;

// The backdrop switch of the editor's toolbar: a light and a dark segment, 132 wide, bound both
// ways to the view's canvas background. Main thread only.
class ThemePreviewBackdropSwitch final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 132;

    explicit ThemePreviewBackdropSwitch(ThemeEditorView &view, QWidget *parent = nullptr);

    QAbstractButton &segment(ThemePreviewCanvasBackground background) const;

private:
    void showBackground();
    void showTexts();

    ThemeEditorView &m_view;
    QButtonGroup *m_segments = nullptr;
};

namespace themePreviewToolbar {

// The preview button's title and symbol: stop while the sample plays, play otherwise. The symbol
// is drawn in the application palette's button text colour.
void showPreviewState(QAction &action, bool isPreviewing);

} // namespace themePreviewToolbar

} // namespace talvenor
