#pragma once

#include "theme_editor/controls/ThemeEditorBinding.h"

#include <QFont>
#include <QList>
#include <QWidget>

class QLabel;

namespace talvenor {

class ThemeEditorSwitch;

// The three blocks every inspector is built of, so all of them share one rhythm: a section (a
// headline with an information symbol carrying the help, then its content), a group (a small
// bold subheading over a column of rows) and a row (a 106 pt label column, wrapping, then the
// controls, which therefore start at one x in every row). Titles, help and labels arrive
// localised.
namespace themeInspector {

inline constexpr int kLabelWidth = 106;
inline constexpr int kRowMinimumHeight = 28;

// The information symbol of a section header: its tooltip and accessible description are the help.
class InfoSymbol final : public QWidget {
    Q_OBJECT
public:
    InfoSymbol(const QString &help, QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(12, 12); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// `font` at the 11 pt of the inspector's captions (status, errors, secondary details).
QFont captionFont(QFont font);

// Header and content, 8 pt apart, 16 pt padding, a divider inset 16 pt along the bottom.
QWidget *section(const QString &title, const QString &help, QWidget *content);
// A bold caption over the content's column, 8 pt apart, 2 pt vertical padding.
QWidget *group(const QString &title, const QList<QWidget *> &rows);
// The label column, 10 pt, then the controls 8 pt apart at the leading edge; at least 28 pt high.
QWidget *row(const QString &label, const QList<QWidget *> &controls);
// The border switch of the border rows: its accessible name is the localised
// "theme.editor.border_enabled", whatever row it stands in.
ThemeEditorSwitch *borderEnabledSwitch(ThemeEditorBinding<bool> isEnabled, QWidget *parent = nullptr);

} // namespace themeInspector

} // namespace talvenor
