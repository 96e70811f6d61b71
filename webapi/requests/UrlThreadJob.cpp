#include "UrlThreadJob.h"

#include "HOLTResponse.h"

using namespace HOLT::APIClient;

template <typename T>
int UrlThreadJob<T>::finalOutcome (int judged, int jobOutcome, bool valueIsVoid, bool signalled)
{
    int result = judged;
    if (jobOutcome == HttpError)
        // An error answer counts by its envelope, but never as success.
        result = (valueIsVoid || judged == Success) ? (int) HttpError : judged;
    else if (jobOutcome != Success)
        // A failed run never turns into success, whatever empty replies
        // the request allows.
        result = jobOutcome;

    if (signalled && (result == Cancelled || result == EmptyResponse))
        result = CancelledByUser;
    return result;
}

template <>
void UrlThreadJob<juce::var>::finishUp (juce::var value, int jobOutcome)
{
    const HOLTResponse record (value, allowEmptyResponse, httpCode(), addressWithoutKey (url));
    outcome = finalOutcome (record.status, jobOutcome, value.isVoid(), exitSignalled);

    postToMessageThread ([this, value, result = outcome] {
        callback (value, result);
        finished = true;
    });
}

template <>
void UrlThreadJob<juce::Image>::finishUp (juce::Image image, int jobOutcome)
{
    // A picture carries no envelope.
    const HOLTResponse record ({}, allowEmptyResponse, httpCode(), addressWithoutKey (url));
    outcome = finalOutcome (record.status, jobOutcome, true, exitSignalled);

    postToMessageThread ([this, image, result = outcome] {
        callback (image, result);
        finished = true;
    });
}

template class UrlThreadJob<juce::var>;
template class UrlThreadJob<juce::Image>;
