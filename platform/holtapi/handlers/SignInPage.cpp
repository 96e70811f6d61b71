#include "Handlers.h"

namespace holtapi::handlers
{
// The browser sign-in: signs in as the seed account named by "account"
// (default "active") and sends the browser back through the URL scheme.
void signInPage (Exchange& x)
{
    auto name = juce::String (x.request.get_param_value ("account"));
    if (name.isEmpty())
        name = "active";
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    auto* account = x.state.accountNamed (name);
    if (account == nullptr)
        return x.notFound();
    const auto target = "harkwell://auth/" + account->apiKey;
    x.response.set_redirect (target.toStdString(), 302);
    x.response.set_content ("<html><body>Signed in. Returning to Harkwell...</body></html>", "text/html");
}
} // namespace holtapi::handlers
