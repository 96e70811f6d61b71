#pragma once

#include "UrlThreadJob.h"

/** Downloads one picture (a plain GET, no request header block, no log
    line of the address) and decodes it on the pool thread. */
class ImageRequestJob : public UrlThreadJob<juce::Image>
{
public:
    ImageRequestJob (juce::URL url, std::function<void (juce::Image, int)> callback);
    JobStatus runJob() override;
};
