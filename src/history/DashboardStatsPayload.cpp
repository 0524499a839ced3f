/*
 * Turns the usage statistics into JSON text and back. Writing goes through toJson, with one object
 * built per event; both readers start at parse and share eventsFrom. Reading is all or nothing: a
 * missing required key or a wrongly typed field, even in one event, makes the whole result absent
 * instead of yielding a partly filled payload. The two stored forms are told apart by what they
 * must contain, lifetimeAggregate in one and a numeric firstRunAt in the other. Nothing here
 * touches storage or keeps state.
 */
#include "history/DashboardStatsPayload.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace talvenor {

namespace {

using Json = nlohmann::json;

// A JSON number that is a whole number, as an integer field must be.
std::optional<qint64> integerAt(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<qint64>();
    // A whole number may also be written as 3.0, which passes as 3, while 3.5 is refused. The
    // bound lies just under 2^53 (about 9.007e15), so a double inside it holds its whole number
    // exactly and the cast below cannot overflow.
    const double value = it->get<double>();
    if (!std::isfinite(value) || std::trunc(value) != value || std::fabs(value) > 9.0e15)
        return std::nullopt;
    return qint64(value);
}

std::optional<double> doubleAt(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

std::optional<QString> stringAt(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// An optional field: absent or null is fine; present with another type is not.
template<typename T, typename Reader>
bool readOptional(const Json &object, const char *key, std::optional<T> &out, Reader read)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    auto value = read(object, key);
    if (!value)
        return false;
    out = T(*value);
    return true;
}

std::optional<DashboardStatEvent> eventFrom(const Json &object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto date = stringAt(object, "eventDate");
    const auto hour = integerAt(object, "eventHour");
    const auto count = integerAt(object, "count");
    const auto duration = doubleAt(object, "durationSec");
    const auto characters = integerAt(object, "charCount");
    const auto saved = doubleAt(object, "timeSavedSec");
    if (!date || !hour || !count || !duration || !characters || !saved)
        return std::nullopt;
    // Filled by position, so the order must follow the fields of DashboardStatEvent; the four
    // empty braces are the optional fields, read next.
    DashboardStatEvent event{*date, int(*hour), *count, *duration, *characters, *saved, {}, {}, {}, {}};
    if (!readOptional(object, "sourceApp", event.sourceApp, stringAt)
        || !readOptional(object, "contextLevel", event.contextLevel, integerAt)
        || !readOptional(object, "sttModel", event.sttModel, stringAt)
        || !readOptional(object, "llmModel", event.llmModel, stringAt))
        return std::nullopt;
    return event;
}

std::optional<QList<DashboardStatEvent>> eventsFrom(const Json &object)
{
    const auto it = object.find("events");
    if (it == object.end() || !it->is_array())
        return std::nullopt;
    QList<DashboardStatEvent> events;
    events.reserve(qsizetype(it->size()));
    for (const Json &item : *it) {
        auto event = eventFrom(item);
        // One bad entry discards the list. Skipping it instead would let fromLegacyJson sum totals
        // that silently lack a dictation.
        if (!event)
            return std::nullopt;
        events.append(std::move(*event));
    }
    return events;
}

Json toJson(const DashboardStatEvent &event)
{
    Json object{{"eventDate", event.eventDate.toStdString()}, {"eventHour", event.eventHour},
                {"count", event.count},                       {"durationSec", event.durationSec},
                {"charCount", event.charCount},               {"timeSavedSec", event.timeSavedSec}};
    // Unset fields are left out rather than written as null; readOptional takes both as empty.
    if (event.sourceApp)
        object["sourceApp"] = event.sourceApp->toStdString();
    if (event.contextLevel)
        object["contextLevel"] = *event.contextLevel;
    if (event.sttModel)
        object["sttModel"] = event.sttModel->toStdString();
    if (event.llmModel)
        object["llmModel"] = event.llmModel->toStdString();
    return object;
}

std::optional<Json> parse(const QByteArray &json)
{
    // The last argument turns exceptions off, so broken text comes back as a discarded value.
    // Empty bytes are broken text too, which is how a store with nothing in it ends up absent.
    Json document = Json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    return document;
}

} // namespace

QByteArray DashboardStatsPayload::toJson() const
{
    // Made as an array explicitly: a default Json is null, and with no events eventsFrom would
    // then refuse the text on the next load.
    Json events = Json::array();
    // The member toJson hides the free function of the same name, hence the qualified call.
    for (const DashboardStatEvent &event : this->events)
        events.push_back(talvenor::toJson(event));
    Json object{{"lifetimeAggregate",
                 {{"recordingCount", lifetimeAggregate.recordingCount},
                  {"totalDurationSeconds", lifetimeAggregate.totalDurationSeconds},
                  {"totalCharacters", lifetimeAggregate.totalCharacters},
                  {"totalTimeSavedSeconds", lifetimeAggregate.totalTimeSavedSeconds}}},
                {"events", std::move(events)}};
    if (firstEventDate)
        object["firstEventDate"] = firstEventDate->toStdString();
    // A text that is not valid UTF-8 cannot occur (every text comes from a QString), so the
    // replacing error handler never changes anything; it only keeps dump() from throwing.
    return QByteArray::fromStdString(object.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<DashboardStatsPayload> DashboardStatsPayload::fromJson(const QByteArray &json)
{
    const std::optional<Json> document = parse(json);
    if (!document)
        return std::nullopt;
    const auto aggregate = document->find("lifetimeAggregate");
    if (aggregate == document->end() || !aggregate->is_object())
        return std::nullopt;
    const auto count = integerAt(*aggregate, "recordingCount");
    const auto duration = doubleAt(*aggregate, "totalDurationSeconds");
    const auto characters = integerAt(*aggregate, "totalCharacters");
    const auto saved = doubleAt(*aggregate, "totalTimeSavedSeconds");
    auto events = eventsFrom(*document);
    if (!count || !duration || !characters || !saved || !events)
        return std::nullopt;
    DashboardStatsPayload payload{{*count, *duration, *characters, *saved}, std::move(*events), {}};
    if (!readOptional(*document, "firstEventDate", payload.firstEventDate, stringAt))
        return std::nullopt;
    return payload;
}

std::optional<DashboardStatsPayload> DashboardStatsPayload::fromLegacyJson(const QByteArray &json)
{
    const std::optional<Json> document = parse(json);
    // firstRunAt only marks the older form; its value is not used. The test is for presence, so a
    // stored 0 passes as well.
    if (!document || !doubleAt(*document, "firstRunAt"))
        return std::nullopt;
    auto events = eventsFrom(*document);
    if (!events)
        return std::nullopt;
    DashboardStatsPayload payload;
    payload.events = std::move(*events);
    // That form has no stored totals, so they can cover only the events still in it: two events of
    // 30 and 12.5 seconds with a count of 1 each give 2 recordings and 42.5 seconds.
    for (const DashboardStatEvent &event : payload.events) {
        payload.lifetimeAggregate.recordingCount += event.count;
        payload.lifetimeAggregate.totalDurationSeconds += event.durationSec;
        payload.lifetimeAggregate.totalCharacters += event.charCount;
        payload.lifetimeAggregate.totalTimeSavedSeconds += event.timeSavedSec;
    }
    payload.firstEventDate = payload.earliestEventDate();
    return payload;
}

std::optional<QString> DashboardStatsPayload::earliestEventDate() const
{
    std::optional<QString> earliest;
    // Text order equals date order for zero-padded dates: "2024-09-30" sorts before "2024-10-01".
    // Texts that are no date take part in the comparison too, and an empty list gives no date.
    for (const DashboardStatEvent &event : events) {
        if (!earliest || event.eventDate < *earliest)
            earliest = event.eventDate;
    }
    return earliest;
}

} // namespace talvenor
