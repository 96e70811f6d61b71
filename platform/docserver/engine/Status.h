#pragma once

#include <string>

namespace docserver {

/** Outcome of an engine call in MongoDB's terms: the numeric error code, its
    codeName and the human-readable message, exactly as mongod would answer.
    code 0 means success. */
struct Status
{
    int code = 0;
    std::string codeName;
    std::string message;

    bool ok() const { return code == 0; }
    static Status OK() { return {}; }
};

/** MongoDB error codes the engine answers with (values as mongod uses them). */
enum class ErrorCode : int
{
    InternalError = 1,
    BadValue = 2,
    NoSuchKey = 4,
    FailedToParse = 9,
    TypeMismatch = 14,
    Overflow = 15,
    InvalidLength = 16,
    IllegalOperation = 20,
    EmptyArrayOperation = 21,
    NamespaceNotFound = 26,
    IndexNotFound = 27,
    PathNotViable = 28,
    ConflictingUpdateOperators = 40,
    NamespaceExists = 48,
    CommandNotFound = 59,
    ImmutableField = 66,
    InvalidOptions = 72,
    InvalidNamespace = 73,
    IndexOptionsConflict = 85,
    IndexKeySpecsConflict = 86,
    IndexAlreadyExists = 68,
    CannotCreateIndex = 67,
    InvalidIdField = 53,
    DollarPrefixedFieldName = 52,
    EmptyFieldName = 56,
    DottedFieldName = 57,
    UnknownError = 8,
    Unauthorized = 13,
    NoMatchingDocument = 47,
    QueryExceededMemoryLimitNoDiskUseAllowed = 292,
    InvalidPipelineOperator = 168,
    Location15947 = 15947,   // $text query needs a text index
    Location17287 = 17287,   // textScore not available
    Location16436 = 16436,   // unrecognized pipeline stage
    Location15955 = 15955,   // $project needs at least one field
    Location40323 = 40323,   // a pipeline stage specification must be one field
    Location51108 = 51108,   // invalid regular expression flag
    Location51091 = 51091,   // regular expression is invalid
    DuplicateKey = 11000,
    WriteConflict = 112,
    OperationFailed = 96
};

/** Builds Status values for ErrorCode with mongod's codeName. */
struct Error
{
    static Status make(ErrorCode code, const std::string& message);
    static const char* codeName(ErrorCode code);
};

} // namespace docserver
