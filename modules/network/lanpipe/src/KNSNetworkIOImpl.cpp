#include "KNSNetworkIOImpl.h"

// The functions are called through the table below; curl's type-checking macros would stand in
// the way of its entries' names.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "kdk/KDKCore.h"
#include "kpl/text.h"

namespace {

// Every libcurl function the stream calls.
#define KNS_CURL_FUNCTIONS(X)                                                                            \
    X(curl_easy_cleanup)                                                                                 \
    X(curl_easy_getinfo)                                                                                 \
    X(curl_easy_init)                                                                                    \
    X(curl_easy_pause)                                                                                   \
    X(curl_easy_perform)                                                                                 \
    X(curl_easy_setopt)                                                                                  \
    X(curl_free)                                                                                         \
    X(curl_global_init)                                                                                  \
    X(curl_multi_add_handle)                                                                             \
    X(curl_multi_cleanup)                                                                                \
    X(curl_multi_info_read)                                                                              \
    X(curl_multi_init)                                                                                   \
    X(curl_multi_perform)                                                                                \
    X(curl_multi_poll)                                                                                   \
    X(curl_multi_remove_handle)                                                                          \
    X(curl_url)                                                                                          \
    X(curl_url_cleanup)                                                                                  \
    X(curl_url_get)                                                                                      \
    X(curl_url_set)

// libcurl and what it brings (TLS, name resolution, compression, about thirty libraries) are
// loaded by the first Open, not with the module, which programs load as they start. All entries
// are null when the library cannot be loaded (not installed, another interface number) or lacks
// one of them; Open then fails.
struct CurlLibrary {
#define KNS_CURL_MEMBER(name) decltype(&::name) name = nullptr;
    KNS_CURL_FUNCTIONS(KNS_CURL_MEMBER)
#undef KNS_CURL_MEMBER
    bool loaded = false;
};

CurlLibrary LoadCurl()
{
    CurlLibrary curl;
    // The library's interface number (its soname), unchanged since curl 7.16.
    void* library = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return curl;
    bool complete = true;
#define KNS_CURL_RESOLVE(name)                                                                           \
    curl.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                              \
    complete = complete && curl.name != nullptr;
    KNS_CURL_FUNCTIONS(KNS_CURL_RESOLVE)
#undef KNS_CURL_RESOLVE
    // All or nothing; the library stays loaded either way.
    if (!complete || curl.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return CurlLibrary{};
    curl.loaded = true;
    return curl;
}

// Loaded at the first call, once for the process (curl's global set-up with it).
const CurlLibrary& Curl()
{
    static const CurlLibrary curl = LoadCurl();
    return curl;
}

constexpr const char* kUserAgent = "kavra Network Services";
constexpr int kPollSliceMs = 100;

using Clock = std::chrono::steady_clock;

// The connection test's request: ended by its first body byte, which counts as an answer.
struct TestState {
    bool answered = false;
};
size_t TestBody(char*, size_t, size_t, void* state)
{
    static_cast<TestState*>(state)->answered = true;
    return 0; // ends the transfer
}
size_t TestHeader(char* data, size_t size, size_t count, void* state)
{
    // The end of a final response's headers (not of a 1xx interim one) is an answer too.
    if (size * count == 2 && data[0] == '\r' && data[1] == '\n') static_cast<TestState*>(state)->answered = true;
    return size * count;
}

bool StartsWithNoCase(const char* data, size_t length, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return length >= n && strncasecmp(data, prefix, n) == 0;
}

} // namespace

KNSNetworkIOImpl::~KNSNetworkIOImpl() { CloseRequest(); }

uint32_t KNSNetworkIOImpl::Release()
{
    const uint32_t left = --m_count;
    if (left == 0) delete this;
    return left;
}

bool KNSNetworkIOImpl::QueryInterface(const GUID* id, void** out)
{
    if (id != nullptr && (*id == IID_KNSNetworkIO || *id == IID_KOSIO || *id == IID_KOSInterface)) {
        AddRef();
        *out = static_cast<KNSNetworkIO*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KNSNetworkIOImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return m_named && KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(m_name.c_str(), out);
}

std::string KNSNetworkIOImpl::Canonical(const char16_t* url, bool secure)
{
    std::string narrow;
    if (url == nullptr || *url == 0 || !kpl::Utf16ToUtf8(url, narrow) || !Curl().loaded) return {};
    CURLU* parsed = Curl().curl_url();
    if (parsed == nullptr) return {};
    std::string canonical;
    char* scheme = nullptr;
    char* text = nullptr;
    if (Curl().curl_url_set(parsed, CURLUPART_URL, narrow.c_str(), CURLU_URLENCODE) == CURLUE_OK &&
        Curl().curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        (std::strcmp(scheme, "https") == 0 || (!secure && std::strcmp(scheme, "http") == 0)) &&
        Curl().curl_url_get(parsed, CURLUPART_URL, &text, 0) == CURLUE_OK)
        canonical = text;
    Curl().curl_free(scheme);
    Curl().curl_free(text);
    Curl().curl_url_cleanup(parsed);
    return canonical;
}

CURL* KNSNetworkIOImpl::NewRequest(const std::string& url, bool secure) const
{
    CURL* easy = Curl().curl_easy_init();
    if (easy == nullptr) return nullptr;
    const char* protocols = secure ? "https" : "http,https";
    Curl().curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    Curl().curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    Curl().curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    Curl().curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    Curl().curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
    Curl().curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    Curl().curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_timeout));
    Curl().curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    Curl().curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    return easy;
}

