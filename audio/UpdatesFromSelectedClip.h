#pragma once

class Clip;

/** A view that follows the clip selected in the waveform. */
class UpdatesFromSelectedClip
{
public:
    virtual ~UpdatesFromSelectedClip() = default;
    /** clip: not owned; valid until setClipEmpty() or the next setClipSelected(). */
    virtual void setClipSelected (Clip* clip) = 0;
    virtual void setClipEmpty() = 0;
};
