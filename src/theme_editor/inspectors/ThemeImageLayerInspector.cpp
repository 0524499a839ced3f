/*
 * Builds the inspector rows for one image role: a preview with its actions, an error line, and the
 * switch, scale and offset controls of the layer. The rows are created once, and the callback
 * given to onRefresh then shows, hides and fills them from the draft and the importer's feedback.
 * Edits go the other way, through bindings into the draft's definition or through the importer.
 * The thumbnail decodes on a pool thread and accepts only the result for its latest data. The
 * scale control shows a factor as a percentage and keeps it within a bound computed from the
 * image's pixel size.
 */
#include "theme_editor/inspectors/ThemeImageLayerInspector.h"

#include "core/LanguageManager.h"
#include "core/MainThreadQueue.h"
#include "theme/ThemeDefinition.h"
#include "theme_editor/controls/ThemeEditorSymbols.h"
#include "theme_editor/controls/EditorNumericField.h"
#include "theme_editor/controls/HalfPointNumericControl.h"
#include "theme_editor/controls/ThemeEditorToggles.h"
#include "theme_editor/controls/ThemeInspectorBlocks.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/inspectors/ThemeImageImporter.h"
#include "theme_editor/inspectors/ThemeInspectorGeometry.h"
#include "theme_editor/inspectors/ThemeInspectorRows.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace talvenor {

namespace {

constexpr double kOffsetLimit = 256;
const QColor kErrorColor(0xD7, 0x26, 0x26);

// The data decoded at most at `side` pixels on its longer side.
QImage decodedThumbnail(const QByteArray &data, int side)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // size() reports the picture before this turn is applied. The box used below is square, so a
    // picture turned by 90 degrees still fits it.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // With a side of 100, 2048 × 512 is read as 100 × 25. For 4000 × 10 the height would round
    // down to 0, so it is raised to 1. Smaller pictures, and those whose size the reader cannot
    // tell beforehand, are read as they are.
    if (size.isValid() && std::max(size.width(), size.height()) > side)
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

// The role's layer fields: a background role's layer is its surface's background, a foreground
// role's its foreground decoration.
template<typename Definition, typename Field>
auto &layerField(Definition &definition, ThemeAssetRole role, Field ThemeBackgroundSource::*background,
                 Field ThemeLayerSource::*foreground)
{
    auto &surface = definition.*themeAssetRole::surfaceKeyPath(role);
    // Both operands are lvalues of the same type, so the conditional gives a reference into the
    // definition: a binding can write through it, and a const definition gives a const reference.
    return themeAssetRole::isBackgroundRole(role) ? surface.background.*background
                                                  : surface.foregroundDecoration.*foreground;
}

// "2048 × 512 px": whole pixels, the fraction dropped.
QString pixelSizeText(QSizeF size)
{
    QString format = localizedString(QStringLiteral("%lld × %lld px"));
    // Without the string tables the key itself comes back, with no places for the numbers.
    if (!format.contains(QStringLiteral("%1")))
        format = QStringLiteral("%1 × %2 px");
    return format.arg(qint64(size.width())).arg(qint64(size.height()));
}

QLabel *secondaryCaption(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(themeInspector::captionFont(label->font()));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// ---- Thumbnail

ThemeAssetThumbnail::ThemeAssetThumbnail(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kSide, kSide);
    setAccessibleName(QString());
}

void ThemeAssetThumbnail::setData(const QByteArray &data)
{
    // The refresh callback passes the bytes again each time; without this check every refresh
    // would clear the picture and decode it anew.
    if (data == m_data)
        return;
    m_data = data;
    // Cleared at once, so the former picture is not shown for the new data while decoding runs or
    // if it fails.
    m_image = QImage();
    update();
    const quint64 generation = ++m_generation;
    // Decoded in device pixels, so the preview stays sharp on a scaled screen: at a ratio of 1.5
    // the side is 1.5 × kSide, rounded up. The ratio is read here because the worker must not
    // touch the widget.
    const int side = int(std::ceil(kSide * std::max(1.0, devicePixelRatioF())));
    QPointer<ThemeAssetThumbnail> self(this);
    // Reached here first, so the queue belongs to the main thread.
    MainThreadQueue &mainThread = MainThreadQueue::shared();
    QThreadPool::globalInstance()->start([self = std::move(self), &mainThread, generation, data, side]() mutable {
        QImage image = decodedThumbnail(data, side);
        mainThread.post([self = std::move(self), generation, image = std::move(image)]() mutable {
            // Decodes may finish in a different order from their starts, so a result is kept only
            // if the widget still exists and no later setData has raised the number.
            if (!self || self->m_generation != generation)
                return;
            self->m_image = std::move(image);
            self->update();
            Q_EMIT self->imageDecoded();
        });
    });
}

void ThemeAssetThumbnail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), 5, 5);
    QColor wash = palette().color(QPalette::WindowText);
    wash.setAlphaF(0.04f);
    painter.fillPath(frame, wash);
    if (m_image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture is fitted whole and centred: one twice as wide as high fills the width and
    // leaves a quarter of the height free above and below.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, m_image);
}

