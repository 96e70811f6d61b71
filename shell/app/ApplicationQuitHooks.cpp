/*
 * Connects the quit sequence to the controller, the sync dialog and the collection states. The
 * controller and the sequence are looked up at each call, so the hooks hold no pointer to either.
 * When one is absent, questions answer false and commands do nothing.
 */
#include "ApplicationQuitHooks.h"

#include "ApplicationController.h"
#include "CollectionStates.h"
#include "SyncQuitDialog.h"

QuitSequence::Hooks makeApplicationQuitHooks (ApplicationQuitParts parts)
{
    // Calling an empty std::function throws, so a missing getter becomes one that returns null.
    auto controller = parts.controller ? parts.controller : [] { return (ApplicationController*) nullptr; };
    auto* dialog = parts.syncDialog;
    auto sequence = parts.sequence;

    QuitSequence::Hooks hooks;
    hooks.isSyncInProgress = [] {
        // Asking must not create the states during a quit; without them no sync can be running.
        auto* states = CollectionStates::getInstanceWithoutCreating();
        return states != nullptr && states->isSyncInProgress();
    };
    hooks.isSyncDialogShowing = [dialog] { return dialog != nullptr && dialog->isShowing(); };
    hooks.showSyncDialog = [dialog, sequence] {
        if (dialog != nullptr)
            dialog->show ([sequence] {
                // Looked up when the dialog calls back, as the sequence may be gone by then.
                if (auto* s = sequence ? sequence() : nullptr)
                    s->quitDuringSync();
            });
    };
    hooks.isSearchBusy = [controller] { auto* c = controller(); return c != nullptr && c->isSearchBusy(); };
    hooks.isStoreBusy = [controller] { auto* c = controller(); return c != nullptr && c->isStoreBusy(); };
    hooks.isServerProcessRunning = [controller] {
        auto* c = controller();
        return c != nullptr && c->isServerProcessRunning();
    };
    hooks.aboutToQuit = [controller] {
        if (auto* c = controller())
            c->aboutToQuit();
    };
    hooks.killServer = [controller] {
        if (auto* c = controller())
            c->killOwnServer();
    };
    hooks.pauseSyncing = [controller] {
        if (auto* c = controller())
            c->pauseSyncing();
    };
    hooks.quitBegins = std::move (parts.quitBegins);
    hooks.recheck = std::move (parts.recheck);
    hooks.stopLoop = std::move (parts.stopLoop);
    return hooks;
}
