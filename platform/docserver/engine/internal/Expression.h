#pragma once

#include "Status.h"
#include "Value.h"

#include <bson/bson.h>

#include <memory>
#include <string>
#include <vector>

namespace docserver {

/** What an expression is evaluated against: the current document, its text
    score and the $merge variable $$new. */
struct ExpressionContext
{
    const Value* root = nullptr;
    double textScore = 0;
    bool hasTextScore = false;
    const Value* newDoc = nullptr;
};

/** An aggregation expression: field paths ("$a.b"), $$ROOT/$$CURRENT/$$new,
    literals, object and array literals and operators ($literal,
    $concatArrays, $concat, $toLower, $toUpper, $ifNull, $cond, $eq, $ne,
    $gt, $gte, $lt, $lte, $and, $or, $not, $add, $subtract, $multiply,
    $divide, $size, $in, $arrayElemAt, $meta). */
class Expression
{
public:
    static std::unique_ptr<Expression> compile(const bson_value_t& v, Status& st);
    /** Missing results are Value::missing(). */
    Value evaluate(const ExpressionContext& ctx) const;
    bool isFieldPath() const { return kind_ == Kind::FieldPath; }

private:
    enum class Kind
    {
        Literal,
        FieldPath,
        Variable,
        Object,
        Array,
        Operator
    };
    Kind kind_ = Kind::Literal;
    Value literal_;
    std::string variable_;
    std::vector<std::string> parts_;
    std::string op_;
    std::vector<std::pair<std::string, std::unique_ptr<Expression>>> fields_;
    std::vector<std::unique_ptr<Expression>> args_;
};

/** Values at a dotted path of a Value document, traversing arrays the way
    aggregation field paths do ("$a.b" on an array of documents gives the
    array of their b values). */
Value fieldPathValue(const Value& doc, const std::vector<std::string>& parts, size_t from = 0);

/** Truthiness in the aggregation sense. */
bool valueIsTrue(const Value& v);

} // namespace docserver
