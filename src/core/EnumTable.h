/*
 * Maps enumeration values to text and back by scanning a small fixed array, so one list serves
 * both directions and the two cannot drift apart.
 */
#pragma once

#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace talvenor {

// One explicit table from an enumeration to its stored or sent text, walked both ways.
template<typename Enum, std::size_t Count>
struct EnumTable {
    // The first matching row wins in either direction, so values and texts should each be unique.
    // Texts are read as Latin-1.
    std::array<std::pair<Enum, const char *>, Count> entries;

    QString text(Enum value) const
    {
        for (const auto &[candidate, text] : entries) {
            if (candidate == value)
                return QString::fromLatin1(text);
        }
        // A value without a row gives a null string, not a failure.
        return {};
    }

    std::optional<Enum> value(QStringView text) const
    {
        for (const auto &[candidate, candidateText] : entries) {
            if (text == QLatin1String(candidateText))
                return candidate;
        }
        return std::nullopt;
    }

    std::optional<Enum> value(const std::string &text) const { return value(QString::fromStdString(text)); }

    constexpr std::array<Enum, Count> allCases() const
    {
        // Keeps the order of the rows.
        std::array<Enum, Count> cases{};
        for (std::size_t i = 0; i < Count; ++i)
            cases[i] = entries[i].first;
        return cases;
    }
};

} // namespace talvenor
