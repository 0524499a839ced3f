#pragma once

#include <QSortFilterProxyModel>

namespace talvenor {

// The rows of the font picker whose display or PostScript name contains the query, ignoring
// case, in the list's own order; every row for an empty query.
class ThemeFontChoiceFilter final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ThemeFontChoiceFilter(QObject *parent = nullptr);

    void setQuery(const QString &query);
    const QString &query() const { return m_query; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_query;
};

} // namespace talvenor
