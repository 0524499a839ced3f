#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace talvenor::fuzzing {

inline void require(bool condition)
{
    if (!condition)
        std::abort();
}

// The input split into a key the request carried and the rest: the first byte chooses the key's
// length. Keys are made of the characters real keys use, so that the redaction placeholder can
// never contain one and a key found in a text is a key that leaked.
struct KeyAndBody {
    QString key;
    QByteArrayView body;
};

inline KeyAndBody keyAndBody(const std::uint8_t *data, std::size_t size)
{
    KeyAndBody split;
    if (size == 0)
        return split;
    const std::size_t keyBytes = std::min<std::size_t>(12 + data[0] % 24, size - 1);
    static constexpr char kKeyAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (std::size_t i = 0; i < keyBytes; ++i)
        split.key.append(QLatin1Char(kKeyAlphabet[data[1 + i] % (sizeof kKeyAlphabet - 1)]));
    split.body = QByteArrayView(reinterpret_cast<const char *>(data + 1 + keyBytes), qsizetype(size - 1 - keyBytes));
    return split;
}

inline void requireNoKey(const QString &text, const QString &key)
{
    require(key.size() < 12 || !text.contains(key));
}

} // namespace talvenor::fuzzing
