#include "HttpConnection.h"

#include <curl/curl.h>

#include <mutex>
#include <vector>

namespace
{
struct CurlGlobal
{
    CurlGlobal() { curl_global_init (CURL_GLOBAL_DEFAULT); }
};

void ensureCurl()
{
    static CurlGlobal global;
}

// The library's global set-up must run before other threads exist: made
// lazily on a request thread it reads the environment while another thread
// may be changing it.
[[maybe_unused]] const bool curlReadyBeforeMain = (ensureCurl(), true);

/** Idle multi handles, lent to one exchange at a time. A multi handle keeps
    the certificate store that it built from the system's certificates: a new
    one per exchange read and parsed the whole store again, which cost more
    than the rest of a request to a server on this machine. Connections are
    still never reused (each exchange opens and closes its own), so a request
    is never sent again on its own over a connection that broke. */
class MultiHandles
{
public:
    static MultiHandles& get()
    {
        // Never destroyed: exchanges may still end while the process exits.
        static auto* handles = new MultiHandles();
        return *handles;
    }

    CURLM* take()
    {
        {
            const std::lock_guard<std::mutex> sl (mutex);
            if (! idle.empty())
            {
                auto* m = idle.back();
                idle.pop_back();
                return m;
            }
        }
        return curl_multi_init();
    }

    void giveBack (CURLM* m)
    {
        if (m == nullptr)
            return;
        {
            const std::lock_guard<std::mutex> sl (mutex);
            if (idle.size() < maxIdle)
            {
                idle.push_back (m);
                return;
            }
        }
        curl_multi_cleanup (m);
    }

private:
    static constexpr size_t maxIdle = 16;
    std::mutex mutex;
    std::vector<CURLM*> idle;
};
} // namespace

HttpConnection::HttpConnection (Request r) : request (std::move (r))
{
    ensureCurl();
}

HttpConnection::~HttpConnection()
{
    const juce::ScopedLock sl (lock);
    if (multi != nullptr && easy != nullptr)
        curl_multi_remove_handle ((CURLM*) multi, (CURL*) easy);
    if (easy != nullptr)
        curl_easy_cleanup ((CURL*) easy);
    MultiHandles::get().giveBack ((CURLM*) multi);
    if (headerList != nullptr)
        curl_slist_free_all ((curl_slist*) headerList);
}

size_t HttpConnection::writeCallback (char* data, size_t size, size_t count, void* user)
{
    auto& self = *static_cast<HttpConnection*> (user);
    if (self.cancelled)
        return 0;
    self.buffer.append (data, size * count);
    return size * count;
}

size_t HttpConnection::headerCallback (char* data, size_t size, size_t count, void* user)
{
    auto& self = *static_cast<HttpConnection*> (user);
    const juce::String line = juce::String::fromUTF8 (data, (int) (size * count)).trim();
    if (line.startsWithIgnoreCase ("HTTP/"))
    {
        self.responseHeaders.clear(); // a new answer after a redirect
        self.lastStatus = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
        self.lastHasLocation = false;
    }
    else if (line.isEmpty())
    {
        // The end of one answer's headers: the final one unless it is an
        // interim answer or a redirect that curl follows.
        const bool followed = self.lastStatus >= 300 && self.lastStatus < 400 && self.lastHasLocation
                              && self.request.maxRedirects > 0;
        if (self.lastStatus >= 200 && ! followed)
            self.headersDone = true;
    }
    else if (line.startsWithIgnoreCase ("location:"))
        self.lastHasLocation = true;
    if (line.containsChar (':'))
        self.responseHeaders.set (line.upToFirstOccurrenceOf (":", false, false).trim().toLowerCase(),
                                  line.fromFirstOccurrenceOf (":", false, false).trim());
    return size * count;
}

