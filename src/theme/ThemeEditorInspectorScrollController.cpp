/*
 * Drops an id's anchor only while it still points at the given view, so a replacement's entry
 * stays.
 */
#include "theme/ThemeEditorInspectorScrollController.h"

namespace talvenor {

void ThemeEditorInspectorScrollController::removeWeakEntryIfSame(const QString &id, const QObject *view)
{
    const auto it = m_anchors.constFind(id);
    if (it == m_anchors.constEnd() || it->isNull() || it->data() != view)
        return;
    m_anchors.remove(id);
}

} // namespace talvenor
