/*
 * Installs callbacks that ask MarlAuth each time they are called, so a later sign-in or sign-out
 * is seen without installing them again.
 */
#include "AccountProviders.h"

#include "MarlAuth.h"
#include "MarlDatabase.h"
#include "MarlScanner.h"

#include <sound/SoundAccount.h>

namespace AccountProviders
{
void install (MarlDatabase* database)
{
    SoundAccount::setProvider ([] {
        SoundAccount::State state;
        auto* auth = MarlAuth::getInstanceWithoutCreating();
        // Asking for the account does not create the auth object; until one exists the default
        // state is returned.
        if (auth == nullptr)
            return state;
        const auto user = auth->getUser();
        state.subscriptionExpiration = user.subscription.expirationTime;
        state.subscriptionSku = user.subscription.sku;
        for (const auto& library : auth->getLibraries())
            state.libraries.push_back ({ library.id, library.isSubscription });
        return state;
    });

    MarlScanner::signedInUserId() = [] { return MarlAuth::currentUserId(); };

    // Without a database the sound and scanner callbacks above are still installed.
    if (database != nullptr)
    {
        MarlDatabase::Account account;
        account.getStatus = [] { return (int) MarlAuth::currentStatus(); };
        account.getUserId = [] { return MarlAuth::currentUserId(); };
        database->setAccount (std::move (account));
    }
}
} // namespace AccountProviders
