/*
 * Narrows the font list to the rows matching a query, leaving the match itself to
 * themeInstalledFonts::matches().
 */
#include "theme_editor/inspectors/ThemeFontChoiceFilter.h"

#include "theme_editor/inspectors/ThemeFontChoiceModel.h"

namespace talvenor {

ThemeFontChoiceFilter::ThemeFontChoiceFilter(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

void ThemeFontChoiceFilter::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    invalidateRowsFilter();
}

bool ThemeFontChoiceFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_query.isEmpty())
        return true;
    const auto *choices = qobject_cast<const ThemeFontChoiceModel *>(sourceModel());
    // With a query set, only top-level rows of a ThemeFontChoiceModel can pass, since the match
    // needs the choice itself and not its displayed text.
    if (!choices || sourceParent.isValid() || sourceRow >= choices->choices().size())
        return false;
    return themeInstalledFonts::matches(choices->choices().at(sourceRow), m_query);
}

} // namespace talvenor
