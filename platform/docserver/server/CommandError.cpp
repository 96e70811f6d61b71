#include "CommandError.h"

namespace docserver
{
Status CommandError::makeStatus (ErrorCode code, const std::string& message)
{
    Status st = Error::make (code, message);
    st.code = static_cast<int> (code);
    st.message = message;
    switch (static_cast<int> (code))
    {
        case 22: st.codeName = "InvalidBSON"; break;
        case 43: st.codeName = "CursorNotFound"; break;
        default:
            if (st.codeName.empty() || (st.codeName == "UnknownError" && code != ErrorCode::UnknownError))
                st.codeName = "Location" + std::to_string (static_cast<int> (code));
            break;
    }
    return st;
}
} // namespace docserver
