#pragma once

#include "QuitSequence.h"

#include <functional>

class ApplicationController;
class SyncQuitDialog;

/** The parts of the application that its quit check asks and tells. */
struct ApplicationQuitParts
{
    /** The application controller, or null before the window exists. */
    std::function<ApplicationController*()> controller;
    /** "Sync In Progress!", asked while a collection sync is under way. */
    SyncQuitDialog* syncDialog = nullptr;
    /** The sequence the hooks belong to (the dialog's "Quit" calls it back). */
    std::function<QuitSequence*()> sequence;
    /** The quit is going ahead: later launches must no longer hand over to this one. */
    std::function<void()> quitBegins;
    /** A new check, normally through the application's systemRequestedQuit. */
    std::function<void()> recheck;
    std::function<void()> stopLoop;
};

/** The quit sequence's hooks of the application: the collections' recorded
    sync states and the dialog for the refusal, the controller for the
    catalogue's work and server and for the quit's steps. */
QuitSequence::Hooks makeApplicationQuitHooks (ApplicationQuitParts parts);
