#pragma once

#include "overlay/CapsuleText.h"
#include "theme/ThemeDefinition.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace talvenor {

// The failed capsule, and in its shape the capsule of results waiting to be opened. Two rows lie
// on top of each other: the resting row (a warning and "failed", or the count of waiting results
// without any warning, since they are texts that worked) and the hover row (the offer to retry,
// or what a click on the waiting results does); the pointer cross-fades between them in 0.12 s
// (at once with reduced motion). The
// failure's detail is only in the tooltip and what assistive technology reads. The hover lives in
// the capsule root: the view reports it through `onHoverChanged` and sets the pointer shape, only
// while interactions are enabled. Main thread only.
class TranscriptionFailedView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSideSpace = 8;
    static constexpr double kSpacing = 5;
    static constexpr double kSymbolPointSize = 11;

    struct Fields {
        std::optional<QString> message;
        bool isHovering = false;
        bool interactionsEnabled = true;
        bool reduceMotion = false;
        ThemeDefinition theme;
        std::optional<ThemeFontAsset> fontAsset;
        // Present: the waiting-results purpose with this many results.
        std::optional<int> pendingCount;
    };

    struct Row {
        QString symbol;
        QColor symbolColor;
        QString text;
    };

    explicit TranscriptionFailedView(QWidget *parent = nullptr);

    void setFields(Fields fields);
    Row restingRow() const;
    Row hoverRow() const;
    // Where a row's symbol and text are drawn (both rows share the place).
    capsuleText::SymbolRowFrames rowFrames(const Row &row) const;
    // How far the hover row has faded in, 0 to 1.
    double hoverBlend() const { return m_hoverBlend; }

    std::function<void(bool)> onHoverChanged;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void handleHover(bool hovering);
    void paintRow(QPainter &painter, const Row &row);
    capsuleText::SymbolRow symbolRow(const Row &row) const;
    QString pendingText() const;

    Fields m_fields;
    double m_hoverBlend = 0;
    QVariantAnimation *m_hoverFade = nullptr;
};

} // namespace talvenor
