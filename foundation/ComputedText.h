#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>

/** A text constant whose value is computed on first use (for values built
    from the version or the application-data folder, which must not be read
    before the process has set up its environment). Converts to
    const juce::String& wherever a text is expected; get() for member calls.
    Thread-safe. */
class ComputedText
{
public:
    explicit ComputedText (std::function<juce::String()> computeFunction)
        : compute (std::move (computeFunction)) {}

    const juce::String& get() const
    {
        std::call_once (once, [this] { value = compute(); });
        return value;
    }

    operator const juce::String&() const { return get(); }

    juce::String operator+ (const juce::String& other) const { return get() + other; }
    juce::String operator+ (const char* other) const { return get() + other; }

    bool operator== (const juce::String& other) const { return get() == other; }
    bool operator!= (const juce::String& other) const { return get() != other; }

private:
    std::function<juce::String()> compute;
    mutable std::once_flag once;
    mutable juce::String value;

    JUCE_DECLARE_NON_COPYABLE (ComputedText)
};
