/*
 * Stores context snapshots and user profiles as database rows and reads them back. Each public
 * method makes one call to the container in write or read mode, and the lambda it passes runs the
 * statements on the session it is given. Writes return an error or nothing, while reads collect
 * rows into a local list and return either that list, its first row or the error. The SQL texts,
 * the bind functions and the row readers depend on one shared column order, so a column change has
 * to be made in all of them together.
 */
#include "history/ContextMemoryRepository.h"

#include "history/StoreQueries.h"
#include "history/StoreValues.h"
#include "platform/PersistenceContainer.h"

namespace talvenor {

namespace {

using storeQueries::bindNothing;
using storeQueries::collect;
using storeQueries::run;
using storeValues::bindTime;
using storeValues::idText;
using storeValues::timeAt;
using storeValues::uuidAt;

// This order is used twice with different counting: parameters are numbered from 1 and result
// columns from 0. The topic, for instance, is bound as ?3 but read from column 2.
#define SNAPSHOT_COLUMNS "id, createdAt, topic, currentIntent, domainFocus, recentVocabulary, entityCloud, rawJSON"
#define PROFILE_COLUMNS "id, createdAt, identity, languageHabits, primaryDomains, fixedEntities, rawJSON, isActive"

constexpr const char *kInsertSnapshot = "INSERT INTO ContextSnapshot (" SNAPSHOT_COLUMNS
                                        ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// The numbered parameters keep the insert's positions, with the id as ?1 in the WHERE clause, so
// bindSnapshot serves both statements unchanged.
constexpr const char *kUpdateSnapshot = "UPDATE ContextSnapshot SET createdAt = ?2, topic = ?3, currentIntent = ?4, "
                                        "domainFocus = ?5, recentVocabulary = ?6, entityCloud = ?7, rawJSON = ?8 "
                                        "WHERE id = ?1";
// The start time itself is included, and rows come oldest first. Equal times are ordered by rowid,
// which keeps the result stable.
constexpr const char *kSnapshotsSince = "SELECT " SNAPSHOT_COLUMNS " FROM ContextSnapshot WHERE createdAt >= ?1 "
                                        "ORDER BY createdAt ASC, rowid ASC";
// The same ordering reversed: of two snapshots with equal times, the one with the higher rowid
// wins.
constexpr const char *kLatestSnapshot = "SELECT " SNAPSHOT_COLUMNS " FROM ContextSnapshot "
                                        "ORDER BY createdAt DESC, rowid DESC LIMIT 1";
constexpr const char *kDeactivateProfiles = "UPDATE UserProfile SET isActive = 0 WHERE isActive != 0";
constexpr const char *kInsertProfile = "INSERT INTO UserProfile (" PROFILE_COLUMNS
                                       ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr const char *kUpdateProfile = "UPDATE UserProfile SET createdAt = ?2, identity = ?3, languageHabits = ?4, "
                                       "primaryDomains = ?5, fixedEntities = ?6, rawJSON = ?7, isActive = ?8 "
                                       "WHERE id = ?1";
// Should more than one row be marked active, the newest is taken, so a reader gets at most one
// profile.
constexpr const char *kActiveProfile = "SELECT " PROFILE_COLUMNS " FROM UserProfile WHERE isActive != 0 "
                                       "ORDER BY createdAt DESC, rowid DESC LIMIT 1";

#undef SNAPSHOT_COLUMNS
#undef PROFILE_COLUMNS

void bindSnapshot(StoreStatement &statement, const ContextSnapshot &snapshot)
{
    statement.bind(1, idText(snapshot.id));
    bindTime(statement, 2, snapshot.createdAt);
    statement.bind(3, snapshot.topic);
    statement.bind(4, snapshot.currentIntent);
    statement.bind(5, snapshot.domainFocus);
    statement.bind(6, snapshot.recentVocabulary);
    statement.bind(7, snapshot.entityCloud);
    statement.bind(8, snapshot.rawJSON);
}

// The values initialise the struct by position, so its fields must be declared in the order of the
// columns.
ContextSnapshot snapshotAt(const StoreStatement &row)
{
    return ContextSnapshot{uuidAt(row, 0),       timeAt(row, 1),           row.optionalText(2),
                           row.optionalText(3),  row.optionalText(4),      row.optionalText(5),
                           row.optionalText(6),  row.optionalText(7)};
}

void bindProfile(StoreStatement &statement, const UserProfile &profile)
{
    statement.bind(1, idText(profile.id));
    bindTime(statement, 2, profile.createdAt);
    statement.bind(3, profile.identity);
    statement.bind(4, profile.languageHabits);
    statement.bind(5, profile.primaryDomains);
    statement.bind(6, profile.fixedEntities);
    statement.bind(7, profile.rawJSON);
    // The flag is stored as the integer 1 or 0, the form that the isActive conditions in the SQL
    // compare against.
    statement.bind(8, qint64(profile.isActive ? 1 : 0));
}

// Reads the flag as true for every nonzero integer, matching the SQL test isActive != 0.
UserProfile profileAt(const StoreStatement &row)
{
    return UserProfile{uuidAt(row, 0),      timeAt(row, 1),      row.optionalText(2), row.optionalText(3),
                       row.optionalText(4), row.optionalText(5), row.optionalText(6), row.integer(7) != 0};
}

} // namespace

ContextMemoryRepository::ContextMemoryRepository(PersistenceContainer &container)
    : m_container(container)
{
}

std::optional<StoreError> ContextMemoryRepository::insertSnapshot(const ContextSnapshot &snapshot)
{
    return m_container.perform(PersistenceContainer::Mode::write, [&](StoreSession &session) {
        return run(session, kInsertSnapshot, [&](StoreStatement &s) { bindSnapshot(s, snapshot); });
    });
}

std::optional<StoreError> ContextMemoryRepository::updateSnapshot(const ContextSnapshot &snapshot)
{
    return m_container.perform(PersistenceContainer::Mode::write, [&](StoreSession &session) {
        return run(session, kUpdateSnapshot, [&](StoreStatement &s) { bindSnapshot(s, snapshot); }, true);
    });
}

std::variant<QList<ContextSnapshot>, StoreError> ContextMemoryRepository::snapshotsSince(const QDateTime &start)
{
    QList<ContextSnapshot> snapshots;
    const auto failure = m_container.perform(PersistenceContainer::Mode::read, [&](StoreSession &session) {
        return collect(session, kSnapshotsSince, [&](StoreStatement &s) { bindTime(s, 1, start); }, snapshotAt,
                       snapshots);
    });
    // On failure the list is discarded, so rows collected before the error never reach the caller
    // as if they were complete. An empty list is a successful answer.
    if (failure)
        return *failure;
    return snapshots;
}

std::variant<std::optional<ContextSnapshot>, StoreError> ContextMemoryRepository::latestSnapshot()
{
    QList<ContextSnapshot> snapshots;
    const auto failure = m_container.perform(PersistenceContainer::Mode::read, [&](StoreSession &session) {
        return collect(session, kLatestSnapshot, bindNothing, snapshotAt, snapshots);
    });
    if (failure)
        return *failure;
    // No snapshot is a success holding an empty optional, distinct from the StoreError
    // alternative; callers have to check both levels.
    return snapshots.isEmpty() ? std::nullopt : std::optional(snapshots.first());
}

// The profile is taken by value, so forcing it active changes this copy and not the caller's
// object.
std::optional<StoreError> ContextMemoryRepository::replaceActiveProfile(UserProfile profile)
{
    profile.isActive = true;
    return m_container.perform(PersistenceContainer::Mode::write, [&](StoreSession &session) {
        // Deactivation must come before the insert, since the other order would switch off the new
        // row as well. If it fails, the insert is skipped and the error returned.
        if (auto failure = run(session, kDeactivateProfiles, bindNothing))
            return failure;
        return run(session, kInsertProfile, [&](StoreStatement &s) { bindProfile(s, profile); });
    });
}

// Writes isActive as the caller passes it and leaves other rows alone, so switching to a new
// active profile belongs in replaceActiveProfile.
std::optional<StoreError> ContextMemoryRepository::updateProfile(const UserProfile &profile)
{
    return m_container.perform(PersistenceContainer::Mode::write, [&](StoreSession &session) {
        return run(session, kUpdateProfile, [&](StoreStatement &s) { bindProfile(s, profile); }, true);
    });
}

std::variant<std::optional<UserProfile>, StoreError> ContextMemoryRepository::activeProfile()
{
    QList<UserProfile> profiles;
    const auto failure = m_container.perform(PersistenceContainer::Mode::read, [&](StoreSession &session) {
        return collect(session, kActiveProfile, bindNothing, profileAt, profiles);
    });
    if (failure)
        return *failure;
    // An empty optional here means that no row is marked active, even if inactive profiles exist.
    return profiles.isEmpty() ? std::nullopt : std::optional(profiles.first());
}

} // namespace talvenor
