/*
 * Draws a miniature window with a chat, mail or notes scene around a working text field, with the
 * capsule on top and a soft shadow behind. The constructor builds the scene for one kind and
 * collects its labels, dividers, bubbles and avatars in lists; applyTexts and applyColors walk
 * these lists again when the language or the palette changes. Typed text goes to the preview
 * model, whose change signal brings the field's state back through applyModel. The field and the
 * capsule stand outside the layouts and are placed by placeFieldAndCapsule. The scene has to be
 * built before the apply methods run, since they use the title bar, field box and input without a
 * null check.
 */
#include "onboarding/pages/OnboardingPracticePreview.h"

#include "onboarding/pages/OnboardingPracticePreviewModel.h"
#include "onboarding/pages/OnboardingSceneResources.h"
#include "onboarding/practice/OnboardingPracticeCapsule.h"
#include "onboarding/practice/OnboardingPracticeCapsulePresentation.h"
#include "onboarding/practice/OnboardingPracticeTextInput.h"

#include "core/LanguageManager.h"
#include "theme/ThemeTokenResolution.h"
#include "ui/ColourContrast.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace talvenor {

namespace {

// Shared by the shadow, the window's background, its outline and the fills at its edges, so that
// their corners coincide.
constexpr int kPreviewCornerRadius = 12;
constexpr int kPreviewShadowRadius = 20;
// How far the shadow is shifted down; sizeHint and paintEvent both count on it.
constexpr int kPreviewShadowOffset = 12;

// Style sheets take the colour as text: black at 0.55 becomes rgba(0,0,0,0.550).
QString previewColorCss(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

QColor previewWithAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The window's shadow: its rounded shape in black at 0.23, blurred over 20 points (three box
// passes each way approximate a Gaussian), on a canvas 20 points larger on every side.
QImage previewWindowShadow(QSize window)
{
    const int margin = kPreviewShadowRadius;
    QImage image(window + QSize(2 * margin, 2 * margin), QImage::Format_Alpha8);
    // A new QImage has undefined pixels, and the blur would spread them.
    image.fill(0);
    {
        // The painter has its own block so that it is finished with the image before the pixels
        // are read and written directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // 0.23 * 255 is 58.65, cut to an alpha of 58.
        painter.setBrush(QColor(0, 0, 0, int(0.23 * 255)));
        painter.drawRoundedRect(QRectF(QPointF(margin, margin), QSizeF(window)), kPreviewCornerRadius,
                                kPreviewCornerRadius);
    }
    const int width = image.width();
    const int height = image.height();
    // 20 / 3 gives 6, so each pass averages 13 pixels. Three passes carry the shape at most 18
    // pixels outwards, which stays inside the margin of 20.
    const int reach = kPreviewShadowRadius / 3;
    // One buffer serves rows and columns alike, hence the longer side.
    std::vector<int> line(std::size_t(std::max(width, height)));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y) {
            uchar *row = image.scanLine(y);
            // The row is copied first, because each average has to read the values from before
            // this pass while the row is being overwritten.
            for (int x = 0; x < width; ++x)
                line[std::size_t(x)] = row[x];
            for (int x = 0; x < width; ++x) {
                int sum = 0;
                // Past either end the outermost pixel is repeated, so the divisor stays 13: at x =
                // 0, pixel 0 counts seven times and pixels 1 to 6 once each.
                for (int k = -reach; k <= reach; ++k)
                    sum += line[std::size_t(std::clamp(x + k, 0, width - 1))];
                // The sum is at most 13 * 255, so the average fits in a byte.
                row[x] = uchar(sum / (2 * reach + 1));
            }
        }
        for (int x = 0; x < width; ++x) {
            // The same average down each column, working on what the horizontal step of this pass
            // left.
            for (int y = 0; y < height; ++y)
                line[std::size_t(y)] = image.scanLine(y)[x];
            for (int y = 0; y < height; ++y) {
                int sum = 0;
                for (int k = -reach; k <= reach; ++k)
                    sum += line[std::size_t(std::clamp(y + k, 0, height - 1))];
                image.scanLine(y)[x] = uchar(sum / (2 * reach + 1));
            }
        }
    }
    return image;
}

