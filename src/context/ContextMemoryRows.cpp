/*
 * Turns a decoded snapshot or profile, together with the reply it came from, into a new row for
 * the store. Both builders copy the text fields, flatten the lists through storedList and keep the
 * reply verbatim. They store nothing themselves; the caller inserts the row.
 */
#include "context/ContextMemoryRows.h"

#include "context/ContextDataJson.h"

#include <QUuid>

namespace talvenor::contextMemoryRows {

namespace {

// A list that is not set stays null, while an empty one becomes the text [], so the row keeps the
// difference.
std::optional<QString> storedList(const std::optional<QStringList> &list)
{
    return list ? std::optional(contextDataJson::compactList(*list)) : std::nullopt;
}

} // namespace

ContextSnapshot snapshotRow(const ContextSnapshotData &snapshot, const QString &reply, const QDateTime &createdAt)
{
    // The id is drawn on each call, so two rows built from the same reply are still distinct.
    return ContextSnapshot{.id = QUuid::createUuid(),
                           .createdAt = createdAt,
                           .topic = snapshot.topic,
                           .currentIntent = snapshot.currentIntent,
                           .domainFocus = snapshot.domainFocus,
                           .recentVocabulary = storedList(snapshot.recentVocabulary),
                           .entityCloud = storedList(snapshot.entityCloud),
                           .rawJSON = reply};
}

UserProfile profileRow(const UserProfileData &profile, const QString &reply, const QDateTime &createdAt)
{
    return UserProfile{.id = QUuid::createUuid(),
                       .createdAt = createdAt,
                       .identity = profile.identity,
                       .languageHabits = profile.languageHabits,
                       .primaryDomains = storedList(profile.primaryDomains),
                       .fixedEntities = storedList(profile.fixedEntities),
                       .rawJSON = reply,
                       .isActive = true};
}

} // namespace talvenor::contextMemoryRows
