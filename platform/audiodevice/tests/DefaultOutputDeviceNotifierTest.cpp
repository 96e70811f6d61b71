/*
 * Exercises the listener registry with a procedure that writes its calls into a Calls object
 * passed as client data. The registry outlives a test while its Calls object does not, so both
 * tests take their registrations out again before returning.
 */
#include "DefaultOutputDeviceNotifier.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Calls
{
    std::vector<std::uint32_t> selectors;
    std::vector<AudioHardware::ObjectID> objects;
};

// Adds one entry per address. A notification carries one address, so the number of entries equals
// the number of calls.
AudioHardware::Status recordCall (AudioHardware::ObjectID object, std::uint32_t n,
                                  const AudioHardware::PropertyAddress* addresses, void* clientData)
{
    auto* calls = static_cast<Calls*> (clientData);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        calls->selectors.push_back (addresses[i].selector);
        calls->objects.push_back (object);
    }
    return AudioHardware::noError;
}

const AudioHardware::PropertyAddress allProperties { AudioHardware::propertySelectorWildcard,
                                                     AudioHardware::propertyScopeWildcard,
                                                     AudioHardware::propertyElementWildcard };
} // namespace

TEST (DefaultOutputDeviceNotifier, WildcardRegistrationHearsTheDefaultOutputChangeOnce)
{
    Calls calls;
    using namespace AudioHardware;
    ASSERT_EQ (addPropertyListener (systemObject, allProperties, recordCall, &calls), noError);
    // The refused duplicate must leave no second entry, which the count of one after the
    // notification confirms.
    EXPECT_EQ (addPropertyListener (systemObject, allProperties, recordCall, &calls), illegalOperationError);
    EXPECT_TRUE (isPropertyListenerRegistered (systemObject, allProperties, recordCall, &calls));

    notifyPropertyChanged (propertyDefaultOutputDevice);
    // An ASSERT, since the lines below read element 0, which must exist.
    ASSERT_EQ (calls.selectors.size(), 1u);
    EXPECT_EQ (calls.selectors[0], fourCharCode ("dOut"));
    EXPECT_EQ (calls.objects[0], systemObject);

    EXPECT_EQ (removePropertyListener (systemObject, allProperties, recordCall, &calls), noError);
    notifyPropertyChanged (propertyDefaultOutputDevice);
    // Still one, the entry from before the removal: the second notification reached nobody.
    EXPECT_EQ (calls.selectors.size(), 1u);
    EXPECT_EQ (removePropertyListener (systemObject, allProperties, recordCall, &calls), illegalOperationError);
}

TEST (DefaultOutputDeviceNotifier, SpecificSelectorsOnlyHearTheirOwnProperty)
{
    Calls calls;
    using namespace AudioHardware;
    // The trailing space matters: fourCharCode takes exactly four characters and the terminator.
    const PropertyAddress other { fourCharCode ("dIn "), propertyScopeGlobal, propertyElementMain };
    ASSERT_EQ (addPropertyListener (systemObject, other, recordCall, &calls), noError);
    notifyPropertyChanged (propertyDefaultOutputDevice);
    EXPECT_TRUE (calls.selectors.empty());
    removePropertyListener (systemObject, other, recordCall, &calls);
    // Object 42 is refused before anything is stored, so there is nothing to remove afterwards.
    EXPECT_EQ (addPropertyListener (42, allProperties, recordCall, &calls), badObjectError);
}
