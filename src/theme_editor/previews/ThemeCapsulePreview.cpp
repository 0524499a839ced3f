#include "theme_editor/previews/ThemeCapsulePreview.h"

#include "overlay/OverlayStateProvider.h"
#include "overlay/RecordingOverlayContent.h"
#include "theme/ThemeEmbeddedFonts.h"
#include "theme_editor/previews/ThemePreviewState.h"

#include <QResizeEvent>

namespace talvenor {

namespace {

OverlayStateProvider::ThemeSource sourceOf(const ThemeRecord &record)
{
    return {.builtInDefault = record.definition, .selected = {}};
}

// A gallery opens many cards at once: none waits for its font's registration.
ThemeRecord drawnWithoutWaitingForItsFont(ThemeRecord record)
{
    if (record.fontAsset)
        record.fontAsset->lookup = ThemeFontLookup::systemFontUntilRegistered;
    return record;
}

} // namespace

ThemeCapsulePreview::ThemeCapsulePreview(Fields fields, AudioLevelProvider &audioLevel, QWidget *parent)
    : QWidget(parent)
    , m_audioLevel(audioLevel)
    , m_fields(std::move(fields))
{
    setObjectName(QStringLiteral("theme-capsule-preview"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Drawn in the system font until then; the capsule's size follows the font, so it is made anew.
    connect(&themeEmbeddedFonts::registrations(), &ThemeFontRegistrations::settled, this, [this](const QByteArray &digest) {
        if (m_fields.record.fontAsset && themeEmbeddedFonts::digestOf(*m_fields.record.fontAsset) == digest)
            rebuildContent();
    });
    rebuildContent();
}

ThemeCapsulePreview::~ThemeCapsulePreview()
{
    // The content observes the state: it goes first.
    delete m_content;
}

void ThemeCapsulePreview::setFields(Fields fields)
{
    // The content takes the record's images when it is made; a record with other images or
    // another font needs a new content. The definition alone travels in the state.
    const bool sameResources =
        fields.record.assets == m_fields.record.assets && fields.record.fontAsset == m_fields.record.fontAsset;
    m_fields = std::move(fields);
    if (sameResources)
        showFields();
    else
        rebuildContent();
}

void ThemeCapsulePreview::setReduceMotion(bool reduceMotion)
{
    if (reduceMotion == m_reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    showFields();
}

void ThemeCapsulePreview::rebuildContent()
{
    delete m_content;
    m_content = nullptr;
    m_state = std::make_unique<OverlayStateProvider>(sourceOf(m_fields.record));
    const ThemePreviewContentOptions options = themePreviewState::capsuleOptions();
    m_content = new RecordingOverlayContent(
        {.audioLevel = m_audioLevel, .overlayState = *m_state, .themeLibrary = {}, .inputDeviceSettings = nullptr},
        {.recordOverride = drawnWithoutWaitingForItsFont(m_fields.record),
         .microphoneIndicatorEnabledOverride = options.microphoneIndicatorEnabledOverride,
         .transcribingHoverOverride = options.transcribingHoverOverride,
         .interactionsEnabled = false},
        this);
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_content, &RecordingOverlayContent::shapeChanged, this, [this] { updateGeometry(); });
    showFields();
    m_content->setGeometry(rect());
    m_content->show();
    updateGeometry();
}

void ThemeCapsulePreview::showFields()
{
    // Every field of the look is written, so nothing of an earlier one lingers; the state
    // announces only what differs.
    m_content->setMotion({.continuousAnimationsEnabled = m_fields.isPlaying, .reduceMotion = m_reduceMotion});
    themePreviewState::show(*m_state, m_fields.record.definition, m_fields.look, m_fields.transcriptionProgress);
}

void ThemeCapsulePreview::resizeEvent(QResizeEvent *event)
{
    // The content centres the capsule in whatever it is given.
    m_content->setGeometry(rect());
    QWidget::resizeEvent(event);
}

QSize ThemeCapsulePreview::sizeHint() const
{
    return m_content->sizeHint();
}

QSize ThemeCapsulePreview::minimumSizeHint() const
{
    return m_content->sizeHint();
}

} // namespace talvenor
