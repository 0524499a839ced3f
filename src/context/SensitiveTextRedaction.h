#pragma once

#include <QString>

// Personal data masked before recent dictations leave the machine for the context memory's
// requests: 18-character identity numbers, mobile numbers, e-mail addresses and key-like tokens
// become fixed bracketed tags. The rules run in that order over the whole text, each replacing
// every match; none is anchored, so a number inside a longer run of digits is caught too, and
// "\d" is any decimal digit, not only ASCII ones.
namespace talvenor::sensitiveTextRedaction {

QString redactSensitiveText(const QString &text);

} // namespace talvenor::sensitiveTextRedaction
