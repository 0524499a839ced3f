#pragma once

#include <QString>
#include <QStringList>

// The order of glossary terms.
namespace talvenor::glossaryTermText {

// Code point order of the canonical composed forms, the first difference deciding and a proper
// prefix first; negative, zero or positive.
int compare(const QString &a, const QString &b);

} // namespace talvenor::glossaryTermText
