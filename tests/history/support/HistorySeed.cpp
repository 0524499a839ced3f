/*
 * Fills the recording table directly with one prepared INSERT that is reused for each row, without
 * going through the history store. An error from preparing or running it ends the loop and travels
 * out through perform(), where it becomes false.
 */
#include "history/support/HistorySeed.h"

#include "history/StoreValues.h"
#include "platform/PersistenceContainer.h"

#include <QUuid>

namespace talvenor::testing {

bool seedRecordings(PersistenceContainer &container, int count, const QDateTime &oldest, const QStringList &texts,
                    const QStringList &applications)
{
    const auto failure = container.perform(PersistenceContainer::Mode::write, [&](StoreSession &session) {
        StoreError error;
        auto insert = session.prepare("INSERT INTO Recording (id, title, originalText, createdAt, durationSeconds, "
                                      "sourceApp, isRecoveredByRerecognition, contextLevelUsed) "
                                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 0)",
                                      &error);
        if (!insert)
            return std::optional(error);
        for (int i = 0; i < count; ++i) {
            // Both lists are walked round by remainder, so neither may be empty when count is
            // above zero. With three texts, row 4 takes the text at index 1 and is dated four
            // seconds after `oldest`.
            const QString text = texts.at(i % texts.size());
            // A statement that has run must be reset before SQLite accepts new bindings.
            insert->reset();
            insert->bind(1, storeValues::idText(QUuid::createUuid()));
            insert->bind(2, text.left(50));
            insert->bind(3, text);
            storeValues::bindTime(*insert, 4, oldest.addSecs(i));
            // Durations run from 2.0 to 41.0 seconds and then repeat: row 39 gets 41.0, row 40
            // gets 2.0 again.
            insert->bind(5, 2.0 + i % 40);
            insert->bind(6, applications.at(i % applications.size()));
            if (auto failed = insert->run())
                return failed;
        }
        return std::optional<StoreError>();
    });
    return !failure;
}

} // namespace talvenor::testing