bool KNSNetworkIOImpl::TestConnection(const std::string& url, bool secure) const
{
    CURL* easy = NewRequest(url, secure);
    if (easy == nullptr) return false;
    TestState state;
    Curl().curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, TestBody);
    Curl().curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
    Curl().curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, TestHeader);
    Curl().curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
    Curl().curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<uint32_t>(m_timeout, 1)));
    const CURLcode result = Curl().curl_easy_perform(easy);
    long status = 0;
    Curl().curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    Curl().curl_easy_cleanup(easy);
    // An HTTP error status fails the request (CURLOPT_FAILONERROR) before any byte is taken.
    return result == CURLE_OK || (result == CURLE_WRITE_ERROR && state.answered) ||
           (state.answered && result != CURLE_HTTP_RETURNED_ERROR && result != CURLE_OPERATION_TIMEDOUT &&
            status < 400);
}

size_t KNSNetworkIOImpl::OnHeader(char* data, size_t size, size_t count, void* self)
{
    auto* stream = static_cast<KNSNetworkIOImpl*>(self);
    const size_t length = size * count;
    if (StartsWithNoCase(data, length, "HTTP/")) {
        stream->m_redirecting = false;
    } else if (StartsWithNoCase(data, length, "Location:")) {
        stream->m_redirecting = true;
    } else if (length == 2 && data[0] == '\r' && data[1] == '\n') {
        long status = 0;
        Curl().curl_easy_getinfo(stream->m_easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && !(status >= 300 && status < 400 && stream->m_redirecting)) stream->m_headersDone = true;
    }
    return length;
}

size_t KNSNetworkIOImpl::OnBody(char* data, size_t size, size_t count, void* self)
{
    auto* stream = static_cast<KNSNetworkIOImpl*>(self);
    const size_t length = size * count;
    stream->m_headersDone = true;
    if (stream->m_bodyLimit != 0 && stream->m_received + length > stream->m_bodyLimit) {
        stream->m_overLimit = true;
        return 0; // ends the transfer as failed
    }
    if (stream->m_buffer.size() - stream->m_bufferStart >= kBufferLimit) {
        stream->m_paused = true;
        return CURL_WRITEFUNC_PAUSE; // handed again once Read resumes the transfer
    }
    // The bytes already read go before new ones come in, so the buffer holds at most about twice
    // its limit: the unread bytes move to the front once as many were read as the limit.
    if (stream->m_bufferStart > 0 &&
        (stream->m_bufferStart == stream->m_buffer.size() || stream->m_bufferStart >= kBufferLimit)) {
        stream->m_buffer.erase(0, stream->m_bufferStart);
        stream->m_bufferStart = 0;
    }
    try {
        stream->m_buffer.append(data, length);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    stream->m_received += length;
    return length;
}

template <class Ready>
bool KNSNetworkIOImpl::Pump(Ready ready)
{
    auto lastByte = Clock::now();
    uint64_t seen = m_received;
    bool headers = m_headersDone;
    while (!ready()) {
        if (m_ended) return false;
        if (m_paused) {
            m_paused = false;
            Curl().curl_easy_pause(m_easy, CURLPAUSE_CONT);
            if (ready()) break;
        }
        int running = 0;
        Curl().curl_multi_perform(m_multi, &running);
        int queued = 0;
        while (CURLMsg* message = Curl().curl_multi_info_read(m_multi, &queued)) {
            if (message->msg == CURLMSG_DONE) Finish(message->data.result != CURLE_OK);
        }
        if (m_ended) continue;
        if (m_received != seen || m_headersDone != headers) {
            seen = m_received;
            headers = m_headersDone;
            lastByte = Clock::now();
        } else if (Clock::now() - lastByte >= std::chrono::milliseconds(m_timeout)) {
            Finish(true); // stalled
            continue;
        }
        if (!ready() && !m_paused) Curl().curl_multi_poll(m_multi, nullptr, 0, kPollSliceMs, nullptr);
    }
    return true;
}

void KNSNetworkIOImpl::Finish(bool failed)
{
    m_ended = true;
    m_failed = failed || m_overLimit;
}

bool KNSNetworkIOImpl::Open(const char16_t* url, uint32_t mode)
{
    if (!Curl().loaded) {
        m_lastError = KNS_IO_ERROR_FAILED;
        return false;
    }
    const bool secure = (mode & KNS_IO_MODE_SECURE) != 0;
    const std::string canonical = Canonical(url, secure);
    if (canonical.empty()) {
        m_lastError = url == nullptr || *url == 0 || Canonical(url, false).empty() ? KNS_IO_ERROR_BAD_URL
                                                                                   : KNS_IO_ERROR_FAILED;
        return false;
    }
    // A server that does not answer fails the Open here, within the time-out.
    if (!TestConnection(canonical, secure)) return false;
    m_mode = mode;
    m_name = kpl::FromUtf8(canonical);
    m_named = true;
    CloseRequest();

    m_multi = Curl().curl_multi_init();
    m_easy = NewRequest(canonical, secure);
    if (m_multi == nullptr || m_easy == nullptr) {
        CloseRequest();
        m_lastError = KNS_IO_ERROR_FAILED;
        return false;
    }
    Curl().curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, OnBody);
    Curl().curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    Curl().curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, OnHeader);
    Curl().curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    Curl().curl_multi_add_handle(m_multi, m_easy);
    // Open returns once the final response's headers are in.
    if (!Pump([this] { return m_headersDone; })) {
        const bool overLimit = m_overLimit;
        CloseRequest();
        m_lastError = overLimit ? KNS_IO_ERROR_TOO_LARGE : KNS_IO_ERROR_FAILED;
        return false;
    }
    // A body announced longer than the limit is refused unread.
    curl_off_t announced = -1;
    if (m_bodyLimit != 0 && Curl().curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0 && static_cast<uint64_t>(announced) > m_bodyLimit) {
        CloseRequest();
        m_lastError = KNS_IO_ERROR_TOO_LARGE;
        return false;
    }
    m_lastError = 0;
    return true;
}

