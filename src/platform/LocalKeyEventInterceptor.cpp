#include "platform/LocalKeyEventInterceptor.h"

#include <vector>

namespace talvenor {

std::optional<LocalKeyEventInterceptor::Token> LocalKeyEventInterceptor::install(KeyEventMask mask, Handler handler)
{
    if (!handler)
        return std::nullopt;
    const Token token = m_nextToken++;
    m_handlers.emplace(token, Entry{mask, std::move(handler)});
    return token;
}

void LocalKeyEventInterceptor::remove(Token token)
{
    m_handlers.erase(token);
}

bool LocalKeyEventInterceptor::dispatch(const KeyEvent &event)
{
    // Handlers change the table while they run, so walk a snapshot of the tokens and look
    // each one up again just before calling it.
    std::vector<Token> tokens;
    tokens.reserve(m_handlers.size());
    for (const auto &[token, entry] : m_handlers) {
        if (keyEventMaskContains(entry.mask, event.type))
            tokens.push_back(token);
    }
    for (const Token token : tokens) {
        const auto found = m_handlers.find(token);
        if (found == m_handlers.end())
            continue;
        // A copy: the handler may remove its own entry while it runs.
        const Handler handler = found->second.handler;
        if (!handler(event))
            return true;
    }
    return false;
}

} // namespace talvenor
