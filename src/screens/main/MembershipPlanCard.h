#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace talvenor {

// The colours of a plan card, opaque, from the palette of the desktop's look: the card takes
// the palette's card colour and its text the palette's text colour, so the text stays readable
// on light and dark desktops alike.
struct MembershipCardColours {
    QColor fill;
    QColor primary;
    QColor secondary; // the text colour faded toward the fill, still 4.5:1 on it
    QColor accent;    // the items heading and a hovered card's border
    QColor separator; // the border of a card that is not highlighted

    static MembershipCardColours of(const QPalette &palette);
};

enum class MembershipPlanActionStyle { currentDisabled, accentEnabled, downgradeMutedEnabled };

// A card button's colours: a disabled button is drawn as currentDisabled whatever its style.
struct MembershipActionColours {
    QColor foreground;
    QColor background;
    QColor border;

    friend bool operator==(const MembershipActionColours &, const MembershipActionColours &) = default;

    static MembershipActionColours of(MembershipPlanActionStyle style, bool isDisabled, const QPalette &palette);
};

// The large number of a card. A new numeric value rolls the digits from the old one over 0.6 s;
// with reduced motion, or without a numeric value, the text changes at once.
class MembershipPriceText : public QLabel {
    Q_OBJECT
public:
    static constexpr int kRollMilliseconds = 600;

    explicit MembershipPriceText(bool reduceMotion, QWidget *parent = nullptr);

    void setValue(const QString &text, std::optional<double> numericValue);
    bool isRolling() const;
    // What the text settles on.
    QString targetText() const { return m_targetText; }

private:
    bool m_reduceMotion;
    QString m_targetText;
    std::optional<double> m_numericValue;
    QVariantAnimation *m_roll = nullptr;
};

// One line of a card's list: a small symbol ("checkmark", "exclamationmark.triangle.fill",
// "pause.circle.fill") and the text, which wraps.
class MembershipPlanItemRow : public QWidget {
    Q_OBJECT
public:
    MembershipPlanItemRow(const QString &text, const QString &symbolName, QWidget *parent = nullptr);

    QString text() const;
    QString symbolName() const { return m_symbolName; }

private:
    QString m_symbolName;
    QLabel *m_text = nullptr;
};

// A card's button: 36 high, at least 120 wide for the accent style and 90 otherwise, rounded
// by 12, coloured by its style. Under the pointer it lightens, unless it is disabled or does not
// highlight on hover.
class MembershipCardActionButton : public QAbstractButton {
    Q_OBJECT
public:
    MembershipCardActionButton(const QString &title, MembershipPlanActionStyle style, bool highlightsOnHover,
                               QWidget *parent = nullptr);

    MembershipPlanActionStyle style() const { return m_style; }
    bool isHovered() const { return m_isHovered; }
    MembershipActionColours colours() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setHovered(bool pointerInside);

    MembershipPlanActionStyle m_style;
    bool m_highlightsOnHover;
    bool m_isHovered = false;
    bool m_pointerInside = false;
};

// One rounded card: a large title, a price row (the price and a caption), the actions, an
// optional accent heading and the item rows. A highlighted card gains a 4-point accent border
// while the pointer is over it; any other card keeps a 1-point separator border.
class MembershipPlanCard : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString title;
        std::optional<QString> periodText;
        std::optional<QString> itemsTitle;
        bool highlighted = false;
        bool showsTrailingPriceContent = false;
    };
    struct Parts {
        QWidget *priceContent = nullptr;
        QWidget *trailingPriceContent = nullptr; // may be null
        QWidget *actions = nullptr;              // may be null
        QList<QWidget *> items;
    };

    MembershipPlanCard(const Content &content, const Parts &parts, bool reduceMotion, QWidget *parent = nullptr);

    bool isHovered() const { return m_isHovered; }
    // The border drawn when the hover change has settled.
    int borderWidth() const;
    QColor borderColour() const;
    MembershipCardColours colours() const { return MembershipCardColours::of(palette()); }
    QLabel *titleLabel() const { return m_title; }
    QLabel *periodLabel() const { return m_period; }
    QLabel *itemsTitleLabel() const { return m_itemsTitle; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setPointerInside(bool inside);
    void applyColours();

    Content m_content;
    bool m_reduceMotion;
    bool m_isHovered = false;
    qreal m_drawnBorder = 0;
    QVariantAnimation *m_borderAnimation = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_period = nullptr;
    QLabel *m_itemsTitle = nullptr;
    QList<QLabel *> m_secondaryLabels;
};

} // namespace talvenor
