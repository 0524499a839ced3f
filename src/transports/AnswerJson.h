#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <nlohmann/json.hpp>

// What a service answers, read as JSON. A byte that is not UTF-8 costs only itself: it is read
// as U+FFFD (the replacement character), so the words around it, and the rest of the answer,
// are read as they were sent. The JSON reader alone would refuse the whole answer.
namespace talvenor::answerJson {

// `bytes` with every sequence that is not UTF-8 replaced by U+FFFD; unchanged when valid.
QByteArray withValidUtf8(QByteArrayView bytes);
// The JSON of `bytes` after withValidUtf8; a discarded value when they are not JSON.
nlohmann::json parse(QByteArrayView bytes);

} // namespace talvenor::answerJson
