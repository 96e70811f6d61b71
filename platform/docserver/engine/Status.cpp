/*
 * Turns an error code and a message into the Status that the engine's operations return.
 * Error::make fills in the number, the name and the text together, taking the name from codeName,
 * so callers pass only the code and their message. Neither function keeps any state, so both can
 * be called from several threads at once.
 */
#include "Status.h"

namespace docserver {

// Maps each listed code to the text of its enumerator. The results are string literals, which live
// as long as the program, so the caller may keep the pointer and must not free it. A new code
// needs a case here, or it is reported as "UnknownError".
const char* Error::codeName(ErrorCode code)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a code missing from the list.
    switch (code)
    {
        case ErrorCode::InternalError: return "InternalError";
        case ErrorCode::OutOfDiskSpace: return "OutOfDiskSpace";
        case ErrorCode::InvalidBSON: return "InvalidBSON";
        case ErrorCode::CursorNotFound: return "CursorNotFound";
        case ErrorCode::Location40414: return "Location40414";
        case ErrorCode::Location40415: return "Location40415";
        case ErrorCode::Location40571: return "Location40571";
        case ErrorCode::BadValue: return "BadValue";
        case ErrorCode::NoSuchKey: return "NoSuchKey";
        case ErrorCode::FailedToParse: return "FailedToParse";
        case ErrorCode::TypeMismatch: return "TypeMismatch";
        case ErrorCode::Overflow: return "Overflow";
        case ErrorCode::InvalidLength: return "InvalidLength";
        case ErrorCode::IllegalOperation: return "IllegalOperation";
        case ErrorCode::EmptyArrayOperation: return "EmptyArrayOperation";
        case ErrorCode::NamespaceNotFound: return "NamespaceNotFound";
        case ErrorCode::IndexNotFound: return "IndexNotFound";
        case ErrorCode::PathNotViable: return "PathNotViable";
        case ErrorCode::ConflictingUpdateOperators: return "ConflictingUpdateOperators";
        case ErrorCode::NamespaceExists: return "NamespaceExists";
        case ErrorCode::CommandNotFound: return "CommandNotFound";
        case ErrorCode::ImmutableField: return "ImmutableField";
        case ErrorCode::InvalidOptions: return "InvalidOptions";
        case ErrorCode::InvalidNamespace: return "InvalidNamespace";
        case ErrorCode::IndexOptionsConflict: return "IndexOptionsConflict";
        case ErrorCode::IndexKeySpecsConflict: return "IndexKeySpecsConflict";
        case ErrorCode::IndexAlreadyExists: return "IndexAlreadyExists";
        case ErrorCode::CannotCreateIndex: return "CannotCreateIndex";
        case ErrorCode::InvalidIdField: return "InvalidIdField";
        case ErrorCode::DollarPrefixedFieldName: return "DollarPrefixedFieldName";
        case ErrorCode::EmptyFieldName: return "EmptyFieldName";
        case ErrorCode::DottedFieldName: return "DottedFieldName";
        case ErrorCode::UnknownError: return "UnknownError";
        case ErrorCode::Unauthorized: return "Unauthorized";
        case ErrorCode::NoMatchingDocument: return "NoMatchingDocument";
        case ErrorCode::QueryExceededMemoryLimitNoDiskUseAllowed: return "QueryExceededMemoryLimitNoDiskUseAllowed";
        case ErrorCode::InvalidPipelineOperator: return "InvalidPipelineOperator";
        case ErrorCode::Location15947: return "Location15947";
        case ErrorCode::Location17287: return "Location17287";
        case ErrorCode::Location16436: return "Location16436";
        case ErrorCode::Location15955: return "Location15955";
        case ErrorCode::Location40323: return "Location40323";
        case ErrorCode::Location51108: return "Location51108";
        case ErrorCode::Location51091: return "Location51091";
        case ErrorCode::Location15983: return "Location15983";
        case ErrorCode::Location51183: return "Location51183";
        case ErrorCode::Location51132: return "Location51132";
        case ErrorCode::Location40573: return "Location40573";
        case ErrorCode::Location15952: return "Location15952";
        case ErrorCode::Location40602: return "Location40602";
        case ErrorCode::DuplicateKey: return "DuplicateKey";
        case ErrorCode::WriteConflict: return "WriteConflict";
        case ErrorCode::OperationFailed: return "OperationFailed";
    }
    // Reached by a value without a case, such as an integer cast to ErrorCode. The name is then
    // the same as for ErrorCode::UnknownError, and only the number in Status::code tells the two
    // apart.
    return "UnknownError";
}

// The message is stored as given, without the code or its name added. For example, create() with
// the collection name ".a" yields codeName "InvalidNamespace" and message "Invalid collection
// name: .a".
Status Error::make(ErrorCode code, const std::string& message)
{
    Status s;
    // The number comes straight from the enumerator, so changing an enumerator's value changes
    // what callers see in code, while the name stays the same.
    s.code = static_cast<int>(code);
    s.codeName = codeName(code);
    s.message = message;
    return s;
}

} // namespace docserver