// ---- Scale

ThemeImageScaleControl::ThemeImageScaleControl(ThemeEditorBinding<double> value, double upperBound,
                                               ThemeEditorDraft &draft, const ThemeEditorFieldContext &fields,
                                               QWidget *parent)
    : QWidget(parent)
    , m_value(std::move(value))
    , m_upperBound(upperBound)
    , m_draft(&draft)
{
    // The binding stores a factor and the field shows percent: 1.25 appears as 125, and typing 150
    // hands 1.5 to the clamp. m_upperBound is read at each write, so a bound set later applies to
    // this setter as well.
    ThemeEditorBinding<double> percent{
        .get = [this] { return m_value.get() * 100; },
        .set = [this](double typed) { m_value.set(themeInspectorGeometry::clampedImageScale(typed / 100, m_upperBound)); }};
    // The upper end never falls below the lower one: a bound of 0.05 gives 10 to 10, a bound of 2
    // gives 10 to 200.
    m_field = new EditorNumericField(std::move(percent), {10, std::max(upperBound, 0.1) * 100}, 1,
                                     localizedString(QStringLiteral("theme.editor.scale")), 50, &draft, fields,
                                     this);
    auto *sign = new QLabel(QStringLiteral("%"), this);
    QFont font = sign->font();
    font.setPixelSize(11);
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    sign->setFont(font);
    sign->setForegroundRole(QPalette::PlaceholderText);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(3);
    line->addWidget(m_field);
    line->addWidget(sign);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ThemeImageScaleControl::setUpperBound(double upperBound)
{
    // The rows' refresh calls this whenever there is an image, so an unchanged bound must cause
    // neither an edit nor a timer.
    if (upperBound == m_upperBound)
        return;
    m_upperBound = upperBound;
    m_field->setRange({10, std::max(upperBound, 0.1) * 100});
    // Within an import the clamp joins its step. Elsewhere the new bound may come from an undo
    // half-way through restoring: the clamp waits for the next turn and only mends a scale the
    // bound no longer admits, so an undo is never followed by an edit of its own.
    if (m_draft && m_draft->isTransactionOpen()) {
        clampStoredValue(true);
        return;
    }
    // With this as the context object, the call is dropped if the control is destroyed first.
    // Otherwise it uses the bound and the value as they are by then, not those of this moment.
    QTimer::singleShot(0, this, [this] { clampStoredValue(false); });
}

void ThemeImageScaleControl::clampStoredValue(bool isOnGrid)
{
    const double stored = m_value.get();
    // std::clamp requires that its lower limit not exceed the upper one, which a bound under 0.1
    // would break.
    const double upper = std::max(m_upperBound, 0.1);
    // std::clamp would return a NaN unchanged, so a value that is not finite takes the other path.
    const double clamped = isOnGrid || !std::isfinite(stored) ? themeInspectorGeometry::clampedImageScale(stored, upper)
                                                               : std::clamp(stored, 0.1, upper);
    if (clamped != stored)
        m_value.set(clamped);
    m_field->refresh();
}

// ---- The layer's rows

QWidget *themeImageLayerInspector::rows(ThemeInspectorSectionBody &body, ThemeAssetRole role)
{
    namespace rows = themeInspectorRows;
    // The handlers and the refresh callback below capture draft and images by reference, so both
    // must outlive the rows. The returned widget has no parent yet, so the caller has to give it
    // one or delete it.
    ThemeEditorDraft &draft = body.draft();
    ThemeImageImporter &images = body.context().images;
    const bool isBackground = themeAssetRole::isBackgroundRole(role);

    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);

    // The image block.
    auto *block = new QWidget(content);
    block->setObjectName(QStringLiteral("image-block"));
    auto *blockStack = new QVBoxLayout(block);
    blockStack->setContentsMargins(0, 0, 0, 8);
    blockStack->setSpacing(10);

    // This part and the choose button exclude each other: the refresh callback shows one or the
    // other, depending on whether the role has an image.
    auto *present = new QWidget(block);
    auto *presentStack = new QVBoxLayout(present);
    presentStack->setContentsMargins(0, 0, 0, 0);
    presentStack->setSpacing(10);
    auto *summary = new QHBoxLayout;
    summary->setSpacing(10);
    auto *thumbnail = new ThemeAssetThumbnail(present);
    summary->addWidget(thumbnail, 0, Qt::AlignVCenter);
    auto *details = new QVBoxLayout;
    details->setSpacing(4);
    auto *name = new QLabel(present);
    name->setObjectName(QStringLiteral("image-name"));
    auto *pixels = secondaryCaption(present);
    pixels->setObjectName(QStringLiteral("image-size"));
    auto *resized = secondaryCaption(present);
    resized->setObjectName(QStringLiteral("image-resized"));
    resized->setText(localizedString(QStringLiteral("theme.editor.image_resized")));
    resized->setWordWrap(true);
    details->addWidget(name);
    details->addWidget(pixels);
    details->addWidget(resized);
    summary->addLayout(details, 1);
    presentStack->addLayout(summary);

    auto *actions = new QHBoxLayout;
    QWidget *replace = rows::button(body, localizedString(QStringLiteral("theme.editor.replace_image")), QIcon(),
                                    [&images, role] { images.chooseAndImport(role); });
    replace->setObjectName(QStringLiteral("image-replace"));
    QWidget *remove = rows::button(body, localizedString(QStringLiteral("theme.editor.remove_image")),
                                   themeEditorSymbols::icon(QStringLiteral("trash"),
                                                            block->palette().color(QPalette::ButtonText)),
                                   [&images, role] { images.removeImage(role); });
    remove->setObjectName(QStringLiteral("image-remove"));
    actions->addWidget(replace);
    actions->addStretch(1);
    actions->addWidget(remove);
    presentStack->addLayout(actions);
    blockStack->addWidget(present);

    QWidget *choose = rows::button(body, localizedString(QStringLiteral("theme.editor.choose_image")),
                                   themeEditorSymbols::icon(QStringLiteral("photo.badge.plus"),
                                                            block->palette().color(QPalette::ButtonText)),
                                   [&images, role] { images.chooseAndImport(role); });
    choose->setObjectName(QStringLiteral("image-choose"));
    choose->setMinimumHeight(44);
    choose->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    blockStack->addWidget(choose);

    // A child of the block rather than of present, so a failed import can be reported even when
    // the role has no image.
    auto *error = new QLabel(block);
    error->setObjectName(QStringLiteral("image-error"));
    error->setFont(themeInspector::captionFont(error->font()));
    error->setWordWrap(true);
    QPalette errorColours = error->palette();
    errorColours.setColor(QPalette::WindowText, kErrorColor);
    error->setPalette(errorColours);
    blockStack->addWidget(error);
    stack->addWidget(block);

    // The layer rows, while there is an image.
    auto *layerRows = new QWidget(content);
    layerRows->setObjectName(QStringLiteral("image-layer-rows"));
    auto *layerStack = new QVBoxLayout(layerRows);
    layerStack->setContentsMargins(0, 0, 0, 0);
    layerStack->setSpacing(3);
    // Only a background role gets this switch. The field is reached directly, since layerField
    // would need a matching member in the foreground layer's type.
    if (isBackground) {
        const QString label = localizedString(QStringLiteral("theme.editor.use_background_color"));
        auto *toggle = rows::boundSwitch(body, label, definitionBinding<bool>(draft, [role](auto &d) -> auto & {
                                             return (d.*themeAssetRole::surfaceKeyPath(role)).background.usesColorUnderImage;
                                         }));
        toggle->setObjectName(QStringLiteral("image-uses-colour"));
        layerStack->addWidget(themeInspector::row(label, {toggle}));
    }
    const QString clipLabel = localizedString(QStringLiteral("theme.editor.clip_to_shape"));
    auto *clip = rows::boundSwitch(body, clipLabel, definitionBinding<bool>(draft, [role](auto &d) -> auto & {
                                       return layerField(d, role, &ThemeBackgroundSource::clipsToShape,
                                                         &ThemeLayerSource::clipsToShape);
                                   }));
    clip->setObjectName(QStringLiteral("image-clip"));
    layerStack->addWidget(themeInspector::row(clipLabel, {clip}));

    auto *scale = new ThemeImageScaleControl(
        definitionBinding<double>(draft,
                                  [role](auto &d) -> auto & {
                                      return layerField(d, role, &ThemeBackgroundSource::scale, &ThemeLayerSource::scale);
                                  }),
        themeInspectorGeometry::imageScaleUpperBound(images.assetPixelSize(role)), draft,
        body.context().inspector.fields());
    scale->setObjectName(QStringLiteral("image-scale"));
    layerStack->addWidget(themeInspector::row(localizedString(QStringLiteral("theme.editor.scale")), {scale}));

    const EditorNumericField::Range offsetRange{-kOffsetLimit, kOffsetLimit};
    // Each control binds one coordinate of the offset, so an edit of X leaves Y as it is.
    auto *offsetX = new HalfPointNumericControl(
        QStringLiteral("X"), definitionBinding<double>(draft, [role](auto &d) -> auto & {
            return layerField(d, role, &ThemeBackgroundSource::offset, &ThemeLayerSource::offset).x;
        }),
        offsetRange, &draft, body.context().inspector.fields());
    offsetX->setObjectName(QStringLiteral("image-offset-x"));
    auto *offsetY = new HalfPointNumericControl(
        QStringLiteral("Y"), definitionBinding<double>(draft, [role](auto &d) -> auto & {
            return layerField(d, role, &ThemeBackgroundSource::offset, &ThemeLayerSource::offset).y;
        }),
        offsetRange, &draft, body.context().inspector.fields());
    offsetY->setObjectName(QStringLiteral("image-offset-y"));
    layerStack->addWidget(themeInspector::row(localizedString(QStringLiteral("theme.editor.offset")), {offsetX, offsetY}));
    stack->addWidget(layerRows);

    // The callback holds plain pointers to widgets inside content, so it must not run after
    // content is deleted.
    body.onRefresh([&draft, &images, role, present, choose, layerRows, thumbnail, name, pixels, resized, error, replace,
                    remove, scale] {
        const auto image = draft.assets().find(role);
        const bool hasImage = image != draft.assets().end();
        present->setVisible(hasImage);
        choose->setVisible(!hasImage);
        layerRows->setVisible(hasImage);
        // The importer runs one import at a time for all roles together, so the buttons are
        // disabled here even when the running import is for another role.
        for (QWidget *action : {choose, replace, remove})
            action->setEnabled(!images.isImporting());

        const auto feedback = images.feedback().find(role);
        const bool hasFeedback = feedback != images.feedback().end();
        error->setVisible(hasFeedback && feedback->second.error.has_value());
        error->setText(hasFeedback ? feedback->second.error.value_or(QString()) : QString());
        // Without an image the iterator is the end of the map, and the lines below read through
        // it.
        if (!hasImage)
            return;

        thumbnail->setData(image->second.bytes());
        const auto storedName = draft.assetNames().find(role);
        const std::optional<QString> assetName =
            storedName != draft.assetNames().end() ? std::optional<QString>(storedName->second) : std::nullopt;
        // Middle elision keeps the start and the file extension visible, and the tooltip carries
        // the whole name. An image with no stored name shows a general title, with its package
        // path as the tooltip.
        const QString shownName = assetName.value_or(localizedString(QStringLiteral("theme.editor.image")));
        name->setText(name->fontMetrics().elidedText(shownName, Qt::ElideMiddle, 260));
        name->setToolTip(assetName.value_or(themeAssetRole::packagePath(role)));
        const std::optional<QSizeF> size = images.assetPixelSize(role);
        pixels->setVisible(size.has_value());
        if (size)
            pixels->setText(pixelSizeText(*size));
        // Feedback is kept outside the draft, so the draft may come to hold another image while
        // the note remains. Comparing the names hides it then; an image without a stored name
        // never matches.
        resized->setVisible(hasFeedback && feedback->second.wasDownsampled && assetName == feedback->second.fileName);
        scale->setUpperBound(themeInspectorGeometry::imageScaleUpperBound(size));
    });
    return content;
}

} // namespace talvenor
