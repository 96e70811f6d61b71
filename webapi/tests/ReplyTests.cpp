/*
 * Checks how a parsed service reply becomes a status, log lines and a readable text, using literal
 * JSON and no network. The tests build HOLTResponse records directly and read their fields back,
 * since the constructor itself does the classifying and the logging. Two tests share the
 * process-wide log file: they note its length, build a record and look only at the text added
 * after that point, so older output does not matter. Logger level and category switches are global
 * as well, so they must be set before the record is built.
 */
#include "HOLTResponse.h"
#include "MarlLogger.h"
#include "Options.h"

#include <gtest/gtest.h>

using namespace HOLT::APIClient;

namespace
{
// Text that does not parse gives a void var, so a typing error in a row would show up as
// EmptyResponse rather than as a parse failure.
juce::var json (const char* text)
{
    return juce::JSON::parse (juce::String (text));
}

juce::String logText()
{
    return MarlLogger::getInstance().getLogFile().loadFileAsString();
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". A result of -1 from indexOf ends the loop.
int countOf (const juce::String& haystack, const juce::String& needle)
{
    int n = 0;
    for (int i = haystack.indexOf (needle); i >= 0; i = haystack.indexOf (i + 1, needle))
        ++n;
    return n;
}
} // namespace

TEST (ReplyRecord, EnvelopeTable)
{
    struct Row
    {
        const char* reply;
        bool allowEmpty;
        int expected;
    };
    // A non-empty status word wins over the code: the first row carries code 13 and is still
    // Success, while an empty status falls through to the code and gives ServerError. Words are
    // matched by exact letter case, so "Success" is unknown. A reply with neither field, even an
    // array, counts as Success.
    const Row rows[] = {
        { R"({"status":"success","code":13})", false, Success },
        { R"({"status":"Success"})", false, UnknownError },
        { R"({"status":"schmeckle_applied"})", false, CreditsApplied },
        { R"({"status":"no_schmeckle_available"})", false, NotEnoughCredits },
        { R"({"status":"no_schmeckle_required"})", false, NoCreditsRequired },
        { R"({"code":0})", false, Success },
        { R"({"code":1})", false, PermissionDenied },
        { R"({"code":2})", false, InvalidRequest },
        { R"({"code":3})", false, InvalidRequest },
        { R"({"code":4})", false, UnknownError },
        { R"({"code":7})", false, PermissionDenied },
        { R"({"code":8})", false, PermissionDenied },
        { R"({"code":12})", false, PermissionDenied },
        { R"({"code":13})", false, ServerError },
        { R"({"code":17})", false, UnknownError },
        { R"({"code":18})", false, HttpError },
        { R"({"code":19})", false, UnknownError },
        { R"({"code":-1})", false, UnknownError },
        { R"({"status":"","code":13})", false, ServerError },
        { R"({"other":1})", false, Success },
        { R"([1,2])", false, Success },
    };
    for (const auto& row : rows)
    {
        // The HTTP code stays at 200 for every row, so the differences in outcome come from the
        // reply alone.
        HOLTResponse record (json (row.reply), row.allowEmpty, 200, "https://h/x");
        EXPECT_EQ (record.status, row.expected) << row.reply;
    }
}

TEST (ReplyRecord, VoidNullAndFields)
{
    EXPECT_EQ (HOLTResponse ({}, false, 200, "u").status, EmptyResponse);
    EXPECT_EQ (HOLTResponse ({}, true, 200, "u").status, Success);
    // This is a string holding the word null, not a void var, and allowEmpty does not excuse it.
    EXPECT_EQ (HOLTResponse (juce::var ("null"), true, 200, "u").status, EmptyResponse);

    HOLTResponse record (json (R"({"code":13,"type":"T","message":"M","parameter":"P","status":""})"), false, 500, "https://h/p");
    EXPECT_EQ (record.code, 13);
    EXPECT_EQ (record.type, "T");
    EXPECT_EQ (record.message, "M");
    EXPECT_EQ (record.parameter, "P");
    EXPECT_EQ (record.httpCode, 500);
    EXPECT_EQ (record.statusMap.size(), 4u);
}

TEST (ReplyRecord, LogLines)
{
    auto& log = MarlLogger::getInstance();
    log.setCurrentLevel (MarlLogger::Verbose);
    const auto before = logText().length();

    HOLTResponse failed (json (R"({"code":13,"type":"Boom","message":"down","parameter":"p"})"), false, -5, "https://h/fail");
    auto added = logText().substring (before);
    EXPECT_TRUE (added.contains ("HOLT API Error: Boom; down; p httpCode: -5 url: https://h/fail"));
    EXPECT_TRUE (added.contains ("HOLT API Response: { "));

    // A fresh mark is needed here: measured from the first one, the added text would still hold
    // the failed record's error line and the count below could not be 0.
    const auto mid = logText().length();
    HOLTResponse credits (json (R"({"status":"schmeckle_applied"})"), false, 200, "https://h/buy");
    added = logText().substring (mid);
    EXPECT_TRUE (added.contains ("https://h/buy: status=Credits applied successfully"));
    EXPECT_EQ (countOf (added, "HOLT API Error"), 0);
    log.setCurrentLevel (MarlLogger::Warnings);
}

TEST (ReplyRecord, ASuccessfulReplyIsWrittenAsTextOnlyWhenItsCategoryIsOn)
{
    // A reply object that counts how often it is written as JSON.
    struct CountingObject : juce::DynamicObject
    {
        // Counts and then delegates, so the logged text is still the real JSON and the marker can
        // be found in it.
        void writeAsJSON (juce::OutputStream& out, int indent, bool oneLine, int places) override
        {
            ++writes;
            juce::DynamicObject::writeAsJSON (out, indent, oneLine, places);
        }
        int writes = 0;
    };
    // The var below shares ownership of the object and frees it, so the raw pointer is valid for
    // as long as reply lives and must not be deleted.
    auto* object = new CountingObject();
    object->setProperty ("marker", "zq-reply-marker");
    const juce::var reply (object);

    Options::getInstance()->setCategoryEnabled (MarlLogger::ApiClient, false);
    auto before = logText().length();
    HOLTResponse quiet (reply, false, 200, "https://h/quiet");
    EXPECT_EQ (quiet.status, Success);
    EXPECT_EQ (object->writes, 0) << "the reply was turned into text for a line that is not written";
    EXPECT_FALSE (logText().substring (before).contains ("zq-reply-marker"));

    Options::getInstance()->setCategoryEnabled (MarlLogger::ApiClient, true);
    before = logText().length();
    HOLTResponse logged (reply, false, 200, "https://h/logged");
    // The count runs on from the quiet record, which left it at 0, so 1 means a single conversion
    // for the logged reply.
    EXPECT_EQ (object->writes, 1);
    EXPECT_TRUE (logText().substring (before).contains ("handleResponse: https://h/logged: "));
    EXPECT_TRUE (logText().substring (before).contains ("zq-reply-marker"));
    Options::getInstance()->setCategoryEnabled (MarlLogger::ApiClient, false);
}

TEST (ReplyRecord, StatusTexts)
{
    // The values -3 and 12 have texts of their own, while their outer neighbours -4 and 13 fall to
    // the "unrecognized" text.
    EXPECT_EQ (getStatusMessage (-3), "No credits required for this sound");
    EXPECT_EQ (getStatusMessage (6), "You do not have permission to access this sound");
    EXPECT_EQ (getStatusMessage (12), "An unknown error occurred");
    EXPECT_EQ (getStatusMessage (13), "An unrecognized error occurred");
    EXPECT_EQ (getStatusMessage (-4), "An unrecognized error occurred");
}

TEST (ReplyRecord, ValidateResponseAndKeylessAddress)
{
    // The literal is split because a hex escape swallows every hex digit after it, and the b would
    // become part of the number. A lone 0xff byte is not valid UTF-8 and comes out as a question
    // mark.
    EXPECT_EQ (validateResponse (std::string ("a\xff"
                                              "b"),
                                 false),
               "a?b");
    // The doubled backslashes make these escape sequences spelled out as characters, not real null
    // characters. With true, both spellings are removed from the argument itself as well as from
    // the returned text.
    juce::String text ("a\\u0000b\\0c");
    EXPECT_EQ (validateResponse (text, true), "abc");
    EXPECT_EQ (text, "abc");
    juce::String kept ("a\\0c");
    EXPECT_EQ (validateResponse (kept, false), "a\\0c");

    EXPECT_EQ (addressWithoutKey (juce::URL ("https://h/v1/collection/share?collectionId=c1&apiKey=SECRET")),
               "https://h/v1/collection/share?collectionId=c1");
    // The key's name is matched in either letter case, and the remaining parameter moves up behind
    // the question mark.
    EXPECT_EQ (addressWithoutKey (juce::URL ("https://h/x").withParameter ("ApiKey", "SECRET").withParameter ("a", "1")),
               "https://h/x?a=1");
    EXPECT_EQ (addressWithoutKey (juce::URL ("https://h/x")), "https://h/x");
}
