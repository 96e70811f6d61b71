#pragma once

#include "driver/BsonBuilder.h"
#include "driver/MongoException.h"

#include <juce_core/juce_core.h>

/** Small pieces shared by the library store's operations. */
namespace StoreBson
{
/** A BSON array of the strings, in order. */
inline bsoncxx::array::value stringArray (const juce::StringArray& strings)
{
    bsoncxx::builder::basic::array array;
    for (const auto& s : strings)
        array.append (s.toStdString());
    return array.extract();
}

/** The details of a driver error as the store logs them: the error code's
    message, "\n...Error: " and the driver's text. */
inline juce::String errorDetails (const mongocxx::exception& e)
{
    return juce::String (e.code().message()) + "\n...Error: " + juce::String (e.what());
}
} // namespace StoreBson
