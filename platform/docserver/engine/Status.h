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
    OutOfDiskSpace = 14031, // a write the disk has no room for
    InvalidBSON = 22,
    CursorNotFound = 43,
    Location40414 = 40414, // a required BSON field is missing
    Location40415 = 40415, // an unknown BSON field
    Location40571 = 40571, // OP_MSG requests require a $db argument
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
    Location15947 = 15947, // $text query needs a text index
    Location17287 = 17287, // textScore not available
    Location16436 = 16436, // unrecognized pipeline stage
    Location15955 = 15955, // $project needs at least one field
    Location40323 = 40323, // a pipeline stage specification must be one field
    Location51108 = 51108, // invalid regular expression flag
    Location51091 = 51091, // regular expression is invalid
    Location15983 = 15983, // an expression must have exactly one field
    Location51183 = 51183, // $merge on fields need a unique index
    Location51132 = 51132, // $merge on field missing
    Location40573 = 40573, // $count name
    Location15952 = 15952, // unknown group operator
    Location40602 = 40602, // $merge must be last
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
