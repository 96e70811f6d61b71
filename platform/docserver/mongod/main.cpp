/*
 * Passes argv to the heap step before the server starts.
 */
#include "../engine/HugePageHeap.h"
#include "../server/ServerMain.h"

int main(int argc, char* argv[])
{
    docserver::reexecWithHugePageHeap(argv);
    return docserver::runServer(argc, argv);
}
