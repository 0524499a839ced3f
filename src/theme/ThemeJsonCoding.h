#pragma once

#include "theme/ThemeError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <nlohmann/json_fwd.hpp>

// The JSON form of a theme definition and of each of its token types: every field under its own
// name, absent optional fields left out, enumerations as their stored texts. Decoding is strict
// (a missing key or a wrong JSON type fails the whole value and names its key path), fills in
// nothing except the weight of a text style stored in the older "bold" form, and ignores keys
// it does not know. Pure; any thread.
namespace talvenor {

struct ThemeDefinition;

class ThemeDecodingError : public ThemeError {
public:
    enum class Reason { malformedJson, missingKey, wrongType, unknownValue };

    // keyPath: dotted member names from the top ("capsule.background.color"); empty for the top.
    // expected: what a wrong type should have been ("a number").
    ThemeDecodingError(Reason reason, QString keyPath, QString expected = {});

    Reason reason() const { return m_reason; }
    const QString &keyPath() const { return m_keyPath; }

private:
    Reason m_reason;
    QString m_keyPath;
};

// JSON has no form for NaN or an infinity.
class ThemeEncodingError : public ThemeError {
public:
    explicit ThemeEncodingError(QString keyPath);
    const QString &keyPath() const { return m_keyPath; }

private:
    QString m_keyPath;
};

struct ThemeJsonFormat {
    bool isPretty = false;
    // Members in name order instead of declaration order.
    bool hasSortedKeys = false;
};

namespace themeJson {

// T is ThemeDefinition or one of its token types (ThemeTokens.h).
template<typename T>
T decode(QByteArrayView data);
template<typename T>
QByteArray encode(const T &value, ThemeJsonFormat format = {});
// The definition's JSON value as encode writes it, members in declaration order: what parsing
// encode's text gives, without the text. Throws ThemeEncodingError as encode does.
nlohmann::ordered_json encodeTree(const ThemeDefinition &definition);

} // namespace themeJson

} // namespace talvenor
