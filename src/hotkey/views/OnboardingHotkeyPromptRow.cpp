/*
 * Shows the practice hotkey's keycaps and, in a column of fixed width beside them, either an
 * instruction or a restart button. The setters for the instruction and for restarting store their
 * value and call refresh(), which derives texts and visibility from both. Once restarting is
 * possible, the keys and the instruction give way to the button. Hidden parts have their room
 * reserved, so the row does not jump between these states. Hover goes from the button to the row
 * and back to the button, which then repaints.
 */
#include "hotkey/views/OnboardingHotkeyPromptRow.h"

#include "core/LanguageManager.h"
#include "ui/BrandColors.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace talvenor {

namespace {

constexpr int kColumnWidth = 140;
// Equals the bottom margin of the keys box. Both sides of the row are aligned to the bottom, so
// the text ends level with the keys.
constexpr int kColumnBottomClearance = 8;
constexpr int kRestartButtonSide = 28;

// The texts the column is measured with. An instruction key that is not listed here may need more
// height than is reserved, so a new one belongs here too.
const char *const kInstructionKeys[] = {
    "onboarding.hotkey.action.waiting",
    "onboarding.hotkey.action.release",
    "onboarding.hotkey.action.click_again",
};

QColor brandSelection()
{
    return QColor::fromRgba(brandcolors::kBrandSelection);
}

QFont boldCalloutFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setBold(true);
    return font;
}

// The circular arrow, drawn in BrandSelection while the pointer is over it and grey otherwise;
// the whole square takes clicks.
class RestartButton final : public QAbstractButton {
public:
    // The callback must not be empty, as the enter and leave handlers call it without a test.
    RestartButton(std::function<void(bool)> onHoverChanged, QWidget *parent)
        : QAbstractButton(parent)
        , m_onHoverChanged(std::move(onHoverChanged))
    {
        setFixedSize(kRestartButtonSide, kRestartButtonSide);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

    // Called by the row's setResetHovered(). The mouse handlers only report and do not set the
    // flag themselves, so the row and the button hold the same value.
    void setHovered(bool isHovered)
    {
        m_isHovered = isHovered;
        update();
    }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        m_onHoverChanged(true);
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        m_onHoverChanged(false);
    }
    bool hitButton(const QPoint &position) const override { return rect().contains(position); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font;
        font.setPixelSize(14);
        painter.setFont(font);
        painter.setPen(m_isHovered ? brandSelection() : QColor(Qt::gray));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("↺"));
    }

private:
    std::function<void(bool)> m_onHoverChanged;
    bool m_isHovered = false;
};

QLabel *instructionText(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(boldCalloutFont());
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    // The same width for the sizing labels and the visible one makes their texts wrap alike, so
    // the measured height fits.
    label->setFixedWidth(kColumnWidth);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, brandSelection());
    label->setPalette(palette);
    return label;
}

} // namespace

