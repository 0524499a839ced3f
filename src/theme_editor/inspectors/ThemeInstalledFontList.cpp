/*
 * Builds the list of installed fonts once, on a pool thread or on the calling one, and publishes
 * it through a single entry point. The first result to arrive is kept and announced; a later one
 * is dropped, so the choices do not change after loading.
 */
#include "theme_editor/inspectors/ThemeInstalledFontList.h"

#include "core/MainThreadQueue.h"

#include <QFontDatabase>
#include <QPointer>
#include <QThreadPool>

namespace talvenor {

ThemeInstalledFontList::ThemeInstalledFontList(CatalogFactory makeCatalog, QString systemFontFamily, QObject *parent)
    : QObject(parent)
    , m_makeCatalog(std::move(makeCatalog))
    , m_systemFontFamily(std::move(systemFontFamily))
{
}

ThemeInstalledFontList &ThemeInstalledFontList::shared()
{
    // One list for the life of the program: the fonts of the machine, read once.
    static ThemeInstalledFontList *list = new ThemeInstalledFontList(
        [] { return InstalledFontCatalog::create(); }, QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    return *list;
}

ThemeInstalledFontList::Built ThemeInstalledFontList::build(const CatalogFactory &makeCatalog,
                                                            const QString &systemFontFamily)
{
    // The factory must return a catalog, as it is used unchecked. It lives only for this call, and
    // the results are handed back by value.
    const std::unique_ptr<InstalledFontCatalog> catalog = makeCatalog();
    Built built{.choices = themeInstalledFonts::installedChoices(*catalog), .systemFace = std::nullopt};
    if (!systemFontFamily.isEmpty())
        built.systemFace = catalog->face(catalog->postScriptNameForFamily(systemFontFamily));
    return built;
}

void ThemeInstalledFontList::load()
{
    if (m_isStarted)
        return;
    // Set before the worker starts, so a second call made while it is still building does not
    // start another.
    m_isStarted = true;
    // The worker only carries the weak pointer; the list is looked at on the main thread, where
    // a list destroyed meanwhile drops the result.
    QThreadPool::globalInstance()->start(
        [self = QPointer<ThemeInstalledFontList>(this), makeCatalog = m_makeCatalog, family = m_systemFontFamily] {
            Built built = build(makeCatalog, family);
            MainThreadQueue::shared().post([self, built = std::move(built)]() mutable {
                if (self)
                    self->take(std::move(built));
            });
        });
}

void ThemeInstalledFontList::loadNow()
{
    if (m_isLoaded)
        return;
    // Keeps a later load() from starting a worker. One already running is not stopped; its result
    // is dropped in take().
    m_isStarted = true;
    take(build(m_makeCatalog, m_systemFontFamily));
}

void ThemeInstalledFontList::take(Built built)
{
    if (m_isLoaded)
        return;
    m_choices = std::move(built.choices);
    m_systemFace = std::move(built.systemFace);
    m_isLoaded = true;
    // Emitted last, so that slots find both the choices and the system face in place.
    Q_EMIT loaded();
}

} // namespace talvenor
