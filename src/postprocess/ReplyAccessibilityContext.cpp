#include "postprocess/ReplyAccessibilityContext.h"

namespace talvenor {

namespace {

// Unicode scalars of `text` that are not white space or line breaks.
qsizetype visibleScalarCount(const QString &text)
{
    qsizetype count = 0;
    for (const char32_t scalar : text.toUcs4()) {
        if (!QChar::isSpace(scalar))
            ++count;
    }
    return count;
}

bool tellsWhoOrWhat(const ReplyAccessibilityItem &item)
{
    return item.position == ReplyAccessibilityPosition::left || item.position == ReplyAccessibilityPosition::right ||
           item.kind == ReplyAccessibilityItemKind::heading || item.kind == ReplyAccessibilityItemKind::label;
}

} // namespace

bool ReplyAccessibilityContext::isUsable() const
{
    qsizetype visible = 0;
    bool hasAnchor = false;
    for (const ReplyAccessibilityItem &item : items) {
        visible += visibleScalarCount(item.text);
        hasAnchor = hasAnchor || tellsWhoOrWhat(item);
    }
    return visible >= 4 && hasAnchor;
}

qsizetype ReplyAccessibilityContext::totalUTF16Length() const
{
    qsizetype total = 0;
    for (const ReplyAccessibilityItem &item : items)
        total += item.text.size();
    return total;
}

nlohmann::json ReplyAccessibilityContext::toJson() const
{
    nlohmann::json itemArray = nlohmann::json::array();
    for (const ReplyAccessibilityItem &item : items) {
        itemArray.push_back({{"text", item.text.toStdString()},
                             {"kind", kReplyAccessibilityItemKindTable.text(item.kind).toStdString()},
                             {"position", kReplyAccessibilityPositionTable.text(item.position).toStdString()}});
    }
    // nlohmann::json keeps object members sorted by name.
    return {{"version", version}, {"items", std::move(itemArray)}, {"truncated", truncated}};
}

QByteArray ReplyAccessibilityContext::promptJson() const
{
    // A "/" can only stand inside a string in JSON text, so escaping every one is exact.
    QByteArray json = QByteArray::fromStdString(toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return json.replace("/", "\\/");
}

} // namespace talvenor
