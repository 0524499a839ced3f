#pragma once

#include "theme_editor/inspectors/ThemeInstalledFontChoice.h"

#include <QAbstractListModel>

namespace talvenor {

// The font picker's rows: one per installed choice, in the list's order, with the choice's
// names, its tag ("theme.editor.system_font" or "theme.editor.custom_font", localised) and
// whether it is the theme's current font (the check mark). Main thread only.
class ThemeFontChoiceModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PostScriptNameRole = Qt::UserRole + 1,
        TagRole,
        IsCurrentRole,
    };

    explicit ThemeFontChoiceModel(QObject *parent = nullptr);

    void setChoices(QList<ThemeInstalledFontChoice> choices);
    const QList<ThemeInstalledFontChoice> &choices() const { return m_choices; }
    // The PostScript name that carries the check mark.
    void setCurrentPostScriptName(const QString &postScriptName);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<ThemeInstalledFontChoice> m_choices;
    QString m_currentPostScriptName;
    QString m_systemTag;
    QString m_customTag;
};

} // namespace talvenor
