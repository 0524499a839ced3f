#include "onboarding/pages/OnboardingCompletionStep.h"

#include "onboarding/pages/OnboardingSceneResources.h"

#include "core/LanguageManager.h"
#include "ui/AppPalette.h"
#include "ui/SymbolImage.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

namespace talvenor {

namespace {

using CompletionAchievementKind = OnboardingCompletionAchievement::Kind;

constexpr int kCompletionBlockSpacing = 8;
constexpr int kCompletionSmallFigureGap = 4;
constexpr int kCompletionSectionGap = 56;

// The tiles in their order, with the practice each one stands for.
struct CompletionTile {
    const char *key;
    const char *symbol;
    OnboardingPracticeKind kind;
};
constexpr std::array<CompletionTile, 3> kCompletionTiles{{{"cleanup", "sparkles", OnboardingPracticeKind::cleanup},
                                                         {"translation", "character.bubble", OnboardingPracticeKind::translation},
                                                         {"glossary", "text.book.closed", OnboardingPracticeKind::glossary}}};

// The link style of the page: mint text on the dark backdrop, white when hovered.
const auto kCompletionLinkStyle = QStringLiteral(
    "QPushButton { color: rgb(140,224,184); background: transparent; border: 2px solid transparent;"
    " border-radius: 6px; padding: 0 6px; }"
    "QPushButton:hover { color: white; }"
    "QPushButton:focus { border-color: rgba(255,255,255,230); }"
    "QPushButton:disabled { color: rgba(255,255,255,140); }");

QFont completionFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// One line of the achievement block.
struct CompletionBlockLine {
    QString text;
    QFont font;
    QColor color;
    int spaceAbove = 0;
};

// The space the achievement block takes in the column, sized by its final texts so that
// nothing around it moves while the figures count. The block itself is drawn over the page,
// where it can grow and glide beyond this space.
class CompletionBlockSpace : public QWidget {
public:
    using QWidget::QWidget;

    void setLines(QList<CompletionBlockLine> lines)
    {
        m_lines = std::move(lines);
        updateGeometry();
    }
    QSize sizeHint() const override
    {
        int height = 0;
        for (int i = 0; i < m_lines.size(); ++i) {
            if (i > 0)
                height += kCompletionBlockSpacing + m_lines[i].spaceAbove;
            height += QFontMetrics(m_lines[i].font).height();
        }
        return {0, height};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    QList<CompletionBlockLine> m_lines;
};

} // namespace

// Draws the achievement block over the page at its place in the column, scaled and shifted by
// its entrance; takes no input.
class OnboardingCompletionStep::BlockPainter : public QWidget {
public:
    BlockPainter(OnboardingCompletionStep &page)
        : QWidget(&page)
        , m_page(page)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QList<CompletionBlockLine> lines(bool final) const
    {
        const auto &achievement = m_page.m_model->presentation().counter.achievement;
        const LanguageManager &language = m_page.m_language;
        const QColor accent = appPalette::brandAccentOnDark();
        QList<CompletionBlockLine> lines;
        if (achievement.kind == CompletionAchievementKind::speedOnly) {
            lines.append({language.localized(QStringLiteral("dashboard.input_speed")), completionFont(17, QFont::Normal),
                          Qt::white});
            lines.append({m_page.largeFigure(final), completionFont(72, QFont::Bold), accent});
        } else if (achievement.kind == CompletionAchievementKind::comparison) {
            lines.append({language.localized(QStringLiteral("onboarding.completion.speed_comparison")),
                          completionFont(17, QFont::Normal), Qt::white});
            lines.append({m_page.largeFigure(final), completionFont(72, QFont::Bold), Qt::white});
            lines.append({m_page.smallFigure(final), completionFont(20, QFont::Normal), accent,
                          kCompletionSmallFigureGap});
        }
        return lines;
    }

