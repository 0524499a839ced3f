#pragma once

#include "platform/PreferenceStore.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QTemporaryDir>
#include <QVariant>

namespace talvenor::testing {

// A real shared store in a temporary folder that logs every write, in order, with the value
// written.
class ProgressStoreFixture {
public:
    using Write = QPair<QString, QVariant>;

    ProgressStoreFixture()
    {
        QObject::connect(&store, &PreferenceStore::valueChanged, &store,
                         [this](const QString &key) { writes.append({key, store.value(key)}); });
    }

    QTemporaryDir folder;
    PreferenceStore store{folder.filePath(QStringLiteral("shared.json"))};
    QList<Write> writes;

    static Write stepWrite(int rawValue) { return {QStringLiteral("Talvenor.onboardingCurrentStepV2"), rawValue}; }
    static Write completedWrite() { return {QStringLiteral("Talvenor.onboardingCompletedV2"), true}; }
};

} // namespace talvenor::testing
