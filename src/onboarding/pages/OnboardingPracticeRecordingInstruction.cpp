/*
 * Lays out the recording instruction as lines of small widgets, one per word or character plus a
 * keycap group where the hotkey is named, so that a flow layout can wrap them. rebuild() throws
 * away the previous lines and makes new ones from the current mode, language and hotkey; it runs
 * at construction, on a mode or language change and at each show event. The same pass records the
 * items of each line for lineItems() and sets the whole sentence as the accessible name.
 */
#include "onboarding/pages/OnboardingPracticeRecordingInstruction.h"

#include "core/LanguageManager.h"
#include "hotkey/RecordingHotkeyInteractionSettings.h"
#include "hotkey/views/HotkeyKeycapSequence.h"
#include "hotkey/views/KeycapFlowLayout.h"
#include "onboarding/practice/OnboardingPracticeInstructionPolicy.h"

#include <QLabel>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace talvenor {

namespace {

constexpr auto kHotkeyItem = "[hotkey]";

QLabel *instructionToken(const QString &token)
{
    auto *label = new QLabel(token);
    // Without this QLabel guesses the format, and a token that looks like markup would be rendered
    // as rich text while its width is measured from the plain characters.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    // The blank a token ends with is its word spacing: keep the full advance, not the ink.
    label->setFixedSize(label->fontMetrics().horizontalAdvance(token), OnboardingPracticeRecordingInstruction::kTokenHeight);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

} // namespace

OnboardingPracticeRecordingInstruction::OnboardingPracticeRecordingInstruction(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_dependencies(std::move(dependencies))
{
    // The column has to exist before the first rebuild(), which adds its lines through layout().
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    connect(&m_dependencies.interaction, &RecordingHotkeyInteractionSettings::modeChanged, this,
            &OnboardingPracticeRecordingInstruction::rebuild);
    connect(&m_dependencies.language, &LanguageManager::languageChanged, this,
            &OnboardingPracticeRecordingInstruction::rebuild);
    rebuild();
}

QStringList OnboardingPracticeRecordingInstruction::tokens(const QString &text, AppLanguage language)
{
    QStringList result;
    if (text.isEmpty())
        return result;
    if (language == AppLanguage::zhHans) {
        // Grapheme boundaries keep a base character with its combining marks, and a surrogate
        // pair, in one token. For a text of two simple characters the finder stops at 1 and 2,
        // giving mid(0, 1) and mid(1, 1), then returns -1 and the loop ends.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        qsizetype start = 0;
        while (graphemes.toNextBoundary() > 0) {
            const qsizetype end = graphemes.position();
            result.append(text.mid(start, end - start));
            start = end;
        }
        return result;
    }
    // Empty pieces are kept by split, which is what lets the tokens join back into the text: "a
    // b" splits into "a", "" and "b" and becomes "a ", " " and "b". A text ending in a blank, such
    // as "Hold ", gives "Hold " and a last empty token, whose label has no width.
    const QStringList pieces = text.split(QLatin1Char(' '));
    for (qsizetype i = 0; i < pieces.size(); ++i)
        result.append(i + 1 < pieces.size() ? pieces[i] + QLatin1Char(' ') : pieces[i]);
    return result;
}

QString OnboardingPracticeRecordingInstruction::spokenHotkey(const std::vector<HotkeyKeycap> &keycaps,
                                                             const LanguageManager &language)
{
    QStringList names;
    for (const HotkeyKeycap &keycap : keycaps)
        names.append(HotkeyKeycap::accessibilityLabel(keycap, language));
    return names.join(QStringLiteral(" + "));
}

QList<QStringList> OnboardingPracticeRecordingInstruction::lineItems() const
{
    return m_lineItems;
}

void OnboardingPracticeRecordingInstruction::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The hotkey may have been changed on an earlier page since the last build.
    rebuild();
}

void OnboardingPracticeRecordingInstruction::rebuild()
{
    // Deleting the container also deletes its labels and keycaps and takes it out of the column,
    // so pointers into the old lines must not be kept across a rebuild. On the first call m_lines
    // is null and the delete does nothing.
    delete m_lines;
    m_lines = new QWidget(this);
    m_lineItems.clear();
    auto *lines = new QVBoxLayout(m_lines);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);

    const LanguageManager &language = m_dependencies.language;
    const RecordingHotkeyInteractionMode mode = m_dependencies.interaction.mode();
    // Read once per rebuild, so the keycaps drawn in the lines and the accessible name describe
    // the same hotkey. The constructor already gets here, so the function must be callable by
    // then.
    const std::vector<HotkeyKeycap> keycaps = m_dependencies.currentKeycaps();
    for (const OnboardingPracticeInstructionPolicy::Line &segments : OnboardingPracticeInstructionPolicy{mode}.instruction()) {
        auto *line = new QWidget;
        auto *flow = new KeycapFlowLayout(0, 4, line);
        flow->setContentsMargins(0, 0, 0, 0);
        QStringList items;
        for (const OnboardingPracticeInstructionPolicy::Segment &segment : segments) {
            if (segment.isHotkey()) {
                auto *holder = new QWidget;
                auto *inset = new QVBoxLayout(holder);
                inset->setContentsMargins(4, 0, 4, 0);
                inset->addWidget(new HotkeyKeycapSequence(keycaps, false,
                                                          {.directionStyle = HotkeyKeycapSequence::DirectionStyle::full,
                                                           .arrangement = HotkeyKeycapSequence::Arrangement::flow,
                                                           .isInline = true},
                                                          language, m_dependencies.reduceMotion));
                flow->addWidget(holder);
                items.append(QString::fromLatin1(kHotkeyItem));
                continue;
            }
            // Only a segment that is not the hotkey gets this far, and it must carry a text key.
            // Each segment is cut on its own, so a blank beside the keycaps has to come from the
            // segment's text.
            for (const QString &token : tokens(language.localized(*segment.textKey), language.language())) {
                flow->addWidget(instructionToken(token));
                items.append(token);
            }
        }
        lines->addWidget(line);
        m_lineItems.append(items);
    }
    layout()->addWidget(m_lines);

    const QString spoken = spokenHotkey(keycaps, language);
    // Screen readers get a separate full sentence for the mode, because the visible one is
    // scattered over many labels.
    const QString format = language.localized(mode == RecordingHotkeyInteractionMode::hold
                                                  ? QStringLiteral("onboarding.practice.instruction.hold")
                                                  : QStringLiteral("onboarding.practice.instruction.toggle"));
    // Passing both arguments in one call fills the placeholders in a single pass, so a percent
    // sign in a key's name cannot be taken for a placeholder, as it could with chained calls.
    setAccessibleName(format.arg(spoken, spoken));
}

} // namespace talvenor
