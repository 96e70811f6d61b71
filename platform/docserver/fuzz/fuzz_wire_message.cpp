// libFuzzer entry for the wire-message and BSON parsing of the server.
#include "FuzzWireMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    docserver::fuzzWireMessage(data, size);
    return 0;
}
