#pragma once

#include "hotkey/HotkeyKeycap.h"

#include <QWidget>

#include <vector>

namespace talvenor {

class LanguageManager;
class PhysicalKeycapView;

// A hotkey drawn as physical keys: the keys other than Space, then Space (labelled in the
// interface language), on one row that wraps only when it has no room, each key preceded by its
// side ("Left", "Right") where that matters.
class HotkeyKeycapSequence : public QWidget {
    Q_OBJECT
public:
    enum class DirectionStyle { full, shortForm }; // "Left" or "L"-style side texts
    enum class Arrangement { flow, singleLine };

    struct Style {
        DirectionStyle directionStyle = DirectionStyle::full;
        Arrangement arrangement = Arrangement::flow;
        bool isInline = false; // small keys inside a line of text
    };

    HotkeyKeycapSequence(std::vector<HotkeyKeycap> keys, bool isPressed, Style style, const LanguageManager &language,
                         bool reduceMotion, QWidget *parent = nullptr);

    const std::vector<HotkeyKeycap> &keys() const { return m_keys; }
    void setKeys(std::vector<HotkeyKeycap> keys);
    bool isPressed() const { return m_isPressed; }
    void setPressed(bool isPressed);

    // The key views in drawing order, as currently built (for tests and screenshots).
    QList<PhysicalKeycapView *> keycapViews() const;

    // The side text shown before a sided key, or empty.
    static QString sideLabel(const HotkeyKeycap &key, Style style, const LanguageManager &language);

private:
    void rebuild();

    std::vector<HotkeyKeycap> m_keys;
    bool m_isPressed;
    Style m_style;
    const LanguageManager &m_language;
    bool m_reduceMotion;
    QWidget *m_content = nullptr;
};

} // namespace talvenor