    QRectF drawnRect() const
    {
        const QWidget &space = *m_page.m_block;
        const QRectF place(space.mapTo(&m_page, QPoint(0, 0)), QSizeF(space.size()));
        const OnboardingCompletionTimeline timeline = m_page.m_model->timeline();
        const double scale = timeline.blockScale();
        QRectF drawn(0, 0, place.width() * scale, place.height() * scale);
        drawn.moveCenter(place.center() + QPointF(0, timeline.blockOffset(m_page.height(), place.center().y())));
        return drawn;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_page.m_block->isVisible())
            return;
        const QList<CompletionBlockLine> shown = lines(false);
        const QList<CompletionBlockLine> final = lines(true);
        const QRectF drawn = drawnRect();
        const double scale = drawn.width() / std::max(1, m_page.m_block->width());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.translate(drawn.topLeft());
        painter.scale(scale, scale);
        double y = 0;
        for (int i = 0; i < shown.size(); ++i) {
            if (i > 0)
                y += kCompletionBlockSpacing + shown[i].spaceAbove;
            // Each line keeps the height of its final text.
            const int lineHeight = QFontMetrics(final[i].font).height();
            painter.setFont(shown[i].font);
            painter.setPen(shown[i].color);
            painter.drawText(QRectF(0, y, m_page.m_block->width(), lineHeight), Qt::AlignCenter, shown[i].text);
            y += lineHeight;
        }
    }

private:
    OnboardingCompletionStep &m_page;
};

OnboardingCompletionStep::OnboardingCompletionStep(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_language(dependencies.language)
    , m_model(new OnboardingCompletionStepModel(dependencies.model, this))
    , m_missingService(dependencies.missingService)
    , m_openServiceSetup(dependencies.openServiceSetup)
{
    setObjectName(QStringLiteral("onboarding-completion-page"));
    onboardingSceneResources::registerSymbols();

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The backdrop and the page's shade show through the scrolled column.
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);

    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_content->setAttribute(Qt::WA_NoSystemBackground);
    auto *outer = new QVBoxLayout(m_content);
    outer->setContentsMargins(32, 0, 32, 0);
    outer->setSpacing(0);
    outer->addSpacing(32);
    outer->addStretch(1);

    auto *column = new QWidget(m_content);
    column->setMaximumWidth(kColumnMaximumWidth);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto *block = new CompletionBlockSpace(column);
    block->setObjectName(QStringLiteral("completion-achievement"));
    m_block = block;
    stack->addWidget(m_block);
    const bool hasAchievement = m_model->timeline().hasAchievement();
    m_block->setVisible(hasAchievement);
    if (hasAchievement) {
        stack->addSpacing(kCompletionSectionGap);
    } else {
        // No take was finished (the practice was skipped): say so instead of showing no figure.
        m_skippedNote = new QLabel(column);
        m_skippedNote->setObjectName(QStringLiteral("completion-practice-skipped"));
        m_skippedNote->setFont(completionFont(17, QFont::Normal));
        m_skippedNote->setStyleSheet(QStringLiteral("color: white;"));
        m_skippedNote->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        m_skippedNote->setWordWrap(true);
        m_keyedLabels.append({m_skippedNote, QStringLiteral("onboarding.completion.practice_skipped")});
        stack->addWidget(m_skippedNote);
        stack->addSpacing(kCompletionSectionGap);
    }

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(40);
    for (std::size_t i = 0; i < kCompletionTiles.size(); ++i) {
        m_tiles[i] = makeTile(i, QLatin1String(kCompletionTiles[i].key), QLatin1String(kCompletionTiles[i].symbol));
        m_tileOpacity[i] = new QGraphicsOpacityEffect(m_tiles[i]);
        m_tiles[i]->setGraphicsEffect(m_tileOpacity[i]);
        // Without an alignment, so that each tile's wrapped detail gets the height it needs.
        tiles->addWidget(m_tiles[i], 1);
    }
    stack->addLayout(tiles);
    stack->addSpacing(kCompletionSectionGap);
    stack->addWidget(makeActions(dependencies), 0, Qt::AlignHCenter);

    // Centred by stretches, not by an alignment: an aligned item would not get the height its
    // wrapped texts need at its width.
    auto *centred = new QHBoxLayout;
    centred->setSpacing(0);
    centred->addStretch(1);
    centred->addWidget(column, 1000);
    centred->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch(1);
    outer->addSpacing(32);
    m_scroll->setWidget(m_content);

    m_blockPainter = new BlockPainter(*this);
    m_blockPainter->raise();

    connect(m_model, &OnboardingCompletionStepModel::changed, this, &OnboardingCompletionStep::applyPresentation);
    connect(&m_language, &LanguageManager::languageChanged, this, &OnboardingCompletionStep::applyTexts);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, m_blockPainter, qOverload<>(&QWidget::update));
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, m_model, &OnboardingCompletionStepModel::finishOnboarding);
    }

    refreshSetUp();
    applyPresentation();
}

OnboardingCompletionStep::~OnboardingCompletionStep() = default;

