#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

namespace talvenor {

// The dashboard's symbols, drawn by name ("speedometer", "calendar", ...) rather than loaded,
// so that they need no icon theme. An unknown name draws a small circle.
void paintDashboardSymbol(QPainter &painter, const QString &name, const QRectF &box, const QColor &colour);

// A symbol in a square of `size` points.
class DashboardSymbolView : public QWidget {
    Q_OBJECT
public:
    DashboardSymbolView(QString name, int size, QColor colour, QWidget *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    void setColour(const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QColor m_colour;
};

} // namespace talvenor
