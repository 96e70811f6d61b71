/*
 * Builds a Status through Error::make, then sets code and message itself; a code left without a
 * name of its own becomes "Location" plus its number, such as Location40414.
 */
#include "CommandError.h"

namespace docserver {
Status CommandError::makeStatus(ErrorCode code, const std::string& message)
{
    Status st = Error::make(code, message);
    st.code = static_cast<int>(code);
    st.message = message;
    if (st.codeName.empty() || (st.codeName == "UnknownError" && code != ErrorCode::UnknownError))
        st.codeName = "Location" + std::to_string(static_cast<int>(code));
    return st;
}
} // namespace docserver
