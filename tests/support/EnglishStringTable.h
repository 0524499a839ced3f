#pragma once

#include <QString>

namespace talvenor::testing {

// A text of the program's English string tables (resources/en.lproj/<table>); empty when missing.
QString englishText(const QString &table, const QString &key);

} // namespace talvenor::testing