QWidget *OnboardingCompletionStep::makeTile(std::size_t index, const QString &key, const QString &symbol)
{
    auto *tile = new QWidget;
    tile->setObjectName(QStringLiteral("completion-tile-") + key);
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *image = new QLabel(tile);
    image->setAlignment(Qt::AlignCenter);
    image->setFixedHeight(32);
    image->setPixmap(symbolImage::pixmap(symbol, Qt::white, 28, devicePixelRatioF()));
    column->addWidget(image);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto *title = new QLabel(tile);
    title->setFont(completionFont(17, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: white;"));
    auto *detail = new QLabel(tile);
    detail->setFont(completionFont(14, QFont::Normal));
    detail->setStyleSheet(QStringLiteral("color: rgba(255,255,255,209);"));
    detail->setWordWrap(true);
    for (QLabel *label : {title, detail}) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        texts->addWidget(label);
    }
    m_keyedLabels.append({title, QStringLiteral("onboarding.completion.") + key + QStringLiteral("_title")});
    m_tileTitles[index] = title;
    m_tileDetails[index] = detail;
    auto *setUp = new QPushButton(tile);
    setUp->setObjectName(QStringLiteral("completion-set-up-") + key);
    setUp->setFlat(true);
    setUp->setMinimumHeight(30);
    setUp->setCursor(Qt::PointingHandCursor);
    setUp->setStyleSheet(kCompletionLinkStyle);
    connect(setUp, &QPushButton::clicked, this, [this, index] {
        if (m_model->isInteractive() && m_missingServices[index] && m_openServiceSetup)
            m_openServiceSetup(*m_missingServices[index]);
    });
    texts->addWidget(setUp, 0, Qt::AlignHCenter);
    m_tileSetUpLinks[index] = setUp;
    column->addLayout(texts);
    column->addStretch(1);
    return tile;
}

void OnboardingCompletionStep::refreshSetUp()
{
    for (std::size_t i = 0; i < kCompletionTiles.size(); ++i)
        m_missingServices[i] = m_missingService ? m_missingService(kCompletionTiles[i].kind) : std::nullopt;
    applyTexts();
}

QWidget *OnboardingCompletionStep::makeActions(const Dependencies &dependencies)
{
    m_actions = new QWidget;
    m_actions->setObjectName(QStringLiteral("completion-actions"));
    m_actions->setFixedWidth(kActionsMaximumWidth);
    auto *column = new QVBoxLayout(m_actions);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    m_start = new QPushButton;
    m_start->setObjectName(QStringLiteral("completion-start"));
    m_start->setFixedHeight(40);
    m_start->setFont(completionFont(14, QFont::Bold));
    m_start->setCursor(Qt::PointingHandCursor);
    m_start->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid transparent;"
                                          " border-radius: 7px; }"
                                          "QPushButton:hover, QPushButton:pressed { background: %2; }"
                                          "QPushButton:focus { border: 2px solid rgba(255,255,255,230); }"
                                          "QPushButton:disabled { background: rgba(255,255,255,38); color: rgba(255,255,255,184);"
                                          " border: 1px solid rgba(255,255,255,51); }")
                               .arg(appPalette::brandSelection().name(),
                                    appPalette::brandSelection().lighter(115).name()));
    connect(m_start, &QPushButton::clicked, m_model, &OnboardingCompletionStepModel::finishOnboarding);
    QWidget *start = dependencies.decorateStartButton ? dependencies.decorateStartButton(*m_start, *this) : m_start;
    column->addWidget(start);

    m_practiceAgain = new QPushButton;
    m_practiceAgain->setObjectName(QStringLiteral("completion-practice-again"));
    m_practiceAgain->setFlat(true);
    m_practiceAgain->setMinimumHeight(30);
    m_practiceAgain->setCursor(Qt::PointingHandCursor);
    m_practiceAgain->setStyleSheet(kCompletionLinkStyle);
    connect(m_practiceAgain, &QPushButton::clicked, m_model, &OnboardingCompletionStepModel::practiceAgain);
    column->addWidget(m_practiceAgain, 0, Qt::AlignHCenter);

    m_actionsOpacity = new QGraphicsOpacityEffect(m_actions);
    m_actions->setGraphicsEffect(m_actionsOpacity);
    return m_actions;
}

QString OnboardingCompletionStep::largeFigure(bool final) const
{
    const OnboardingCompletionCounter &counter = m_model->presentation().counter;
    if (counter.achievement.kind == CompletionAchievementKind::comparison) {
        return m_language.localized(QStringLiteral("onboarding.completion.multiplier_format"))
            .arg(final ? counter.achievement.multiplier : counter.displayedMultiplier());
    }
    if (counter.achievement.kind == CompletionAchievementKind::speedOnly) {
        return m_language.localized(QStringLiteral("onboarding.completion.speed_format"))
            .arg(final ? counter.achievement.charactersPerMinute : counter.displayedSpeed());
    }
    return {};
}

QString OnboardingCompletionStep::smallFigure(bool final) const
{
    const OnboardingCompletionCounter &counter = m_model->presentation().counter;
    if (counter.achievement.kind != CompletionAchievementKind::comparison)
        return {};
    return m_language.localized(QStringLiteral("onboarding.completion.speed_format"))
        .arg(final ? counter.achievement.charactersPerMinute : counter.displayedSpeed());
}

