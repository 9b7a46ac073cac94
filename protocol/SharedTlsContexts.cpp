#include "protocol/SharedTlsContexts.h"

#include <deque>
#include <mutex>
#include <utility>

#include <openssl/ssl.h>

namespace {

// A run talks to one or two controller addresses with one set of options;
// the bound only keeps a stream of other keys from growing the list.
constexpr size_t MAX_CONTEXTS = 8;

struct SharedContexts {
    std::mutex mutex;
    std::deque<std::pair<std::string, SSL_CTX*>> contexts; // newest first
};

// Never destroyed: requests may still run while the process exits.
SharedContexts& shared()
{
    static auto* contexts = new SharedContexts;
    return *contexts;
}

// The context kept under `key`, or null. With the mutex held.
SSL_CTX* kept(const SharedContexts& s, const std::string& key)
{
    for (const auto& entry : s.contexts)
        if (entry.first == key)
            return entry.second;
    return nullptr;
}

} // namespace

SSL_CTX* cvFindSharedTlsContext(const std::string& key)
{
    SharedContexts& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    SSL_CTX* context = kept(s, key);
    if (context != nullptr)
        SSL_CTX_up_ref(context);
    return context;
}

void cvShareTlsContext(const std::string& key, SSL_CTX* context)
{
    SharedContexts& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (kept(s, key) != nullptr)
        return; // another request built the same one meanwhile
    SSL_CTX_up_ref(context);
    s.contexts.emplace_front(key, context);
    if (s.contexts.size() > MAX_CONTEXTS) {
        SSL_CTX_free(s.contexts.back().second);
        s.contexts.pop_back();
    }
}
