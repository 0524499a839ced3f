#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace talvenor {

// Totals since the first event; expiry never reduces them.
struct DashboardLifetimeAggregate {
    qint64 recordingCount = 0;
    double totalDurationSeconds = 0;
    qint64 totalCharacters = 0;
    double totalTimeSavedSeconds = 0;

    bool operator==(const DashboardLifetimeAggregate &) const = default;
};

// One dictation.
struct DashboardStatEvent {
    QString eventDate; // "yyyy-MM-dd"
    int eventHour = 0;
    qint64 count = 1;
    double durationSec = 0;
    qint64 charCount = 0;
    double timeSavedSec = 0;
    std::optional<QString> sourceApp;
    std::optional<int> contextLevel;
    std::optional<QString> sttModel;
    std::optional<QString> llmModel;

    bool operator==(const DashboardStatEvent &) const = default;
};

// The usage statistics as stored: the JSON object whose keys are the field names.
struct DashboardStatsPayload {
    DashboardLifetimeAggregate lifetimeAggregate;
    QList<DashboardStatEvent> events;
    std::optional<QString> firstEventDate;

    QByteArray toJson() const;
    // Absent when `json` is not this form (a required key missing or of the wrong type).
    static std::optional<DashboardStatsPayload> fromJson(const QByteArray &json);
    // The older form {firstRunAt, events}: the events kept, the aggregate summed from them and
    // the first date their smallest; absent when `json` is not that form either.
    static std::optional<DashboardStatsPayload> fromLegacyJson(const QByteArray &json);
    // The smallest event date in plain text order.
    std::optional<QString> earliestEventDate() const;

    bool operator==(const DashboardStatsPayload &) const = default;
};

} // namespace talvenor
