/*
 * Runs the context and recording repositories against a real store in a temporary directory,
 * through the container that PersistenceController provides. Each test writes rows with fixed
 * times, reads them back through valueOf and compares order, limits and content. The write calls
 * return a value that is true on failure, so ASSERT_FALSE there means that the row was stored.
 */
#include "history/ContextMemoryRepository.h"
#include "history/PersistenceController.h"
#include "history/RecordingRepository.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

const QDateTime kStart = QDateTime::fromString(QStringLiteral("2026-01-31T09:00:00Z"), Qt::ISODate);

// Unwraps a result. An error fails the test with its message but does not stop it: the caller goes
// on with a default-constructed value.
template<typename T>
T valueOf(std::variant<T, StoreError> result)
{
    if (auto *error = std::get_if<StoreError>(&result))
        ADD_FAILURE() << error->message.toStdString();
    return std::holds_alternative<T>(result) ? std::get<T>(std::move(result)) : T{};
}

class ContextMemoryRepositoryTest : public ::testing::Test {
protected:
    // The order of these members matters: the directory must exist before the store opens in it,
    // and it outlives the store because members are destroyed in reverse.
    QTemporaryDir m_dir;
    PersistenceController m_persistence{m_dir.path()};
    ContextMemoryRepository m_context{m_persistence.container()};
};

TEST_F(ContextMemoryRepositoryTest, SnapshotsAreListedOldestFirstFromAStartAndTheNewestCanBeEdited)
{
    QList<ContextSnapshot> snapshots;
    for (int i = 0; i < 3; ++i) {
        snapshots.append({QUuid::createUuid(), kStart.addSecs(60 * i), QStringLiteral("topic %1").arg(i), {}, {},
                          QStringLiteral(R"(["a","b"])"), {}, QStringLiteral("{}")});
        ASSERT_FALSE(m_context.insertSnapshot(snapshots.last()));
    }
    // The start is inclusive: it is exactly the time of the second snapshot, so the second and
    // third are expected.
    EXPECT_EQ(valueOf(m_context.snapshotsSince(kStart.addSecs(60))), snapshots.mid(1));
    EXPECT_EQ(valueOf(m_context.latestSnapshot()), snapshots[2]);

    ContextSnapshot edited = snapshots[2];
    edited.currentIntent = QStringLiteral("writing a report");
    ASSERT_FALSE(m_context.updateSnapshot(edited));
    EXPECT_EQ(valueOf(m_context.latestSnapshot()), edited);
    ContextSnapshot unknown = edited;
    unknown.id = QUuid::createUuid();
    // An update does not insert: an id that is not stored is an error.
    EXPECT_TRUE(m_context.updateSnapshot(unknown));
}

TEST_F(ContextMemoryRepositoryTest, ANewProfileReplacesTheActiveOneAndAFailedReplacementKeepsIt)
{
    UserProfile first{QUuid::createUuid(), kStart, QStringLiteral("engineer"), {}, {}, {}, {}, false};
    ASSERT_FALSE(m_context.replaceActiveProfile(first));
    UserProfile second = first;
    second.id = QUuid::createUuid();
    second.createdAt = kStart.addDays(1);
    second.identity = QStringLiteral("writer");
    ASSERT_FALSE(m_context.replaceActiveProfile(second));

    const std::optional<UserProfile> active = valueOf(m_context.activeProfile());
    ASSERT_TRUE(active);
    EXPECT_EQ(active->id, second.id);
    // The profile was handed over with isActive false, so it is replaceActiveProfile that sets the
    // flag.
    EXPECT_TRUE(active->isActive);

    // Storing a profile under an id that exists fails, and the one in force stays in force.
    UserProfile clash = first;
    clash.createdAt = kStart.addDays(2);
    // The reused id makes the insert fail. The second profile must still be active afterwards, so
    // switching it off may not outlast the failed insert.
    EXPECT_TRUE(m_context.replaceActiveProfile(clash));
    EXPECT_EQ(valueOf(m_context.activeProfile())->id, second.id);
}

TEST_F(ContextMemoryRepositoryTest, HistoryRowsSinceAStartCanBeLimitedToTheUsersEdits)
{
    RecordingRepository recordings(m_persistence.container());
    QList<QUuid> ids;
    for (int i = 0; i < 4; ++i) {
        Recording row;
        row.id = QUuid::createUuid();
        row.createdAt = kStart.addSecs(60 * i);
        row.originalText = QStringLiteral("row %1").arg(i);
        // Rows 1 and 3 get an edit, rows 0 and 2 do not.
        if (i % 2 == 1)
            row.userEditedText = QStringLiteral("edited %1").arg(i);
        ASSERT_FALSE(recordings.insert(row));
        ids.append(row.id);
    }
    const auto idsOf = [](const QList<Recording> &rows) {
        QList<QUuid> found;
        for (const Recording &row : rows)
            found.append(row.id);
        return found;
    };
    // Again the start is inclusive: row 1 was created exactly then, and only row 0 is left out.
    EXPECT_EQ(idsOf(valueOf(recordings.fetchSince(kStart.addSecs(60), RecordingRepository::Rows::all))), ids.mid(1));
    EXPECT_EQ(idsOf(valueOf(recordings.fetchSince(kStart, RecordingRepository::Rows::userEditedOnly))),
              (QList<QUuid>{ids[1], ids[3]}));
}

} // namespace
