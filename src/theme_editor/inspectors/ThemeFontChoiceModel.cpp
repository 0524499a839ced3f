/*
 * Serves the installed fonts as a flat, read-only list. A new set of choices resets the whole
 * model, while a new current font only announces that the check state may have changed, which
 * leaves the view's selection and scroll position alone.
 */
#include "theme_editor/inspectors/ThemeFontChoiceModel.h"

#include "core/LanguageManager.h"

namespace talvenor {

// The tags are localised once here and reused for each row.
ThemeFontChoiceModel::ThemeFontChoiceModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_systemTag(localizedString(QStringLiteral("theme.editor.system_font")))
    , m_customTag(localizedString(QStringLiteral("theme.editor.custom_font")))
{
}

void ThemeFontChoiceModel::setChoices(QList<ThemeInstalledFontChoice> choices)
{
    beginResetModel();
    m_choices = std::move(choices);
    endResetModel();
}

void ThemeFontChoiceModel::setCurrentPostScriptName(const QString &postScriptName)
{
    if (m_currentPostScriptName == postScriptName)
        return;
    m_currentPostScriptName = postScriptName;
    // An empty list has no first or last index to announce.
    if (!m_choices.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_choices.size()) - 1), {IsCurrentRole});
}

int ThemeFontChoiceModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_choices.size());
}

QVariant ThemeFontChoiceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_choices.size())
        return {};
    const ThemeInstalledFontChoice &choice = m_choices.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return choice.displayName;
    case PostScriptNameRole:
        return choice.postScriptName;
    case TagRole:
        return choice.isSystem ? m_systemTag : m_customTag;
    case IsCurrentRole:
        // Worked out on request, so the check mark needs no update when the choices are replaced.
        return choice.postScriptName == m_currentPostScriptName;
    default:
        return {};
    }
}

} // namespace talvenor
