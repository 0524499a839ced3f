#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QString>

namespace talvenor {

// The editor's inspector scroll area, held weakly so that a rebuilt side column registers its
// own, and the named anchors inspector sections place to be found again. Every anchor view
// stores itself under its id when made and again at each update; a newer view under the same id
// replaces the older one, and the older view's removal must not take the newer entry with it.
// Main thread only.
class ThemeEditorInspectorScrollController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void setScrollView(QScrollArea *scrollView) { m_scrollView = scrollView; }
    QScrollArea *scrollView() const { return m_scrollView; }
    // A scroll area going away clears the registration only while it is still the registered
    // one; its anchors go with it.
    void removeScrollView(const QScrollArea *scrollView);
    // Back to the inspector's top at once; nothing without a scroll area.
    void scrollToTop();

    void storeAnchor(const QString &id, QObject *view) { m_anchors.insert(id, QPointer<QObject>(view)); }
    // The view stored under id; null when none is stored or it is gone.
    QObject *anchor(const QString &id) const { return m_anchors.value(id); }
    bool hasAnchorEntry(const QString &id) const { return m_anchors.contains(id); }

    // Removes the entry only when it still holds this very view; an entry of a newer view, or
    // one whose view is already gone, stays.
    void removeWeakEntryIfSame(const QString &id, const QObject *view);

private:
    QPointer<QScrollArea> m_scrollView;
    QHash<QString, QPointer<QObject>> m_anchors;
};

} // namespace talvenor
