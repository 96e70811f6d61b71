#pragma once

/** Told when the system's default output device changes. */
class DefaultOutputDeviceChangeListener
{
public:
    virtual void defaultOutputDeviceChanged() = 0;
    virtual ~DefaultOutputDeviceChangeListener() = default;
};
