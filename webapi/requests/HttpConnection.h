#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <string>

/** One HTTP(S) exchange on libcurl, for the web API's request jobs.

    Unlike juce::WebInputStream it never sleeps while waiting (it blocks in
    curl's own poll, which cancel() wakes at once), so a request to a server
    on this machine costs what the exchange costs. It trusts only the
    system's certificate store and follows up to 5 redirects.

    connect() and the reads run on one thread; cancel() may come from any
    other. */
class HttpConnection
{
public:
    struct Request
    {
        juce::String url;
        bool post = false;
        std::string body;         // sent as the POST data
        juce::String headers;     // "Name: value" lines, CR LF or LF separated
        int connectTimeoutMs = 0; // 0: curl's default
        int maxRedirects = 5;
    };

    explicit HttpConnection (Request request);
    ~HttpConnection();

    /** Sends the request and waits until the reply's status is known (the
        first body bytes or the end of the exchange). False when no HTTP
        answer came: no connection, a TLS failure, too many redirects or a
        cancel. */
    bool connect();

    /** The HTTP status code of the answer; 0 without one. */
    int getStatusCode() const { return statusCode; }

    /** Reads up to maxBytes of the body, waiting for them; 0 at the end of
        the body, after a cancel or when the connection broke. */
    int read (void* destination, int maxBytes);

    /** True when the whole body has been read. */
    bool isExhausted() const;

    /** True when the exchange ended in a transport error (a dropped
        connection) rather than the end of the body. */
    bool isError() const { return transferError; }

    /** Reads whatever remains of the body. */
    std::string readRemaining();

    /** Stops the exchange from any thread; a blocked connect or read
        returns at once. */
    void cancel();
    bool wasCancelled() const { return cancelled; }

    /** The response header value (last answer after redirects); empty when absent. */
    juce::String getResponseHeader (const juce::String& name) const;

private:
    bool step(); // one poll and perform; false once the transfer has ended

    static size_t writeCallback (char*, size_t, size_t, void*);
    static size_t headerCallback (char*, size_t, size_t, void*);

    Request request;
    void* multi = nullptr;
    void* easy = nullptr;
    void* headerList = nullptr;
    std::string buffer;
    size_t bufferStart = 0;
    juce::StringPairArray responseHeaders;
    std::atomic<bool> cancelled { false };
    bool finished = false;
    bool headersDone = false;
    int lastStatus = 0;
    bool lastHasLocation = false;
    bool transferError = false;
    int transferResult = 0;
    int statusCode = 0;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (HttpConnection)
};
