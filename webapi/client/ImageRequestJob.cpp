/*
 * Downloads a picture on a pool thread, decodes it and reports one result through finishUp on
 * every way out of runJob. Stop requests are checked between the slow steps, so a cancelled job
 * ends at the next check rather than at once.
 */
#include "ImageRequestJob.h"

#include "MarlLogger.h"
#include "ResponseStatus.h"

using namespace HOLT::APIClient;

ImageRequestJob::ImageRequestJob (juce::URL address, std::function<void (juce::Image, int)> cb)
    : UrlThreadJob<juce::Image> (std::move (address), std::move (cb))
{
}

juce::ThreadPoolJob::JobStatus ImageRequestJob::runJob()
{
    if (stopRequested())
    {
        finishUp ({}, Cancelled);
        return jobHasFinished;
    }

    HttpConnection::Request request;
    request.url = url.toString (true);
    if (! openStream (request))
    {
        // A stop request can also be why the stream did not open, so it is tested first and
        // reported as Cancelled without an error in the log.
        if (stopRequested())
        {
            finishUp ({}, Cancelled);
            return jobHasFinished;
        }
        MarlLogger::getInstance().logError ("ImageRequestJob:runJob", "Failed to connect to HOLT API");
        finishUp ({}, ConnectionFailed);
        return jobHasFinished;
    }
    if (stopRequested())
    {
        finishUp ({}, Cancelled);
        return jobHasFinished;
    }

    const int code = stream->getStatusCode();
    if (code < 200 || code > 299)
    {
        stream->readRemaining();
        finishUp ({}, HttpError);
        return jobHasFinished;
    }

    juce::MemoryBlock bytes;
    char chunk[4096];
    while (! stopRequested())
    {
        const int n = stream->read (chunk, (int) sizeof (chunk));
        if (n <= 0)
            break;
        bytes.append (chunk, (size_t) n);
    }
    const bool gone = stream->isError();
    if (stopRequested())
    {
        // After a stop, a stream error wins over Cancelled, and Cancelled is reported only if some
        // bytes had arrived.
        finishUp ({}, gone ? ConnectionFailed : (bytes.getSize() > 0 ? Cancelled : InvalidResponseData));
        return jobHasFinished;
    }
    if (gone || bytes.getSize() == 0)
    {
        finishUp ({}, gone ? ConnectionFailed : InvalidResponseData);
        return jobHasFinished;
    }
    // Bytes that are no known picture format give an invalid image, still sent with Success, so
    // receivers must test isValid().
    auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
    if (stopRequested())
        finishUp ({}, Cancelled);
    else
        finishUp (image, Success);
    return jobHasFinished;
}
