#pragma once

#include "core/EnumTable.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

namespace talvenor {

// What sort of element an item's text came from.
enum class ReplyAccessibilityItemKind { text, heading, label, status };

inline constexpr EnumTable<ReplyAccessibilityItemKind, 4> kReplyAccessibilityItemKindTable{{{
    {ReplyAccessibilityItemKind::text, "text"},
    {ReplyAccessibilityItemKind::heading, "heading"},
    {ReplyAccessibilityItemKind::label, "label"},
    {ReplyAccessibilityItemKind::status, "status"},
}}};

// Where the centre of the item's element lies across the conversation: which side sent it.
enum class ReplyAccessibilityPosition { left, center, right, unknown };

inline constexpr EnumTable<ReplyAccessibilityPosition, 4> kReplyAccessibilityPositionTable{{{
    {ReplyAccessibilityPosition::left, "left"},
    {ReplyAccessibilityPosition::center, "center"},
    {ReplyAccessibilityPosition::right, "right"},
    {ReplyAccessibilityPosition::unknown, "unknown"},
}}};

struct ReplyAccessibilityItem {
    QString text; // white space collapsed, never empty, at most 2000 UTF-16 code units
    ReplyAccessibilityItemKind kind = ReplyAccessibilityItemKind::text;
    ReplyAccessibilityPosition position = ReplyAccessibilityPosition::unknown;

    friend bool operator==(const ReplyAccessibilityItem &, const ReplyAccessibilityItem &) = default;
};

// The conversation of the target window as read from its accessibility tree, in reading order.
struct ReplyAccessibilityContext {
    static constexpr int kVersion = 1;

    int version = kVersion;
    QList<ReplyAccessibilityItem> items;
    bool truncated = false; // the reader left text out at one of its limits

    friend bool operator==(const ReplyAccessibilityContext &, const ReplyAccessibilityContext &) = default;

    // Worth sending: at least four characters that are not white space, and at least one item
    // that tells who wrote what (a side) or what it is (a heading or a label).
    bool isUsable() const;
    // The UTF-16 lengths of all item texts together.
    qsizetype totalUTF16Length() const;

    // {"items": [{"kind", "position", "text"}], "truncated", "version"}.
    nlohmann::json toJson() const;
    // The JSON as the prompt carries it: keys sorted, compact, UTF-8 as it is, "/" written "\/".
    QByteArray promptJson() const;
};

} // namespace talvenor