// A message bubble as wide as its text, wrapping only past the bubble's widest line.
class PreviewBubbleLabel : public QLabel {
public:
    static constexpr int kTextWidth = 230;

    using QLabel::QLabel;

    void setColors(const QColor &fill, const QColor &text)
    {
        m_fill = fill;
        m_text = text;
        update();
    }
    QSize sizeHint() const override
    {
        // The height of 10000 is just room to wrap into; the rectangle that comes back is as large
        // as the wrapped text.
        const QRect text = fontMetrics().boundingRect(QRect(0, 0, kTextWidth, 10000), Qt::TextWordWrap, this->text());
        // Text measured at 100 by 14 gives 121 by 26: the insets on both sides and one spare pixel
        // of width, so paintEvent has 101 pixels for what was measured at 100.
        return {text.width() + 2 * kInsetX + 1, text.height() + 2 * kInsetY};
    }
    // The same as the hint, so that a tight layout does not squeeze the bubble and cut its text.
    QSize minimumSizeHint() const override { return sizeHint(); }
    // A word-wrapping QLabel would offer the layout a height for each width; here sizeHint alone
    // settles both.
    bool hasHeightForWidth() const override { return false; }

protected:
    // Draws the text itself in the colours from setColors. The insets and the word wrap have to
    // match sizeHint, or the lines would break differently from how they were measured.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
        painter.setPen(m_text);
        painter.setFont(font());
        painter.drawText(rect().adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter,
                         text());
    }

private:
    static constexpr int kInsetX = 10;
    static constexpr int kInsetY = 6;
    QColor m_fill;
    QColor m_text;
};

// A fill that reaches under its edges, rounded where it meets the window's corners.
class PreviewSceneFill : public QWidget {
public:
    // Which edge of the fill lies on the window's rounded border; the opposite edge stays square.
    enum class RoundedEdge { none, top, bottom };

