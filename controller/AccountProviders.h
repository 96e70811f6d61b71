#pragma once

class MarlDatabase;

/** Points the subsystems that only need to know who is signed in at
    MarlAuth: the sound record's account (subscription and libraries, for
    ownership), the scanner's user id and, when given, the database
    object's account. The application controller calls it once, after it
    has built the database object. */
namespace AccountProviders
{
void install (MarlDatabase* database);
}
