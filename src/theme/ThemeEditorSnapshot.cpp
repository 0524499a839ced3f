/*
 * Finds which parts of a theme definition differ by encoding both versions as JSON trees and
 * walking them side by side. Objects are descended into, anything else is compared whole, and the
 * path of each difference is gathered and joined into one text. When encoding fails, a random text
 * is returned, so two failures don't look like the same edit.
 */
#include "theme/ThemeEditorSnapshot.h"

#include "theme/ThemeError.h"
#include "theme/ThemeJsonCoding.h"

#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>
#include <vector>

namespace talvenor {

namespace {

using Json = nlohmann::ordered_json;
using Member = std::pair<std::string_view, const Json *>;

// An object's members sorted by name, the order paths are reported in.
std::vector<Member> sortedMembers(const Json &object)
{
    // The entries point into the object, which must outlive them unchanged.
    std::vector<Member> members;
    members.reserve(object.size());
    for (auto member = object.begin(); member != object.end(); ++member)
        members.emplace_back(member.key(), &member.value());
    std::sort(members.begin(), members.end(), [](const Member &a, const Member &b) { return a.first < b.first; });
    return members;
}

// A null side means the member is absent there. An object present on one side only is reported as
// a single path, without its members.
void collectChangedPaths(const Json *previous, const Json *current, std::string &path, std::vector<std::string> &paths)
{
    if (previous && current && previous->is_object() && current->is_object()) {
        // Walk the union of both sorted member lists in one pass.
        const std::vector<Member> left = sortedMembers(*previous);
        const std::vector<Member> right = sortedMembers(*current);
        auto l = left.begin();
        auto r = right.begin();
        const std::size_t parentLength = path.size();
        while (l != left.end() || r != right.end()) {
            const Json *leftValue = nullptr;
            const Json *rightValue = nullptr;
            std::string_view key;
            // The smaller name advances alone and leaves the other side null. With a, c before and
            // b, c after, a counts as removed, b as added, and the two c are compared.
            if (r == right.end() || (l != left.end() && l->first < r->first)) {
                key = l->first;
                leftValue = (l++)->second;
            } else if (l == left.end() || r->first < l->first) {
                key = r->first;
                rightValue = (r++)->second;
            } else {
                key = l->first;
                leftValue = (l++)->second;
                rightValue = (r++)->second;
            }
            // All levels share one path buffer: the name is appended for the recursion and cut off
            // again, so the next sibling starts from the parent's path.
            path += '.';
            path += key;
            collectChangedPaths(leftValue, rightValue, path, paths);
            path.resize(parentLength);
        }
        return;
    }
    // Leaves, arrays among them, compare whole; an absent member differs from any value.
    const bool differs = (previous == nullptr) != (current == nullptr) || (previous && current && *previous != *current);
    if (differs)
        paths.push_back(path);
}

} // namespace

QString themeDefinition::changedKeyPaths(const ThemeDefinition &previous, const ThemeDefinition &current)
{
    try {
        // The trees parsing encode's text would give, built without the text.
        const Json previousJson = themeJson::encodeTree(previous);
        const Json currentJson = themeJson::encodeTree(current);
        std::string path;
        std::vector<std::string> paths;
        collectChangedPaths(&previousJson, &currentJson, path, paths);
        std::string joined;
        for (const std::string &each : paths) {
            if (!joined.empty())
                joined += ',';
            joined += each;
        }
        return QString::fromStdString(joined);
    } catch (const ThemeError &) {
    } catch (const nlohmann::json::exception &) {
    }
    // Reached only after a caught exception.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace talvenor