    PreviewSceneFill(RoundedEdge edge, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_edge(edge)
    {
    }
    void setFill(const QColor &color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = rect();
        QPainterPath path;
        if (m_edge == RoundedEdge::none) {
            path.addRect(area);
        } else {
            // A rounded rectangle twice the corner's height, cut back to this widget's area.
            const QRectF rounded = m_edge == RoundedEdge::top
                                       ? area.adjusted(0, 0, 0, kPreviewCornerRadius)
                                       : area.adjusted(0, -kPreviewCornerRadius, 0, 0);
            // For the top edge, a bar 28 high becomes a shape 40 high. Its lower corners start to
            // curve at 28, just below the bar, so the cut leaves a straight bottom edge.
            path.addRoundedRect(rounded, kPreviewCornerRadius, kPreviewCornerRadius);
            QPainterPath clip;
            clip.addRect(area);
            path = path.intersected(clip);
        }
        painter.fillPath(path, m_color);
    }

private:
    RoundedEdge m_edge;
    QColor m_color;
};

// A rule one pixel high that the layout can stretch only sideways. Its colour comes from
// applyColors.
class PreviewSceneDivider : public QWidget {
public:
    explicit PreviewSceneDivider(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }
    void setLine(const QColor &color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

// Close, minimise and zoom, as a window's title bar draws them.
class PreviewWindowControls : public QWidget {
public:
    explicit PreviewWindowControls(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        // Three glyphs of 9 with two gaps of 10 make 47 by 9, the room paintEvent steps through.
        setFixedSize(3 * kGlyph + 2 * kGap, kGlyph);
    }

protected:
    // The buttons of a desktop window's title bar, at its right end: minimise, maximise, close,
    // drawn as plain grey glyphs.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x6E, 0x6E, 0x73), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        // Keeps the strokes, 0.65 wide on each side of their line, inside the glyph's square.
        const qreal inset = 1.5;
        QRectF glyph(0, 0, kGlyph, kGlyph);
        painter.drawLine(QPointF(glyph.left() + inset, glyph.bottom() - inset - 1),
                         QPointF(glyph.right() - inset, glyph.bottom() - inset - 1));
        // Moves on by 19, so the three glyphs start at 0, 19 and 38.
        glyph.translate(kGlyph + kGap, 0);
        painter.drawRect(glyph.adjusted(inset, inset, -inset, -inset));
        glyph.translate(kGlyph + kGap, 0);
        painter.drawLine(glyph.topLeft() + QPointF(inset, inset), glyph.bottomRight() - QPointF(inset, inset));
        painter.drawLine(glyph.topRight() + QPointF(-inset, inset), glyph.bottomLeft() + QPointF(inset, -inset));
    }

private:
    static constexpr int kGlyph = 9;
    static constexpr int kGap = 10;
};

// The place the text field sits in. The layout moves and sizes this box, while the field inside
// gets its geometry from the preview; without a frame the box paints nothing.
class PreviewFieldBox : public QWidget {
public:
    PreviewFieldBox(bool isFramed, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_isFramed(isFramed)
    {
    }
    void setFrameColors(const QColor &fill, const QColor &outline)
    {
        m_fill = fill;
        m_outline = outline;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_isFramed)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards, so that the outline, one pixel wide, falls on whole pixels and is
        // not cut off at the widget's edge.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(m_outline, 1));
        painter.setBrush(m_fill);
        painter.drawRoundedRect(area, 3, 3);
    }

private:
    bool m_isFramed;
    QColor m_fill;
    QColor m_outline;
};

// A round picture of 36 by 36 on a coloured disc. The disc shows through where the drawing is
// transparent.
class PreviewAvatar : public QWidget {
public:
    PreviewAvatar(const QString &name, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_name(name)
    {
        setFixedSize(36, 36);
    }
    void setBacking(const QColor &color)
    {
        m_backing = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        // Everything painted from here on, the drawing included, is cut to the circle.
        painter.setClipPath(circle);
        painter.fillPath(circle, m_backing);
        QSvgRenderer renderer(onboardingSceneResources::avatarPath(m_name));
        // If the drawing cannot be loaded, the plain disc stays as the avatar.
        if (!renderer.isValid())
            return;
        // Fills the square, keeping its proportions; whatever sticks out is cut off.
        QSizeF size = renderer.defaultSize();
        // A drawing of 50 by 100 becomes 36 by 72 and is then centred, so 18 are cut off above and
        // below.
        size.scale(QSizeF(rect().size()), Qt::KeepAspectRatioByExpanding);
        QRectF target(QPointF(), size);
        target.moveCenter(QRectF(rect()).center());
        renderer.render(&painter, target);
    }

private:
    QString m_name;
    QColor m_backing;
};

} // namespace

// The miniature window: its background and outline, rounded; the shadow is the preview's.
class OnboardingPracticePreview::Window : public QWidget {
public:
    Window(const OnboardingPracticeSceneColors &colors, QWidget *parent)
        : QWidget(parent)
        , m_colors(colors)
    {
        setObjectName(QStringLiteral("practiceWindow"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colors.windowBackground);
        painter.drawRoundedRect(QRectF(rect()), kPreviewCornerRadius, kPreviewCornerRadius);
    }

public:
    // Drawn over the children, so that the outline stays whole along the fills' rounded edges.
    class Outline : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            // 0.12 * 255 is cut to an alpha of 30. The line is pulled in by half a pixel below, so
            // that its full width stays inside the window.
            painter.setPen(QPen(QColor(0, 0, 0, int(0.12 * 255)), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPreviewCornerRadius,
                                    kPreviewCornerRadius);
        }
    };

private:
    // A reference to the preview's own colours, so a new look assigned there shows at the next
    // repaint without being passed on.
    const OnboardingPracticeSceneColors &m_colors;
};

OnboardingPracticePreview::OnboardingPracticePreview(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_dependencies(dependencies)
    , m_kind(dependencies.kind)
    , m_metrics(OnboardingPracticeSceneMetrics::forKind(dependencies.kind))
{
    setObjectName(QStringLiteral("onboarding-practice-preview"));
    m_isDark = colourContrast::isDark(palette().color(QPalette::Window));
    m_colors = OnboardingPracticeSceneColors::forAppearance(m_isDark);
    m_model = new OnboardingPracticePreviewModel({.kind = dependencies.kind,
                                                  .practice = dependencies.practice,
                                                  .shared = dependencies.shared,
                                                  .language = dependencies.language},
                                                 this);

    m_window = new Window(m_colors, this);
    // The size is fixed, so the layout inside never resizes the window. The outline's geometry and
    // the stored shadow both rely on this.
    m_window->setFixedSize(kWindowWidth, m_metrics.windowHeight);
    auto *scene = new QVBoxLayout(m_window);
    scene->setContentsMargins(0, 0, 0, 0);
    scene->setSpacing(0);
    scene->addWidget(makeTitleBar());
    scene->addWidget(makeDivider(m_window));
    // Each body gets the stretch and so fills what the title bar and the divider leave. Each one
    // also creates the field box and the input that the code below uses.
    switch (m_kind) {
    case OnboardingPracticeKind::cleanup:
        scene->addWidget(makeChatBody(), 1);
        break;
    case OnboardingPracticeKind::translation:
        scene->addWidget(makeMailBody(), 1);
        break;
    case OnboardingPracticeKind::glossary:
        scene->addWidget(makeNotesBody(), 1);
        break;
    }

    m_capsule = new OnboardingPracticeCapsule(
        {.presentation = dependencies.capsule,
         .reduceMotion = dependencies.reduceMotion,
         .waveformColor =
             [](const ThemeDefinition &theme) {
                 return themeColor::toQColor(themeColor::resolvedColor(theme.waveform.color, theme));
             }},
        m_window);
    auto *outline = new Window::Outline(m_window);
    // The outline covers the whole window, and without this it would take the clicks meant for the
    // text field.
    outline->setAttribute(Qt::WA_TransparentForMouseEvents);
    outline->setGeometry(m_window->rect());
    outline->raise();
    // Raised after the outline, so that the capsule lies on top of it.
    m_capsule->raise();

    // A new record can bring another capsule height, which changes the room left for the field.
    connect(&dependencies.capsule, &OnboardingPracticeCapsulePresentation::recordChanged, this,
            &OnboardingPracticePreview::placeFieldAndCapsule);
    connect(m_model, &OnboardingPracticePreviewModel::changed, this, &OnboardingPracticePreview::applyModel);
    connect(m_input, &OnboardingPracticeTextInput::textEdited, m_model, &OnboardingPracticePreviewModel::setTypedText);
    connect(&dependencies.language, &LanguageManager::languageChanged, this, &OnboardingPracticePreview::applyTexts);
    // The layout can move the box without the preview itself being resized, so the box's own
    // events are watched.
    m_fieldBox->installEventFilter(this);

    // The connections report later changes, so texts, colours and the model's state are applied
    // once here.
    applyTexts();
    applyColors();
    applyModel();
}

OnboardingPracticePreview::~OnboardingPracticePreview() = default;

// The height adds 20 above the window and 12 + 20 below it, where the shifted shadow ends: a
// window 300 high asks for 352.
QSize OnboardingPracticePreview::sizeHint() const
{
    // Room for the shadow below and beside the window.
    return {kWindowWidth + 2 * kPreviewShadowRadius,
            m_metrics.windowHeight + kPreviewShadowRadius + kPreviewShadowOffset + kPreviewShadowRadius};
}

// The subject line exists in the mail scene alone; the other kinds give an empty string.
QString OnboardingPracticePreview::subjectText() const
{
    return m_subject ? m_subject->text() : QString();
}

QWidget *OnboardingPracticePreview::makeTitleBar()
{
    const bool isNotes = m_kind == OnboardingPracticeKind::glossary;
    auto *bar = new PreviewSceneFill(PreviewSceneFill::RoundedEdge::top, m_window);
    bar->setObjectName(isNotes ? QStringLiteral("notesTitleBar") : QStringLiteral("chromeTitleBar"));
    // Kept as a plain QWidget but always a PreviewSceneFill, which the cast in applyColors depends
    // on.
    m_titleBar = bar;
    bar->setFixedHeight(m_metrics.titleBarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(m_metrics.titleBarSpacing);
    auto *controls = new PreviewWindowControls(bar);
    controls->setAccessibleName(QString());
    // The stretch comes first and pushes the controls to the right end.
    row->addStretch(1);
    row->addWidget(controls, 0, Qt::AlignVCenter);
    return bar;
}

QWidget *OnboardingPracticePreview::makeDivider(QWidget *parent)
{
    auto *divider = new PreviewSceneDivider(parent);
    // applyColors casts each entry back to PreviewSceneDivider, so nothing else may be added to
    // this list.
    m_dividers.append(divider);
    return divider;
}

// The size is in pixels, so the text keeps its proportion to the scene's fixed row heights
// whatever the font resolution of the screen. The caller still has to put the label into the lists
// that give it text and colour.
QLabel *OnboardingPracticePreview::makeLabel(int pixelSize, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

QLabel *OnboardingPracticePreview::makeBubble(bool isUser, QWidget *parent)
{
    auto *bubble = new PreviewBubbleLabel(parent);
    QFont font = bubble->font();
    font.setPixelSize(11);
    bubble->setFont(font);
    bubble->setWordWrap(true);
    // Fixed both ways, so the bubble keeps the size from its sizeHint and is not stretched to the
    // row's width.
    bubble->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    (isUser ? m_userBubbles : m_contactBubbles).append(bubble);
    return bubble;
}

QWidget *OnboardingPracticePreview::makeChatBody()
{
    auto *body = new QWidget(m_window);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *name = makeLabel(11, QFont::DemiBold, body);
    name->setAlignment(Qt::AlignCenter);
    name->setFixedHeight(27);
    m_keyedLabels.append({name, QStringLiteral("Alex")});
    m_sceneTexts.append(name);
    column->addWidget(name);
    column->addWidget(makeDivider(body));
    // At least 4 pixels stay free here. The stretch after it takes the spare height, so the
    // conversation sits at the bottom, next to the field.
    column->addSpacing(4);
    column->addStretch(1);

    auto *thread = new QVBoxLayout;
    thread->setContentsMargins(12, 0, 12, 0);
    thread->setSpacing(8);

    auto *userRow = new QWidget(body);
    // Registered for applyTexts, which gives the row an accessible name made of the labels inside
    // it.
    m_messageRows.append(userRow);
    auto *userLayout = new QHBoxLayout(userRow);
    userLayout->setContentsMargins(0, 0, 0, 0);
    userLayout->setSpacing(8);
    // Pushes the user's messages to the right; the contact's row has its stretch at the end and
    // stays on the left.
    userLayout->addStretch(1);
    auto *userColumn = new QVBoxLayout;
    userColumn->setSpacing(4);
    auto *sender = makeLabel(10, QFont::Medium, userRow);
    m_keyedLabels.append({sender, QStringLiteral("onboarding.practice.messages_sender_you")});
    m_captions.append(sender);
    userColumn->addWidget(sender, 0, Qt::AlignRight);
    auto *bubbles = new QVBoxLayout;
    bubbles->setSpacing(8);
    for (const char *key : {"onboarding.practice.messages_bubble_ack", "onboarding.practice.messages_bubble_followup",
                            "onboarding.practice.messages_bubble"}) {
        QLabel *bubble = makeBubble(true, userRow);
        // Added after the sender and in reading order, because applyTexts joins a row's texts in
        // the order of this list.
        m_keyedLabels.append({bubble, QLatin1String(key)});
        bubbles->addWidget(bubble, 0, Qt::AlignRight);
    }
    userColumn->addLayout(bubbles);
    userLayout->addLayout(userColumn);
    auto *you = new PreviewAvatar(QStringLiteral("OnboardingAvatarYou"), userRow);
    m_avatars.append(you);
    userLayout->addWidget(you, 0, Qt::AlignTop);
    thread->addWidget(userRow);

    auto *contactRow = new QWidget(body);
    m_messageRows.append(contactRow);
    auto *contactLayout = new QHBoxLayout(contactRow);
    contactLayout->setContentsMargins(0, 0, 0, 0);
    contactLayout->setSpacing(8);
    auto *alex = new PreviewAvatar(QStringLiteral("OnboardingAvatarAlex"), contactRow);
    m_avatars.append(alex);
    contactLayout->addWidget(alex, 0, Qt::AlignTop);
    auto *contactColumn = new QVBoxLayout;
    contactColumn->setSpacing(4);
    auto *contactName = makeLabel(10, QFont::Medium, contactRow);
    m_keyedLabels.append({contactName, QStringLiteral("Alex")});
    m_captions.append(contactName);
    contactColumn->addWidget(contactName, 0, Qt::AlignLeft);
    QLabel *question = makeBubble(false, contactRow);
    m_keyedLabels.append({question, QStringLiteral("onboarding.practice.messages_bubble_question")});
    contactColumn->addWidget(question, 0, Qt::AlignLeft);
    contactLayout->addLayout(contactColumn);
    contactLayout->addStretch(1);
    thread->addWidget(contactRow);
    column->addLayout(thread);

    auto *boxRow = new QVBoxLayout;
    boxRow->setContentsMargins(12, 12, 12, 12);
    boxRow->addWidget(makeFieldBox(m_metrics.fieldBoxHeight));
    column->addLayout(boxRow);
    return body;
}

QWidget *OnboardingPracticePreview::makeMailBody()
{
    auto *body = new QWidget(m_window);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new PreviewSceneFill(PreviewSceneFill::RoundedEdge::none, body);
    // Set once here: this red does not depend on the look, and the header is in none of the lists
    // applyColors walks.
    header->setFill(OnboardingPracticeSceneColors::red());
    header->setFixedHeight(31);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 12, 0);
    auto *compose = makeLabel(12, QFont::DemiBold, header);
    // White for the same reason; the label gets its text through the keys but stays out of the
    // recoloured lists.
    compose->setStyleSheet(QStringLiteral("color: white;"));
    m_keyedLabels.append({compose, QStringLiteral("onboarding.practice.gmail_compose")});
    headerRow->addWidget(compose);
    headerRow->addStretch(1);
    column->addWidget(header);

    const auto addLine = [this, body, column](QLabel *label) {
        label->setFixedHeight(25);
        label->setContentsMargins(12, 0, 12, 0);
        m_sceneTexts.append(label);
        column->addWidget(label);
        auto *divider = new QHBoxLayout;
        divider->setContentsMargins(12, 0, 12, 0);
        divider->addWidget(makeDivider(body));
        column->addLayout(divider);
    };
    auto *recipient = makeLabel(11, QFont::Normal, body);
    m_keyedLabels.append({recipient, QStringLiteral("onboarding.practice.gmail_to")});
    addLine(recipient);
    // Left out of the keyed labels, since its text is put together from two keys and depends on
    // the model.
    m_subject = makeLabel(11, QFont::Normal, body);
    m_subject->setObjectName(QStringLiteral("mailSubject"));
    addLine(m_subject);

    auto *boxRow = new QVBoxLayout;
    boxRow->setContentsMargins(12, 4, 12, 0);
    boxRow->addWidget(makeFieldBox(m_metrics.fieldBoxHeight));
    column->addLayout(boxRow);
    column->addStretch(1);
    return body;
}

QWidget *OnboardingPracticePreview::makeNotesBody()
{
    auto *body = new PreviewSceneFill(PreviewSceneFill::RoundedEdge::bottom, m_window);
    body->setObjectName(QStringLiteral("notesPaper"));
    m_notesPaper = body;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(8);
    auto *title = makeLabel(14, QFont::Bold, body);
    // Fixed to black and not registered as a scene text, so a dark look does not turn it light on
    // the paper.
    title->setStyleSheet(QStringLiteral("color: black;"));
    m_keyedLabels.append({title, QStringLiteral("onboarding.practice.notes_title")});
    column->addWidget(title);
    auto *date = makeLabel(10, QFont::Normal, body);
    date->setStyleSheet(QStringLiteral("color: %1;").arg(previewColorCss(previewWithAlpha(Qt::black, 0.55))));
    m_keyedLabels.append({date, QStringLiteral("onboarding.practice.notes_date")});
    column->addWidget(date);
    column->addWidget(makeDivider(body));
    column->addWidget(makeFieldBox(m_metrics.fieldBoxHeight));
    column->addStretch(1);
    return body;
}

// The box has no parent yet and gets one when the caller's layout takes it. The input is a plain
// child outside any layout, because its height depends on the capsule and is set in
// placeFieldAndCapsule.
QWidget *OnboardingPracticePreview::makeFieldBox(int height)
{
    auto *box = new PreviewFieldBox(m_kind == OnboardingPracticeKind::cleanup, nullptr);
    box->setObjectName(QStringLiteral("practiceFieldBox"));
    box->setFixedHeight(height);
    m_fieldBox = box;
    m_input = new OnboardingPracticeTextInput(box);
    // The framed field of the chat needs space between its outline and the text; the other two
    // have no frame and line up with the scene.
    m_input->setHorizontalInset(m_kind == OnboardingPracticeKind::cleanup ? 8 : 0);
    return box;
}

// Can run at any time after construction, as it sets every text anew from its key.
void OnboardingPracticePreview::applyTexts()
{
    const LanguageManager &language = m_dependencies.language;
    for (const auto &[label, key] : std::as_const(m_keyedLabels))
        label->setText(language.localized(key));
    // Each message row reads as one element: the sender, then the messages.
    for (QWidget *row : std::as_const(m_messageRows)) {
        QStringList parts;
        for (const auto &[label, key] : std::as_const(m_keyedLabels)) {
            // Finds a label at any depth below the row, so the nesting of layouts and widgets
            // inside does not matter.
            if (row->isAncestorOf(label))
                parts.append(label->text());
        }
        row->setAccessibleName(parts.join(QLatin1Char(' ')));
    }
    m_input->setPlaceholder(language.localized(QStringLiteral("onboarding.practice.empty_state")));
    m_input->setAccessibilityLabel(language.localized(QStringLiteral("onboarding.practice.input_label")));
    if (m_subject) {
        // The subject's own text holds a placeholder, which is filled with the localised wording
        // for the model's current target.
        m_subject->setText(language.localized(QStringLiteral("onboarding.practice.gmail_subject"))
                               .arg(language.localized(onboardingPracticeScene::mailSubjectKey(m_model->mailScene().target))));
    }
}

// Hands the current colours to every registered part. The static casts hold because each list is
// filled with one widget class in the make methods.
void OnboardingPracticePreview::applyColors()
{
    const bool isNotes = m_kind == OnboardingPracticeKind::glossary;
    static_cast<PreviewSceneFill *>(m_titleBar)->setFill(isNotes ? m_colors.notesTitleBar : m_colors.chrome);
    // Set in the notes scene alone, so it is null for chat and mail.
    if (m_notesPaper)
        static_cast<PreviewSceneFill *>(m_notesPaper)->setFill(m_colors.notesPaper);
    // The notes page is paper in both looks: its rule is a dark line on it.
    const QColor rule = isNotes ? previewWithAlpha(Qt::black, 0.15) : previewWithAlpha(m_colors.captionGrey, 0.25);
    for (QWidget *divider : std::as_const(m_dividers))
        static_cast<PreviewSceneDivider *>(divider)->setLine(rule);
    for (QLabel *label : std::as_const(m_sceneTexts))
        label->setStyleSheet(QStringLiteral("color: %1;").arg(previewColorCss(m_colors.sceneText)));
    for (QLabel *label : std::as_const(m_captions))
        label->setStyleSheet(QStringLiteral("color: %1;").arg(previewColorCss(m_colors.captionGrey)));
    for (QLabel *label : std::as_const(m_userBubbles))
        static_cast<PreviewBubbleLabel *>(label)->setColors(OnboardingPracticeSceneColors::blue(), Qt::white);
    for (QLabel *label : std::as_const(m_contactBubbles))
        static_cast<PreviewBubbleLabel *>(label)->setColors(m_colors.chrome, m_colors.sceneText);
    for (QWidget *avatar : std::as_const(m_avatars))
        static_cast<PreviewAvatar *>(avatar)->setBacking(m_colors.chrome);
    // Passed on for every kind, though a box without a frame does not paint them.
    static_cast<PreviewFieldBox *>(m_fieldBox)->setFrameColors(m_colors.chrome, previewWithAlpha(m_colors.captionGrey, 0.3));
    // The notes field writes black on paper in both looks; the others follow the application's
    // palette.
    m_input->setTextColor(isNotes ? QColor(Qt::black) : palette().color(QPalette::WindowText));
    m_input->setPlaceholderColor(isNotes ? previewWithAlpha(Qt::black, 0.55) : m_colors.captionGrey);
    // A slim scroller, as a miniature window's field would show, in place of the desktop's own.
    m_input->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: 6px; background: transparent; margin: 2px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 16px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(previewColorCss(previewWithAlpha(isNotes ? QColor(Qt::black) : m_colors.captionGrey, 0.45))));
    // The window reads the colours by reference and has no setter that would repaint it.
    m_window->update();
}

// Brings the model's text and focus request into the field. The mail subject names the model's
// target, so the texts are set again in that scene.
void OnboardingPracticePreview::applyModel()
{
    m_input->setText(m_model->inputState().text);
    m_input->setFocusRequest(m_model->inputFocusRequest());
    if (m_subject)
        applyTexts();
}

void OnboardingPracticePreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a window restored from being
    // minimised, and does not count as the page appearing.
    if (!event->spontaneous())
        m_model->appear();
    placeWindow();
}

void OnboardingPracticePreview::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // Everything is recoloured even when dark stays dark, because the field's text colour is taken
    // from the palette itself.
    const bool isDark = colourContrast::isDark(palette().color(QPalette::Window));
    m_isDark = isDark;
    m_colors = OnboardingPracticeSceneColors::forAppearance(isDark);
    applyColors();
}

void OnboardingPracticePreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeWindow();
}

