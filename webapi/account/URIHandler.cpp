/*
 * Routes a URL to listeners by its leading scheme, compared ignoring case. The table holds raw
 * pointers it does not own, so a listener must be removed before it is destroyed.
 */
#include "URIHandler.h"

JUCE_IMPLEMENT_SINGLETON (URIHandler)

URIHandler::~URIHandler()
{
    clearSingletonInstance();
}

void URIHandler::addURIListener (const std::string& scheme, URIListener* listener)
{
    if (listener == nullptr)
        return;
    // Map keys are case-sensitive, so "Harkwell" and "harkwell" can be two entries, and
    // dispatchUri serves both. Searching all of them keeps a listener from being told twice.
    for (const auto& [key, list] : listeners)
        if (juce::String (key).equalsIgnoreCase (juce::String (scheme))
            && std::find (list.begin(), list.end(), listener) != list.end())
            return;
    listeners[scheme].push_back (listener);
}

void URIHandler::removeURIListener (URIListener* listener)
{
    for (auto& [key, list] : listeners)
        list.erase (std::remove (list.begin(), list.end(), listener), list.end());
}

juce::String URIHandler::schemeOf (const juce::String& url)
{
    int i = 0;
    const int n = url.length();
    while (i < n && (juce::CharacterFunctions::isLetterOrDigit (url[i]) || url[i] == '+' || url[i] == '-' || url[i] == '.'))
        ++i;
    if (i == 0 || url.substring (i, i + 3) != "://")
        return {};
    return url.substring (0, i);
}

bool URIHandler::dispatchUri (const juce::String& url)
{
    const auto scheme = schemeOf (url);
    if (scheme.isEmpty())
        return false;

    bool matched = false;
    // Copies: a listener may register or unregister while it is told.
    const auto entries = listeners;
    for (const auto& [key, list] : entries)
    {
        if (juce::String (key).toLowerCase() != scheme.toLowerCase())
            continue;
        matched = true;
        // Listeners get the scheme as registered, not as spelled in the URL. One removed earlier
        // in this dispatch is still called from the copy, so it must still exist.
        for (auto* listener : list)
            listener->handleUri (key, url.toStdString());
    }
    return matched;
}
