#include "../server/ServerMain.h"

int main (int argc, char* argv[])
{
    return docserver::runServer (argc, argv);
}