bool HttpConnection::connect()
{
    {
        const juce::ScopedLock sl (lock);
        if (cancelled)
            return false;

        multi = MultiHandles::get().take();
        easy = curl_easy_init();
        if (multi == nullptr || easy == nullptr)
            return false;

        auto* e = (CURL*) easy;
        curl_easy_setopt (e, CURLOPT_URL, request.url.toRawUTF8());
        curl_easy_setopt (e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt (e, CURLOPT_WRITEFUNCTION, writeCallback);
        curl_easy_setopt (e, CURLOPT_WRITEDATA, this);
        curl_easy_setopt (e, CURLOPT_HEADERFUNCTION, headerCallback);
        curl_easy_setopt (e, CURLOPT_HEADERDATA, this);
        curl_easy_setopt (e, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
        curl_easy_setopt (e, CURLOPT_MAXREDIRS, (long) request.maxRedirects);
        curl_easy_setopt (e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt (e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // The system's certificates from its bundle file alone (the same
        // certificates as its folder): a store read from a folder is never
        // kept by the multi handle.
        curl_easy_setopt (e, CURLOPT_CAPATH, nullptr);
        // One connection per exchange, as before the multi handles were kept.
        curl_easy_setopt (e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt (e, CURLOPT_FORBID_REUSE, 1L);
        if (request.connectTimeoutMs > 0)
            curl_easy_setopt (e, CURLOPT_CONNECTTIMEOUT_MS, (long) request.connectTimeoutMs);
        if (request.post)
        {
            curl_easy_setopt (e, CURLOPT_POST, 1L);
            curl_easy_setopt (e, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) request.body.size());
            curl_easy_setopt (e, CURLOPT_POSTFIELDS, request.body.data());
        }

        curl_slist* list = nullptr;
        for (const auto& line : juce::StringArray::fromLines (request.headers))
            if (line.trim().isNotEmpty())
                list = curl_slist_append (list, line.trim().toRawUTF8());
        if (request.post && ! request.headers.containsIgnoreCase ("Expect:"))
            list = curl_slist_append (list, "Expect:");
        headerList = list;
        if (list != nullptr)
            curl_easy_setopt (e, CURLOPT_HTTPHEADER, list);

        curl_multi_add_handle ((CURLM*) multi, e);
    }

    while (! headersDone && step())
    {
    }

    if (cancelled)
        return false;
    if (finished && transferError && (! headersDone || transferResult == CURLE_TOO_MANY_REDIRECTS))
        return false; // no final answer: refused, TLS, too many redirects

    long code = 0;
    curl_easy_getinfo ((CURL*) easy, CURLINFO_RESPONSE_CODE, &code);
    statusCode = (int) code;
    return statusCode > 0;
}

bool HttpConnection::step()
{
    if (finished || cancelled)
        return false;

    auto* m = (CURLM*) multi;
    int running = 0;
    curl_multi_perform (m, &running);

    if (running == 0)
    {
        int left = 0;
        while (auto* msg = curl_multi_info_read (m, &left))
            if (msg->msg == CURLMSG_DONE)
            {
                transferResult = (int) msg->data.result;
                transferError = msg->data.result != CURLE_OK;
            }
        finished = true;
        return false;
    }

    if (buffer.size() > bufferStart)
        return true;

    curl_multi_poll (m, nullptr, 0, 1000, nullptr);
    return ! cancelled;
}

int HttpConnection::read (void* destination, int maxBytes)
{
    if (maxBytes <= 0 || multi == nullptr)
        return 0;

    while (buffer.size() == bufferStart && step())
    {
    }

    if (cancelled)
        return 0;

    const auto available = buffer.size() - bufferStart;
    const auto n = std::min ((size_t) maxBytes, available);
    std::memcpy (destination, buffer.data() + bufferStart, n);
    bufferStart += n;
    if (bufferStart == buffer.size())
    {
        buffer.clear();
        bufferStart = 0;
    }
    return (int) n;
}

bool HttpConnection::isExhausted() const
{
    return finished && buffer.size() == bufferStart;
}

std::string HttpConnection::readRemaining()
{
    std::string all;
    char chunk[4096];
    for (;;)
    {
        const auto n = read (chunk, (int) sizeof (chunk));
        if (n <= 0)
            break;
        all.append (chunk, (size_t) n);
    }
    return all;
}

void HttpConnection::cancel()
{
    cancelled = true;
    const juce::ScopedLock sl (lock);
    if (multi != nullptr)
        curl_multi_wakeup ((CURLM*) multi);
}

juce::String HttpConnection::getResponseHeader (const juce::String& name) const
{
    return responseHeaders.getValue (name.toLowerCase(), {});
}