void KNSNetworkIOImpl::CloseRequest()
{
    if (m_easy != nullptr) {
        if (m_multi != nullptr) Curl().curl_multi_remove_handle(m_multi, m_easy);
        Curl().curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
    if (m_multi != nullptr) {
        Curl().curl_multi_cleanup(m_multi);
        m_multi = nullptr;
    }
    m_buffer.clear();
    m_bufferStart = 0;
    m_received = 0;
    m_paused = m_headersDone = m_redirecting = m_ended = m_failed = m_overLimit = false;
}

bool KNSNetworkIOImpl::Close()
{
    CloseRequest();
    return true;
}

bool KNSNetworkIOImpl::SetTimeout(uint32_t milliseconds)
{
    m_timeout = milliseconds;
    if (m_easy != nullptr) Curl().curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(milliseconds));
    return true;
}

bool KNSNetworkIOImpl::GetTimeout(uint32_t* milliseconds)
{
    if (milliseconds == nullptr) {
        m_lastError = KNS_IO_ERROR_FAILED;
        return false;
    }
    *milliseconds = m_timeout;
    return true;
}

bool KNSNetworkIOImpl::Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    if (m_easy == nullptr || buffer == nullptr || elementSize == 0) {
        m_lastError = KNS_IO_ERROR_FAILED;
        return false;
    }
    const uint64_t wanted = static_cast<uint64_t>(elementSize) * count;
    if (wanted == 0) return false;
    // Whole elements only: wait until one is buffered or the body ends.
    Pump([&] { return m_buffer.size() - m_bufferStart >= std::min<uint64_t>(wanted, elementSize); });
    const size_t available = m_buffer.size() - m_bufferStart;
    const size_t taken = static_cast<size_t>(std::min<uint64_t>(available, wanted) / elementSize * elementSize);
    if (taken == 0) {
        // A body that ends inside an element did not end cleanly; its last bytes stay buffered for
        // a read with a smaller element size.
        m_lastError = m_overLimit ? KNS_IO_ERROR_TOO_LARGE : m_failed || available > 0 ? KNS_IO_ERROR_FAILED : 0;
        return false;
    }
    std::memcpy(buffer, m_buffer.data() + m_bufferStart, taken);
    m_bufferStart += taken;
    if (done != nullptr) *done = static_cast<uint32_t>(taken / elementSize);
    return true;
}

bool KNSNetworkIOImpl::Write(const void*, uint32_t, uint32_t, uint32_t* done)
{
    // A request's body is not sent through the stream: the requests are GETs.
    if (done != nullptr) *done = 0;
    m_lastError = KNS_IO_ERROR_FAILED;
    return false;
}

bool KNSNetworkIOImpl::GetSize(uint32_t* size)
{
    if (size == nullptr) return false;
    *size = 0;
    if (m_easy == nullptr) return false;
    curl_off_t length = -1;
    if (Curl().curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0 ||
        length > 0xFFFFFFFF)
        return false;
    *size = static_cast<uint32_t>(length);
    return true;
}

KNSNetworkIOFactoryImpl::KNSNetworkIOFactoryImpl() = default;

uint32_t KNSNetworkIOFactoryImpl::Release()
{
    const uint32_t left = --m_count;
    if (left == 0) delete this;
    return left;
}

bool KNSNetworkIOFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    if (id != nullptr && (*id == IID_KNSNetworkIOFactory || *id == IID_KOSInterface)) {
        AddRef();
        *out = static_cast<KNSNetworkIOFactory*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KNSNetworkIOFactoryImpl::CreateNetworkIO(KOSIO** out)
{
    if (out == nullptr) return false;
    *out = new (std::nothrow) KNSNetworkIOImpl();
    return *out != nullptr;
}
