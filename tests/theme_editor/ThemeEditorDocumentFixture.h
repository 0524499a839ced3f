#pragma once

#include "ThemeFixtures.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeJsonCoding.h"
#include "theme_editor/document/ThemeEditorDraft.h"

#include <QBuffer>
#include <QImage>
#include <QUndoStack>

#include <memory>

namespace talvenor::testing {

// A record of the definition with these images and no font.
inline ThemeRecord recordOf(ThemeDefinition definition, ThemeEditorSnapshot::Assets assets = {})
{
    ThemeRecord record;
    record.definition = std::move(definition);
    record.assets = std::move(assets);
    return record;
}

// PNG bytes of a blank image of the given pixel size.
inline QByteArray pngOfSize(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A draft on a hand-driven clock with its own undo stack.
struct DraftFixture {
    ManualClock clock;
    QUndoStack stack;
    std::unique_ptr<ThemeEditorDraft> draft = makeDraft();

    std::unique_ptr<ThemeEditorDraft> makeDraft()
    {
        auto made = std::make_unique<ThemeEditorDraft>(
            ThemeEditorDraft::Dependencies{.clock = clock, .defaultDefinition = defaultThemeDefinition()},
            QStringLiteral("Ada"));
        made->setUndoStack(&stack);
        return made;
    }

    // One edit of the definition.
    template<typename Change>
    void edit(Change &&change)
    {
        ThemeDefinition definition = draft->definition();
        change(definition);
        draft->setDefinition(std::move(definition));
    }
};

} // namespace talvenor::testing
