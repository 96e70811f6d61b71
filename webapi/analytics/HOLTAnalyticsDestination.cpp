/*
 * Sends usage events in batches from a background thread and keeps the unsent ones in an XML file
 * between runs. The base class calls logBatchedEvents on that thread: true takes the batch off its
 * queue, false leaves it there for another try. At shutdown stopLoggingEvents cancels the current
 * connection, and the base class then has the remaining queue saved. connectionLock guards the
 * stop flag and the connection, which both threads use.
 */
#include "HOLTAnalyticsDestination.h"

#include "ApiConstants.h"
#include "HttpConnection.h"
#include "MarlAuth.h"
#include "MarlLogger.h"
#include "ResourceUtilities.h"

namespace
{
// Applied when saving and again when restoring, so a key found in an existing file is not taken
// back into an event.
bool carriesKey (const juce::String& name)
{
    return name.equalsIgnoreCase ("ApiKey");
}
} // namespace

HOLTAnalyticsDestination::HOLTAnalyticsDestination (juce::File file, bool consent, int basePeriod)
    : juce::ThreadedAnalyticsDestination ("HOLTAnalyticsThread"),
      basePeriodMs (basePeriod),
      currentPeriodMs (basePeriod),
      consentGiven (consent),
      sessionId (juce::Uuid().toString()),
      eventsFile (std::move (file))
{
    eventsFile.getParentDirectory().createDirectory();
    MarlLogger::getInstance().logCategory (MarlLogger::Analytics, "startAnalytics: " + eventsFile.getFullPathName());
    // Must be last: the new thread begins by calling restoreUnloggedEvents, which needs eventsFile
    // and the finished object.
    startAnalyticsThread (basePeriodMs);
}

// The thread has to end here rather than in the base destructor, because it calls this class's
// overrides and uses its members.
HOLTAnalyticsDestination::~HOLTAnalyticsDestination()
{
    // Signals the thread, calls stopLoggingEvents, waits and saves what is queued.
    stopAnalyticsThread (1000);
}

juce::File HOLTAnalyticsDestination::defaultEventsFile()
{
    auto folder = ResourceUtilities::getApplicationSupportDirectory().getChildFile ("Analytics");
    folder.createDirectory();
    return folder.getChildFile ("analytics_events.xml");
}

juce::String HOLTAnalyticsDestination::createBody (const juce::Array<AnalyticsEvent>& events, const juce::String& apiKey) const
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("ApiKey", apiKey);
    juce::Array<juce::var> list;
    for (const auto& e : events)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("Source", e.userProperties.getValue ("Source", {}));
        o->setProperty ("Name", e.name);
        o->setProperty ("SessionId", sessionId);
        auto* properties = new juce::DynamicObject();
        const auto& keys = e.parameters.getAllKeys();
        const auto& values = e.parameters.getAllValues();
        // Sorts parameters by name. With Label=Play, Tempo=120 and SearchLibraryFilters=["a"], the
        // label and the filter go on the event itself, and Tempo goes under "Properties" as the
        // string "120".
        for (int i = 0; i < keys.size(); ++i)
        {
            const auto& k = keys[i];
            if (k == "Label" || k == "Value")
                o->setProperty (k, values[i]);
            else if (k == "SearchCollectionFilters" || k == "SearchLibraryFilters" || k == "SearchCategoryFilters")
            {
                juce::var parsed;
                // Filter values arrive as JSON text and are parsed so that they are sent as
                // structures rather than quoted strings. Text that does not parse becomes null,
                // and the rest of the batch is unaffected.
                o->setProperty (k, juce::JSON::parse (values[i], parsed).wasOk() ? parsed : juce::var());
            }
            else
                properties->setProperty (k, values[i]);
        }
        o->setProperty ("Properties", juce::var (properties));
        list.add (juce::var (o));
    }
    body->setProperty ("Events", list);
    return juce::JSON::toString (juce::var (body), true);
}

