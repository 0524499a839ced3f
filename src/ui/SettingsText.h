#pragma once

#include <QString>

class QColor;

class QLabel;
class QWidget;

namespace talvenor::settingsText {

// An option title: the option-title font in the primary text colour, one paragraph.
QLabel *optionTitle(const QString &text, QWidget *parent = nullptr);
// A description: the description font in the secondary text colour, wrapped without limit.
QLabel *description(const QString &text, QWidget *parent = nullptr);
// Turns an existing label into a description.
void styleAsDescription(QLabel &label);
// Draws the label's text in `colour` (status texts: success, failure, warning).
void setForeground(QLabel &label, const QColor &colour);

} // namespace talvenor::settingsText
