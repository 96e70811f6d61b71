/*
 * Keeps the one shared controller factory, empty until somebody assigns it.
 */
#include "ApplicationController.h"

ApplicationController::Factory& ApplicationController::factory()
{
    static Factory make;
    return make;
}