OnboardingHotkeyPromptRow::OnboardingHotkeyPromptRow(HotkeyConfig config, std::optional<QString> instructionKey,
                                                     bool canRestart, std::function<void()> onRestart,
                                                     HotkeyKeycapGroup::Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_instructionKey(std::move(instructionKey))
    , m_canRestart(canRestart)
    , m_onRestart(std::move(onRestart))
    , m_language(dependencies.language)
    , m_keycaps(new HotkeyKeycapGroup(std::move(config),
                                      {HotkeyKeycapSequence::DirectionStyle::shortForm,
                                       HotkeyKeycapSequence::Arrangement::flow, false},
                                      dependencies, this))
    , m_column(new QWidget(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto *keysBox = new QWidget(this);
    auto *keysLayout = new QVBoxLayout(keysBox);
    keysLayout->setContentsMargins(8, 8, 8, 8);
    keysLayout->addWidget(m_keycaps, 0, Qt::AlignLeft | Qt::AlignBottom);
    // Hidden while the practice can be restarted, but still holding its space.
    QSizePolicy keysPolicy = m_keycaps->sizePolicy();
    // Without this the row would shrink when refresh() hides the keys.
    keysPolicy.setRetainSizeWhenHidden(true);
    m_keycaps->setSizePolicy(keysPolicy);
    row->addWidget(keysBox, 1, Qt::AlignBottom);

    // The right column: every possible text stacked in one cell, so its size never changes.
    m_column->setFixedWidth(kColumnWidth);
    auto *stack = new QGridLayout(m_column);
    stack->setContentsMargins(0, 0, 0, kColumnBottomClearance);
    // These labels are never shown, but their retained size still counts in the grid cell, whose
    // height follows the tallest. Texts of 15, 30 and 45 pixels give a cell of 45, and 53 for the
    // column with its clearance of 8, whichever of them is on show.
    for (const char *key : kInstructionKeys) {
        QLabel *sizing = instructionText(m_column);
        QSizePolicy policy = sizing->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        sizing->setSizePolicy(policy);
        // refresh() reads the key back from this property to set the text again after a change of
        // language.
        sizing->setProperty("localizationKey", QString::fromLatin1(key));
        sizing->hide();
        m_sizingTexts.append(sizing);
        stack->addWidget(sizing, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    }
    // Keeps 28 pixels free for the restart button, which does not retain its size while hidden. It
    // matters when the texts are shorter than that.
    stack->addItem(new QSpacerItem(0, kRestartButtonSide, QSizePolicy::Minimum, QSizePolicy::Fixed), 0, 0);
    m_instruction = instructionText(m_column);
    stack->addWidget(m_instruction, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    auto *restart = new RestartButton([this](bool isHovered) { setResetHovered(isHovered); }, m_column);
    m_restart = restart;
    stack->addWidget(m_restart, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    connect(m_restart, &QAbstractButton::clicked, this, [this] {
        if (m_onRestart)
            m_onRestart();
        // Done after the callback, so the arrow is grey when it next appears even if no leave
        // event came. The callback must not delete the row, which is still used here.
        setResetHovered(false);
    });
    row->addWidget(m_column, 0, Qt::AlignBottom);

    connect(&m_language, &LanguageManager::languageChanged, this, &OnboardingHotkeyPromptRow::refresh);
    refresh();
}

void OnboardingHotkeyPromptRow::setConfig(const HotkeyConfig &config)
{
    // No refresh() is needed, as no text or visibility set there depends on the hotkey.
    m_keycaps->setConfig(config);
}

void OnboardingHotkeyPromptRow::setInstructionKey(std::optional<QString> instructionKey)
{
    m_instructionKey = std::move(instructionKey);
    refresh();
}

void OnboardingHotkeyPromptRow::setCanRestart(bool canRestart)
{
    m_canRestart = canRestart;
    refresh();
}

void OnboardingHotkeyPromptRow::setResetHovered(bool isHovered)
{
    m_isResetHovered = isHovered;
    // The cast holds because the constructor stores a RestartButton in m_restart.
    static_cast<RestartButton *>(m_restart)->setHovered(isHovered);
}

void OnboardingHotkeyPromptRow::refresh()
{
    // The hidden labels are translated too, because the height to reserve depends on the length of
    // the texts in the current language.
    for (QLabel *sizing : m_sizingTexts)
        sizing->setText(m_language.localized(sizing->property("localizationKey").toString()));
    m_keycaps->setVisible(!m_canRestart);
    const QString restartText = m_language.localized(QStringLiteral("onboarding.hotkey.restart_practice"));
    m_restart->setToolTip(restartText);
    // The button shows nothing but an arrow, so screen readers need its meaning in words.
    m_restart->setAccessibleName(restartText);
    m_restart->setVisible(m_canRestart);
    // Restarting wins over an instruction. With neither, the column stays empty at its full size.
    const bool showsInstruction = !m_canRestart && m_instructionKey.has_value();
    m_instruction->setText(showsInstruction ? m_language.localized(*m_instructionKey) : QString());
    m_instruction->setVisible(showsInstruction);
}

} // namespace talvenor
