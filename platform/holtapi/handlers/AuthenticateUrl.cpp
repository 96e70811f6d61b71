#include "Handlers.h"

namespace holtapi::handlers
{
// The address of the sign-in page, as plain text.
void authenticateUrl (Exchange& x)
{
    x.replyText ((x.base + "/harkwell/sign-in").toStdString(), "text/plain");
}
} // namespace holtapi::handlers
