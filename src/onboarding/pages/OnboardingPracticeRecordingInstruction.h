#pragma once

#include "core/AppLanguage.h"
#include "hotkey/HotkeyKeycap.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

namespace talvenor {

class LanguageManager;
class RecordingHotkeyInteractionSettings;

// How to record, as two lines of running text with the hotkey's keycaps where the sentence
// names it: hold it while speaking, or press it once to start and once to stop, following the
// interaction mode. Texts are cut into tokens so a line wraps like prose: between words, or
// between any two characters of Chinese. Read by screen readers as one sentence.
class OnboardingPracticeRecordingInstruction : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTokenHeight = 28;

    struct Dependencies {
        // The hotkey in force, read again at every rebuild (it is not observed).
        std::function<std::vector<HotkeyKeycap>()> currentKeycaps;
        RecordingHotkeyInteractionSettings &interaction;
        const LanguageManager &language;
        bool reduceMotion = false;
    };

    explicit OnboardingPracticeRecordingInstruction(Dependencies dependencies, QWidget *parent = nullptr);

    // Chinese: one token per character (grapheme). Otherwise the pieces between blanks, each but
    // the last with its blank, so that the tokens joined give the text back; two blanks in a row
    // leave a token of one blank. An empty text has no tokens.
    static QStringList tokens(const QString &text, AppLanguage language);
    // The keycaps' spoken names joined with " + "; empty without keycaps.
    static QString spokenHotkey(const std::vector<HotkeyKeycap> &keycaps, const LanguageManager &language);

    // The items of each line as built now: a token's text, or "[hotkey]" for the keycaps.
    QList<QStringList> lineItems() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();

    Dependencies m_dependencies;
    QWidget *m_lines = nullptr;
    QList<QStringList> m_lineItems;
};

} // namespace talvenor
