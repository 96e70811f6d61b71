#pragma once

#include "MessageDialog.h"

/** The question asked when the user quits while a collection sync is under
    way: "Quit" pauses syncing and ends the program, "Cancel Shutdown" keeps
    it running. */
class SyncQuitDialog
{
public:
    /** Sets the dialog up and shows it; quit runs when "Quit" is pressed. */
    void show (std::function<void()> quit);

    /** From show until the dialog is answered or closed. */
    bool isShowing() const { return showing; }

    MessageDialog dialog;

private:
    bool showing = false;
};
