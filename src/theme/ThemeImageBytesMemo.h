#pragma once

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

namespace talvenor {

// Answers worked out from a theme image's bytes (its digest, its pixel size), remembered for the
// buffer those bytes live in, so that drawing and measuring the same image again and again (every
// frame of a drag repaints every preview of it) neither hashes nor parses it again. A buffer is
// found again by its address: the memo keeps a reference to every buffer it remembers, and
// QByteArray copies a shared buffer before changing it, so an address it holds always carries the
// same bytes. Bytes that are not owned by a buffer (raw data wrapped in place) are never
// remembered. The oldest of `capacity` answers goes first. Any thread.
template<typename Value>
class ThemeImageBytesMemo {
public:
    explicit ThemeImageBytesMemo(std::size_t capacity)
        : m_capacity(capacity)
    {
    }

    template<typename Work>
    Value value(const QByteArray &bytes, Work &&work)
    {
        // data_ptr() only hands out the buffer's header (it never detaches), though not const.
        const bool owned = const_cast<QByteArray &>(bytes).data_ptr().d_ptr() != nullptr;
        if (owned) {
            const QMutexLocker lock(&m_mutex);
            for (const auto &[held, answer] : m_answers) {
                if (held.constData() == bytes.constData() && held.size() == bytes.size())
                    return answer;
            }
        }
        Value answer = work(bytes);
        if (owned) {
            const QMutexLocker lock(&m_mutex);
            m_answers.emplace_back(bytes, answer);
            if (m_answers.size() > m_capacity)
                m_answers.pop_front();
        }
        return answer;
    }

private:
    const std::size_t m_capacity;
    QMutex m_mutex;
    std::deque<std::pair<QByteArray, Value>> m_answers;
};

} // namespace talvenor