bool HOLTAnalyticsDestination::logBatchedEvents (const juce::Array<AnalyticsEvent>& events)
{
    // Returning true makes the base class drop the batch, which is how events without consent
    // disappear.
    if (! consentGiven || events.isEmpty())
        return true;

    const auto key = MarlAuth::currentApiKey();
    // The log gets a body built without the key; the request builds its own with it.
    MarlLogger::getInstance().logCategory (MarlLogger::Analytics, createBody (events, {}));

    HttpConnection::Request request;
    request.url = HOLT::APIClient::Constants::defaultApiUrl + HOLTAnalytics::Constants::AnalyticsPath;
    request.post = true;
    request.body = createBody (events, key).toStdString();
    request.headers = HOLT::APIClient::Constants::requestHeader.get();

    std::shared_ptr<HttpConnection> connection;
    {
        // The stop check and the publishing of the connection share one lock, so stopLoggingEvents
        // either finds this connection to cancel or has set the flag before the check.
        const std::lock_guard<std::recursive_mutex> sl (connectionLock);
        if (stopping)
            return false;
        connection = std::make_shared<HttpConnection> (request);
        activeConnection = connection;
    }

    // Runs without the lock, so that stopLoggingEvents can get in and cancel while this waits.
    if (connection->connect())
    {
        // One successful connection ends the back-off and returns to the base period.
        currentPeriodMs = basePeriodMs;
        setBatchPeriod (currentPeriodMs);
        const auto answer = connection->readRemaining();
        MarlLogger::getInstance().logCategory (MarlLogger::Analytics, "response: " + juce::String (answer));
        return true;
    }

    // Less and less often while the service cannot be reached, but at least
    // once an hour.
    currentPeriodMs = juce::jmin (maximumPeriodMs, currentPeriodMs.load() * 2);
    // With the default base of 30000 ms, failures give 60000, 120000, 240000 and so on to 1920000;
    // the seventh would be 3840000 and is capped at 3600000.
    setBatchPeriod (currentPeriodMs);
    MarlLogger::getInstance().logCategory (MarlLogger::Analytics, "Failed to connect to analytics endpoint");
    return false;
}

void HOLTAnalyticsDestination::stopLoggingEvents()
{
    const std::lock_guard<std::recursive_mutex> sl (connectionLock);
    // Never set back, so no further batch starts a connection after this.
    stopping = true;
    if (activeConnection != nullptr)
        activeConnection->cancel();
}

void HOLTAnalyticsDestination::saveUnloggedEvents (const std::deque<AnalyticsEvent>& events)
{
    if (! consentGiven)
        return;
    // New events are appended to what the file already holds; a missing or unreadable file starts
    // a fresh root element.
    auto root = juce::XmlDocument::parse (eventsFile);
    if (root == nullptr)
        root = std::make_unique<juce::XmlElement> ("events");

    for (const auto& e : events)
    {
        auto* element = root->createNewChildElement ("holt_analytics_event");
        element->setAttribute ("name", e.name);
        element->setAttribute ("type", e.eventType);
        // Written as 64-bit text because an unsigned 32-bit time such as 3000000000 does not fit a
        // signed int attribute. The restore reads it back the same way.
        element->setAttribute ("timestamp", juce::String ((juce::int64) e.timestamp));
        element->setAttribute ("user_id", e.userID);
        auto* parameters = element->createNewChildElement ("parameters");
        // Names become XML attribute names, so a parameter called "my key" is left out of the file
        // because of its space.
        for (const auto& k : e.parameters.getAllKeys())
            if (juce::XmlElement::isValidXmlName (k))
                parameters->setAttribute (k, e.parameters[k]);
        auto* properties = element->createNewChildElement ("user_properties");
        for (const auto& k : e.userProperties.getAllKeys())
            if (! carriesKey (k) && juce::XmlElement::isValidXmlName (k))
                properties->setAttribute (k, e.userProperties[k]);
    }
    root->writeTo (eventsFile, juce::XmlElement::TextFormat()); // UTF-8, no document type declaration
}

void HOLTAnalyticsDestination::restoreUnloggedEvents (std::deque<AnalyticsEvent>& restored)
{
    auto root = juce::XmlDocument::parse (eventsFile);
    if (root == nullptr)
        return;
    for (auto* element : root->getChildIterator())
    {
        AnalyticsEvent e;
        e.name = element->getStringAttribute ("name");
        e.eventType = element->getIntAttribute ("type");
        e.timestamp = (juce::uint32) element->getStringAttribute ("timestamp").getLargeIntValue();
        e.userID = element->getStringAttribute ("user_id");
        for (auto* child : element->getChildIterator())
        {
            // Any tag other than "parameters" binds to userProperties here, but the test below
            // lets only the two known tags copy attributes.
            auto& target = child->getTagName().equalsIgnoreCase ("parameters") ? e.parameters : e.userProperties;
            if (child->getTagName().equalsIgnoreCase ("parameters") || child->getTagName().equalsIgnoreCase ("user_properties"))
                for (int i = 0; i < child->getNumAttributes(); ++i)
                    if (! (&target == &e.userProperties && carriesKey (child->getAttributeName (i))))
                        target.set (child->getAttributeName (i), child->getAttributeValue (i));
        }
        restored.push_back (e);
    }
    // The events now live in the queue and are saved again if still unsent at shutdown. Keeping
    // the file would restore and send them a second time on the next run.
    eventsFile.deleteFile();
}
