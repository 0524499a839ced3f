/*
 * Drops a registration only for the object that still holds it, and moves the registered scroll
 * area back to its start.
 */
#include "theme_editor/editor/ThemeEditorInspectorScrollController.h"

#include <QScrollArea>
#include <QScrollBar>

namespace talvenor {

void ThemeEditorInspectorScrollController::removeScrollView(const QScrollArea *scrollView)
{
    if (m_scrollView.data() != scrollView)
        return;
    m_scrollView = nullptr;
    m_anchors.clear();
}

void ThemeEditorInspectorScrollController::scrollToTop()
{
    if (!m_scrollView)
        return;
    // The bar's own minimum is used instead of 0, since a scroll range need not start at 0.
    m_scrollView->verticalScrollBar()->setValue(m_scrollView->verticalScrollBar()->minimum());
    m_scrollView->horizontalScrollBar()->setValue(m_scrollView->horizontalScrollBar()->minimum());
}

void ThemeEditorInspectorScrollController::removeWeakEntryIfSame(const QString &id, const QObject *view)
{
    const auto it = m_anchors.constFind(id);
    if (it == m_anchors.constEnd() || it->isNull() || it->data() != view)
        return;
    m_anchors.remove(id);
}

} // namespace talvenor
