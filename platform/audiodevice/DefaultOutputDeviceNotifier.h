#pragma once

#include <cstdint>

/** The audio-hardware property listener registry: the small part of the
    system audio object's listener API that playback uses to follow the
    default output device.

    A registered procedure is called with the system object's id and the
    address of the property that changed. On this platform the change comes
    from DeviceTypeChangeFeed, which watches the audio device types; callers
    see the same calls and values a hardware layer would make.

    Thread-safe; procedures are called on the thread that reports the change
    and must only post work elsewhere.
*/
namespace AudioHardware
{
using ObjectID = std::uint32_t;
using Status = std::int32_t;

struct PropertyAddress
{
    std::uint32_t selector;
    std::uint32_t scope;
    std::uint32_t element;
};

using PropertyListenerProc = Status (*) (ObjectID objectId, std::uint32_t numberAddresses,
                                         const PropertyAddress* addresses, void* clientData);

constexpr std::uint32_t fourCharCode (const char (&code)[5]) noexcept
{
    return ((std::uint32_t) (unsigned char) code[0] << 24) | ((std::uint32_t) (unsigned char) code[1] << 16)
           | ((std::uint32_t) (unsigned char) code[2] << 8) | (std::uint32_t) (unsigned char) code[3];
}

constexpr ObjectID systemObject = 1;
constexpr std::uint32_t propertySelectorWildcard = fourCharCode ("****");
constexpr std::uint32_t propertyScopeWildcard = fourCharCode ("****");
constexpr std::uint32_t propertyElementWildcard = 0xffffffffu;
constexpr std::uint32_t propertyDefaultOutputDevice = fourCharCode ("dOut");
constexpr std::uint32_t propertyScopeGlobal = fourCharCode ("glob");
constexpr std::uint32_t propertyElementMain = 0;

constexpr Status noError = 0;
constexpr Status badObjectError = fourCharCode ("!obj");
constexpr Status illegalOperationError = fourCharCode ("nope");

/** Registers proc for the object and address; a second registration of the
    same (object, address, proc, client data) is refused with
    illegalOperationError. Only systemObject is known. */
Status addPropertyListener (ObjectID objectId, const PropertyAddress& address,
                            PropertyListenerProc proc, void* clientData);

/** Removes a registration made with the same four values. */
Status removePropertyListener (ObjectID objectId, const PropertyAddress& address,
                               PropertyListenerProc proc, void* clientData);

/** True while that registration exists. */
bool isPropertyListenerRegistered (ObjectID objectId, const PropertyAddress& address,
                                   PropertyListenerProc proc, void* clientData);

/** Reports that a property of the system object changed: every registration
    whose address matches (wildcards match anything) is called once. */
void notifyPropertyChanged (std::uint32_t selector);
} // namespace AudioHardware
