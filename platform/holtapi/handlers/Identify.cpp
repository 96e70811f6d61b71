/*
 * Answers with the account's stored identify record, or with requireAccount's 401 when no key
 * matches.
 */
#include "Handlers.h"

namespace holtapi::handlers
{
void identify (Exchange& x)
{
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    if (auto* account = requireAccount (x, x.body()))
        x.reply (account->identify);
}
} // namespace holtapi::handlers
