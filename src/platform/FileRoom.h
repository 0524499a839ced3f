#pragma once

#include <QFileDevice>
#include <QString>

#include <optional>

namespace talvenor {

// Room on the disk held for a file ahead of what it has written, so that writes into that room
// cannot fail for a disk that fills meanwhile. The file's size stays what was written (the file
// reads as that at every moment, and a program that ends leaves no tail of zeros), while the disk
// counts the room as taken until it is written, given back, or the file removed.
// Any thread; `file` is open for writing, and no one else writes it meanwhile.
namespace fileRoom {

enum class Outcome {
    reserved,
    noRoom,      // the disk has less room left than was asked for
    unsupported, // the file system cannot hold room ahead: the file takes room as it is written
    failed,      // another reason, in the detail
};

struct Reservation {
    Outcome outcome = Outcome::failed;
    QString detail; // the system's reason when not reserved
};

// Holds the room of the `length` bytes of `file` from `offset`; what it already holds or has
// written there stays as it is. A request refused for want of room may still have taken part of
// it (ext4 keeps what it allocated before it ran out; tmpfs gives it back).
Reservation reserve(const QFileDevice &file, qint64 offset, qint64 length);

// The bytes the disk of `file` has left for a user's files; none when the system does not say.
std::optional<qint64> freeBytes(const QFileDevice &file);

// Gives back to the disk the room held beyond the end of `file`; every byte the file holds stays.
// None once done, else the system's reason.
std::optional<QString> releaseBeyondEnd(const QFileDevice &file);

} // namespace fileRoom

} // namespace talvenor
