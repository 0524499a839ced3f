/*
 * Turns the outcome of a size-limited file read into one of four statuses, moving the bytes out on
 * success and attaching a reason when the file is unreadable or refused.
 */
#include "platform/PreferenceFileReader.h"

#include "platform/RegularFile.h"

namespace talvenor {

PreferenceFileReader::Result PreferenceFileReader::read(const QString &filePath) const
{
    regularFile::Contents file = regularFile::read(filePath, kMaximumBytes);
    switch (file.refusal) {
    case regularFile::Refusal::none:
        return {Status::read, std::move(file.bytes), {}};
    case regularFile::Refusal::missing:
        return {Status::missing, {}, {}};
    case regularFile::Refusal::unreadable:
        return {Status::unreadable, {}, file.detail};
    // Both kinds leave the switch to share one refusal, whose sentence describe() words from the
    // path and limit.
    case regularFile::Refusal::notRegular:
    case regularFile::Refusal::tooLarge:
        break;
    }
    return {Status::refused, {}, regularFile::describe(file.refusal, filePath, kMaximumBytes)};
}

const PreferenceFileReader &PreferenceFileReader::files()
{
    static const PreferenceFileReader reader;
    return reader;
}

} // namespace talvenor
