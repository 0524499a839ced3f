#pragma once

#include "theme/ThemeTokens.h"
#include "theme_editor/controls/ThemeEditorBinding.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QWidget>

namespace talvenor {

struct ThemeEditorFieldContext;
class EditorNumericField;
class ThemeEditorDraft;
class ThemeInspectorSectionBody;

// An image layer's picture at 44 × 44 points, fitted and keeping its aspect ratio. Each new data
// is decoded once, on a worker, at the thumbnail's size; nothing shows until it arrives. Hidden
// from assistive technologies.
class ThemeAssetThumbnail final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 44;

    explicit ThemeAssetThumbnail(QWidget *parent = nullptr);
    void setData(const QByteArray &data);
    const QImage &image() const { return m_image; }
    QSize sizeHint() const override { return QSize(kSide, kSide); }

Q_SIGNALS:
    void imageDecoded();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QByteArray m_data;
    QImage m_image;
    quint64 m_generation = 0;
};

// A layer's scale as a whole percentage from 10 % to its upper bound: written through the
// scale clamp, and clamped again when the bound changes.
class ThemeImageScaleControl final : public QWidget {
    Q_OBJECT
public:
    ThemeImageScaleControl(ThemeEditorBinding<double> value, double upperBound, ThemeEditorDraft &draft,
                           const ThemeEditorFieldContext &fields, QWidget *parent = nullptr);

    EditorNumericField &field() const { return *m_field; }
    double upperBound() const { return m_upperBound; }
    // A new bound re-ranges the field and brings the stored scale within it.
    void setUpperBound(double upperBound);

private:
    // The stored scale within 0.1…bound; also on the 0.01 grid when `isOnGrid`.
    void clampStoredValue(bool isOnGrid);

    ThemeEditorBinding<double> m_value;
    double m_upperBound;
    QPointer<ThemeEditorDraft> m_draft;
    EditorNumericField *m_field;
};

namespace themeImageLayerInspector {

// The image block (thumbnail, name, size and resized note, replace and remove; or the choose
// button; the last import's error) and, while the role has an image, the layer rows: colour
// under the image (background layers), clip, scale and offset.
QWidget *rows(ThemeInspectorSectionBody &body, ThemeAssetRole role);

} // namespace themeImageLayerInspector

} // namespace talvenor
