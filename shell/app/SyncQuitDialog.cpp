/*
 * Asks through a message dialog whether to quit during a sync, keeping one flag that is raised on
 * show and lowered by either button or by closing.
 */
#include "SyncQuitDialog.h"

void SyncQuitDialog::show (std::function<void()> quit)
{
    MessageDialog::Options options;
    options.title = "Sync In Progress!";
    options.message = "A Collection Sync operation is still in progress.\n"
                      "If you quit the application now, the sync operation will not finish\n"
                      "until the next time you log into this system.";
    // A close without a button press must lower the flag too, or isShowing would go on reporting a
    // dialog that has gone.
    options.closeCallback = [this] { showing = false; };
    dialog.setupDialog (options
                            .withConfirmButton ("Quit",
                                                [this, quit = std::move (quit)] {
                                                    showing = false;
                                                    dialog.clearContent();
                                                    quit();
                                                })
                            .withCancelButton ("Cancel Shutdown", [this] { showing = false; }));
    showing = true;
    dialog.showAnimated (400, 183);
}