QString OnboardingCompletionStep::shownLargeFigure() const
{
    return largeFigure(false);
}

QString OnboardingCompletionStep::shownSmallFigure() const
{
    return smallFigure(false);
}

QRectF OnboardingCompletionStep::drawnBlockRect() const
{
    return m_blockPainter->drawnRect();
}

double OnboardingCompletionStep::tileOpacity(int index) const
{
    return m_tileOpacity.at(std::size_t(index))->opacity();
}

double OnboardingCompletionStep::actionsOpacity() const
{
    return m_actionsOpacity->opacity();
}

void OnboardingCompletionStep::applyTexts()
{
    for (const auto &[label, key] : std::as_const(m_keyedLabels))
        label->setText(m_language.localized(key));
    // A feature whose service is missing says so instead of what it would do.
    for (std::size_t i = 0; i < kCompletionTiles.size(); ++i) {
        const std::optional<ModelRole> &missing = m_missingServices[i];
        const bool lacksSpeech = missing == ModelRole::speechRecognition;
        m_tileDetails[i]->setText(m_language.localized(
            !missing      ? QStringLiteral("onboarding.completion.") + QLatin1String(kCompletionTiles[i].key)
            : lacksSpeech ? QStringLiteral("onboarding.completion.needs_speech")
                          : QStringLiteral("onboarding.completion.needs_language_model")));
        m_tileSetUpLinks[i]->setText(m_language.localized(lacksSpeech ? QStringLiteral("onboarding.practice.set_up_speech")
                                                                      : QStringLiteral("onboarding.practice.set_up_language_model")));
        m_tileSetUpLinks[i]->setVisible(missing.has_value() && m_openServiceSetup);
    }
    m_start->setText(m_language.localized(QStringLiteral("onboarding.completion.ready")));
    m_practiceAgain->setText(m_language.localized(QStringLiteral("onboarding.completion.practice_again")));
    auto *space = static_cast<CompletionBlockSpace *>(m_block);
    space->setLines(m_blockPainter->lines(true));
    QStringList spoken;
    for (const CompletionBlockLine &line : m_blockPainter->lines(true))
        spoken.append(line.text);
    m_block->setAccessibleName(spoken.join(QLatin1Char(' ')));
    m_blockPainter->update();
}

void OnboardingCompletionStep::applyPresentation()
{
    const OnboardingCompletionTimeline timeline = m_model->timeline();
    for (std::size_t i = 0; i < m_tiles.size(); ++i) {
        const double opacity = timeline.tileOpacity(int(i));
        m_tileOpacity[i]->setOpacity(opacity);
        m_tiles[i]->setAccessibleName(opacity >= 1 ? m_tileTitles[i]->text() : QString());
    }
    m_actionsOpacity->setOpacity(timeline.actionsOpacity());
    m_scroll->setEnabled(!m_model->isCompleting());
    const bool interactive = m_model->isInteractive();
    m_actions->setEnabled(interactive);
    for (QPushButton *setUp : m_tileSetUpLinks)
        setUp->setEnabled(interactive);
    m_actions->setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    m_scroll->verticalScrollBar()->setEnabled(timeline.hasEnded());
    m_blockPainter->update();
    if (interactive != m_wasInteractive) {
        m_wasInteractive = interactive;
        Q_EMIT interactiveChanged(interactive);
    }
}

void OnboardingCompletionStep::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Back from setting a service up in the main window, the tiles tell what is set up now.
    refreshSetUp();
    m_model->setVisible(true);
}

void OnboardingCompletionStep::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_model->setVisible(false);
}

void OnboardingCompletionStep::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(rect());
    m_blockPainter->setGeometry(rect());
    // A column that fits is centred vertically.
    m_content->setMinimumHeight(m_scroll->maximumViewportSize().height());
}

bool OnboardingCompletionStep::eventFilter(QObject *watched, QEvent *event)
{
    // No scrolling until the presentation has ended, nor after it was stopped.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel && !m_model->timeline().hasEnded())
        return true;
    return QWidget::eventFilter(watched, event);
}

void OnboardingCompletionStep::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QRadialGradient shade(QRectF(rect()).center(), 650, QRectF(rect()).center());
    // Stops from the 40-point start radius out to 650.
    const double inner = 40.0 / 650.0;
    shade.setColorAt(0, QColor(0, 0, 0, int(0.76 * 255)));
    shade.setColorAt(inner, QColor(0, 0, 0, int(0.76 * 255)));
    shade.setColorAt(inner + (1 - inner) / 2, QColor(0, 0, 0, int(0.38 * 255)));
    shade.setColorAt(1, QColor(0, 0, 0, int(0.14 * 255)));
    painter.fillRect(rect(), shade);
}

} // namespace talvenor
