/*
 * Ties each HTTP method and path pattern to the handler function that answers it. The patterns are
 * regular expressions in raw strings, so the backslash in version\.txt reaches the expression as
 * written. A parenthesised group becomes x.request.matches[1] in the handlers that read it, such
 * as the file name after /previews/. One path may stand twice under different methods, as
 * /v1/collection/share does for writing and reading.
 */
#include "handlers/Handlers.h"

namespace holtapi
{
using namespace handlers;

const std::vector<Route>& routes()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid; C++ makes this initialisation safe when several threads call at once.
    static const std::vector<Route> table = {
        { "GET", R"(/)", reachability },
        { "GET", R"(/v2/authorize/authenticate-url)", authenticateUrl },
        { "POST", R"(/v2/authorize/identify)", identify },
        { "GET", R"(/harkwell/sign-in)", signInPage },
        { "POST", R"(/v1/harkwell/search/([A-Za-z0-9-]+))", search },
        { "POST", R"(/v3/collection/user)", userCollections },
        { "POST", R"(/v1/collection/manage)", manageCollection },
        { "POST", R"(/v1/collection/delete)", deleteCollection },
        { "POST", R"(/v1/collection/unsubscribe)", unsubscribeCollection },
        { "POST", R"(/v1/collection/history)", collectionHistory },
        { "POST", R"(/v1/collection/members)", collectionMembers },
        { "POST", R"(/v1/collection/tree)", collectionTree },
        { "POST", R"(/v1/collection/share)", setCollectionShare },
        { "GET", R"(/v1/collection/share)", getCollectionShare },
        { "POST", R"(/v1/collection/highlander)", collectionOwner },
        { "POST", R"(/v1/harkwell/sound)", soundInfo },
        { "POST", R"(/v1/harkwell/collection)", multiSoundInfo },
        { "GET", R"(/v2/harkwell/libraries)", libraries },
        { "POST", R"(/v2/analytics)", analytics },
        { "GET", R"(/previews/([^/]+))", preview },
        { "GET", R"(/previews-moved/([^/]+))", movedPreview },
        { "GET", R"(/downloads/([^/]+))", download },
        { "GET", R"(/artwork/(.+))", artwork },
        { "GET", R"(/software-updates/Harkwell/version\.txt)", versionText },
        { "GET", R"(/harkwell/sound-checkout)", soundCheckout },
        { "GET", R"(/harkwell/download)", page },
        { "GET", R"(/account(/[A-Za-z/-]*)?)", page },
        { "GET", R"(/help(/[A-Za-z0-9/_-]*)?)", page },
    };
    return table;
}
} // namespace holtapi
