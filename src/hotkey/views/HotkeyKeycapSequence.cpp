#include "hotkey/views/HotkeyKeycapSequence.h"

#include "core/LanguageManager.h"
#include "hotkey/views/KeycapFlowLayout.h"
#include "hotkey/views/PhysicalKeycapView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace talvenor {

namespace {

constexpr int kFullSideLabelMaxWidth = 82;
constexpr int kSideLabelGap = 6;

// One key and its side text, read out as one element with the keycap's spoken label. The side
// text is painted rather than a label child, so a screen reader does not read it twice.
class KeycapItem final : public QWidget {
public:
    KeycapItem(const HotkeyKeycap &key, bool isPressed, HotkeyKeycapSequence::Style style,
               const LanguageManager &language, bool reduceMotion, QWidget *parent)
        : QWidget(parent)
        , m_sideText(HotkeyKeycapSequence::sideLabel(key, style, language))
        , m_keycap(new PhysicalKeycapView(shownKey(key, language), isPressed, style.isInline, reduceMotion, this))
    {
        const bool isFull = style.directionStyle == HotkeyKeycapSequence::DirectionStyle::full && !style.isInline;
        m_font.setPixelSize(style.isInline ? 10 : 12);
        const QFontMetrics metrics(m_font);
        int sideWidth = 0;
        if (!m_sideText.isEmpty()) {
            sideWidth = metrics.horizontalAdvance(m_sideText);
            if (isFull)
                sideWidth = std::min(sideWidth, kFullSideLabelMaxWidth);
        }
        m_sideRect = QRect(0, 0, sideWidth, std::max(m_keycap->height(), metrics.height()));
        const int keyX = sideWidth > 0 ? sideWidth + kSideLabelGap : 0;
        const int height = m_sideRect.height();
        m_keycap->move(keyX, (height - m_keycap->height()) / 2);
        setFixedSize(keyX + m_keycap->width(), height);
        setAccessibleName(HotkeyKeycap::accessibilityLabel(key, language));
    }

    PhysicalKeycapView *keycap() const { return m_keycap; }

    // The space bar is labelled in the interface language; every other key with its own label.
    static HotkeyKeycap shownKey(HotkeyKeycap key, const LanguageManager &language)
    {
        if (key.kind == HotkeyKeycap::Kind::space)
            key.label = language.localized(QStringLiteral("hotkey.key.space"));
        return key;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_sideText.isEmpty())
            return;
        QPainter painter(this);
        painter.setFont(m_font);
        QColor secondary = palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.55f);
        painter.setPen(secondary);
        const QString shown = QFontMetrics(m_font).elidedText(m_sideText, Qt::ElideRight, m_sideRect.width());
        painter.drawText(m_sideRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

private:
    QString m_sideText;
    QFont m_font;
    QRect m_sideRect;
    PhysicalKeycapView *m_keycap;
};

} // namespace

HotkeyKeycapSequence::HotkeyKeycapSequence(std::vector<HotkeyKeycap> keys, bool isPressed, Style style,
                                           const LanguageManager &language, bool reduceMotion, QWidget *parent)
    : QWidget(parent)
    , m_keys(std::move(keys))
    , m_isPressed(isPressed)
    , m_style(style)
    , m_language(language)
    , m_reduceMotion(reduceMotion)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(&m_language, &LanguageManager::languageChanged, this, &HotkeyKeycapSequence::rebuild);
    rebuild();
}

QString HotkeyKeycapSequence::sideLabel(const HotkeyKeycap &key, Style style, const LanguageManager &language)
{
    if (!key.side)
        return {};
    const bool isShort = style.directionStyle == DirectionStyle::shortForm || style.isInline;
    const QString prefix = isShort ? QStringLiteral("hotkey.keyboard_side.short.") : QStringLiteral("hotkey.keyboard_side.");
    return language.localized(prefix + HotkeyKeycap::rawValue(*key.side));
}

void HotkeyKeycapSequence::setKeys(std::vector<HotkeyKeycap> keys)
{
    if (keys == m_keys)
        return;
    m_keys = std::move(keys);
    rebuild();
}

void HotkeyKeycapSequence::setPressed(bool isPressed)
{
    if (isPressed == m_isPressed)
        return;
    m_isPressed = isPressed;
    for (PhysicalKeycapView *view : keycapViews())
        view->setPressed(isPressed);
}

QList<PhysicalKeycapView *> HotkeyKeycapSequence::keycapViews() const
{
    QList<PhysicalKeycapView *> views;
    if (m_content)
        views = m_content->findChildren<PhysicalKeycapView *>();
    return views;
}

void HotkeyKeycapSequence::rebuild()
{
    delete m_content;
    m_content = new QWidget(this);
    layout()->addWidget(m_content);

    const int gap = m_style.isInline ? 4 : 12;
    auto *groups = new QVBoxLayout(m_content);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setSpacing(gap);

    // One row: the keys other than Space, then Space. A row that has no room wraps (in the
    // flow arrangement), so Space goes under the others only when the card is too narrow for it.
    std::vector<std::vector<HotkeyKeycap>> grouped;
    if (m_style.isInline) {
        if (!m_keys.empty())
            grouped.push_back(m_keys);
    } else {
        std::vector<HotkeyKeycap> ordered;
        for (const std::vector<HotkeyKeycap> &group : HotkeyKeycap::layoutGroups(m_keys))
            ordered.insert(ordered.end(), group.begin(), group.end());
        if (!ordered.empty())
            grouped.push_back(std::move(ordered));
    }

    const bool isSingleLine = m_style.isInline || m_style.arrangement == Arrangement::singleLine;
    for (const std::vector<HotkeyKeycap> &group : grouped) {
        QLayout *row = nullptr;
        if (isSingleLine) {
            auto *line = new QHBoxLayout;
            line->setSpacing(gap);
            line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            row = line;
        } else {
            row = new KeycapFlowLayout(12);
        }
        row->setContentsMargins(0, 0, 0, 0);
        for (const HotkeyKeycap &key : group)
            row->addWidget(new KeycapItem(key, m_isPressed, m_style, m_language, m_reduceMotion, m_content));
        groups->addLayout(row);
    }
    // Rows keep to the top when given more height than they need. (No alignment on the
    // layout itself: that would cap it at its one-line size and keep the flow from wrapping.)
    groups->addStretch(1);
    updateGeometry();
}

} // namespace talvenor
