#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace talvenor::testing {

// One more preference a test's user has set.
struct PreferenceWrite {
    QString key;
    QVariant value;
};

// Writes a user past onboarding into the shared preference file the launched program reads: the
// program starts hidden, without the warm-up hint and in English, with `alsoSet` besides. Whether
// every write went through.
bool settleUserInEnglish(const QList<PreferenceWrite> &alsoSet = {});

} // namespace talvenor::testing