bool OnboardingPracticePreview::eventFilter(QObject *watched, QEvent *event)
{
    // The box reports its new place here after the layout has run. The event is passed on, so the
    // box still handles it as usual.
    if (watched == m_fieldBox && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeFieldAndCapsule();
    return QWidget::eventFilter(watched, event);
}

// The window keeps 20 pixels above it while there is room and gives them up when the height runs
// short: a window 300 high sits at 20 in a height of 352, at 10 in 310, and at 0 in anything below
// 300.
void OnboardingPracticePreview::placeWindow()
{
    // Centred across the column, with the shadow's room above it.
    m_window->move((width() - kWindowWidth) / 2, std::min(kPreviewShadowRadius, std::max(0, height() - m_window->height())));
    // Called even if the window did not move, so that the first show places the field and the
    // capsule too.
    placeFieldAndCapsule();
}

// Read from the current record on each call, so no stored copy can fall behind.
double OnboardingPracticePreview::capsuleHeight() const
{
    return m_dependencies.capsule.record().definition.capsuleSize.height;
}

// Puts the capsule's lower edge on the scene's capsule line and gives the field the height that
// remains. Sizing the field leaves the box alone, so this does not set off the event filter again.
void OnboardingPracticePreview::placeFieldAndCapsule()
{
    const double capsule = capsuleHeight();
    // Rounded up so that a fractional capsule is not cut: a height of 30.4 takes 31 pixels and
    // starts 31 above the line.
    const int capsuleTop = m_metrics.capsuleLine() - int(std::ceil(capsule));
    m_capsule->setGeometry(0, capsuleTop, kWindowWidth, int(std::ceil(capsule)));
    // The box lies in a nested layout, so its top is converted to the window's coordinates, the
    // ones the capsule is placed in.
    const QPoint boxTop = m_fieldBox->mapTo(m_window, QPoint(0, 0));
    const double field = m_metrics.fieldHeight(boxTop.y(), m_fieldBox->height(), capsule);
    // Rounded down, so the field never gets taller than the computed height.
    m_input->setGeometry(0, 0, m_fieldBox->width(), int(std::floor(field)));
}

void OnboardingPracticePreview::paintEvent(QPaintEvent *)
{
    // The blur is costly and the window's size is fixed, so the shadow is made at the first paint
    // and kept.
    if (m_shadow.isNull())
        m_shadow = previewWindowShadow(m_window->size());
    QPainter painter(this);
    // The image is 20 larger on every side, so it starts 20 to the left and, shifted down by 12, 8
    // above the window. The window is a child widget and is painted over it.
    const QPoint origin = m_window->pos() + QPoint(-kPreviewShadowRadius, kPreviewShadowOffset - kPreviewShadowRadius);
    painter.drawImage(origin, m_shadow);
}

} // namespace talvenor
