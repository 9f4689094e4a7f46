#include "KNSNetworkServicesImpl.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSSocket.h"
#include "kos/KOSThread.h"
#include "kpl/text.h"

namespace {

// One connection test: its thread connects, the test's caller waits on the handler's own event.
// The caller outlives the thread (it stops it before the handler goes), so nothing the thread
// touches is shared with another test.
class ConnectionHandler final : public KOSThreadCallback {
public:
    ConnectionHandler(std::u16string host, uint16_t port) : m_host(std::move(host)), m_port(port) {}

    // The thread and the socket; false when the thread cannot be made (result stays "failed").
    bool Prepare()
    {
        if (!KDKThreadFactory.IsValid() ||
            !KDKThreadFactory->CreateThreadEvent(false, false, &m_done) || !m_done.IsValid() ||
            !KDKThreadFactory->CreateThread(this, u"Network Services Connection", KOS_THREAD_PRIORITY_NORMAL, 0,
                                            &m_thread) ||
            !m_thread.IsValid())
            return false;
        if (KDKSocketFactory.IsValid()) KDKSocketFactory->CreateTcpSocket(&m_socket);
        return true;
    }
    bool Begin() { return m_thread->Start(); }
    bool WaitDone(uint32_t ms) { return m_done->Wait(ms == 0 ? 1 : ms); }
    // Ends a connection still under way and waits for the thread.
    uint8_t Finish()
    {
        m_cutOff = true;
        if (m_socket.IsValid()) m_socket->Close();
        m_thread->Stop();
        return m_result;
    }

    uint32_t Run() override
    {
        if (!m_socket.IsValid()) {
            m_result = KNS_CONNECTION_NO_SOCKET;
        } else if (m_socket->ConnectHost(m_host.c_str(), m_port)) {
            m_result = KNS_CONNECTION_MADE;
        } else {
            const uint32_t error = m_socket->GetLastError();
            if (m_cutOff || error == KOS_SOCKET_ERROR_NOT_SOCKET || error == KOS_SOCKET_ERROR_SHUT_DOWN)
                m_result = KNS_CONNECTION_CUT_OFF;
            else if (error == KOS_SOCKET_ERROR_UNREACHABLE || error == KOS_SOCKET_ERROR_NETWORK_DOWN)
                m_result = KNS_CONNECTION_UNREACHABLE;
            else
                m_result = KNS_CONNECTION_FAILED;
        }
        m_done->Set();
        return 0;
    }

private:
    const std::u16string m_host;
    const uint16_t m_port;
    KDKPtr<KOSThreadEvent> m_done;
    KDKPtr<KOSThread> m_thread;
    KDKPtr<KOSSocket> m_socket;
    std::atomic<bool> m_cutOff{false};
    std::atomic<uint8_t> m_result{KNS_CONNECTION_FAILED};
};

bool NewString(const std::u16string& text, KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(text.c_str(), out);
}

bool Narrow(const char16_t* text, std::string& out) { return text != nullptr && kpl::Utf16ToUtf8(text, out); }

} // namespace

uint32_t KNSNetworkServicesImpl::Release()
{
    const uint32_t left = --m_count;
    if (left == 0) delete this;
    return left;
}

bool KNSNetworkServicesImpl::QueryInterface(const GUID* id, void** out)
{
    if (id != nullptr && (*id == IID_KNSNetworkServices || *id == IID_KOSInterface)) {
        AddRef();
        *out = static_cast<KNSNetworkServices*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

std::vector<uint32_t> KNSNetworkServicesImpl::LookUp(const std::string& name)
{
    std::vector<uint32_t> addresses;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM; // one entry per address
    addrinfo* found = nullptr;
    if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
        const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
        if (address != KNS_LOOPBACK_ADDRESS) addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    return addresses;
}

bool KNSNetworkServicesImpl::ResolveAddress(const char16_t* host, uint32_t* address)
{
    std::string narrow;
    if (address == nullptr || !Narrow(host, narrow)) return false;
    in_addr parsed{};
    if (::inet_pton(AF_INET, narrow.c_str(), &parsed) == 1) {
        *address = ntohl(parsed.s_addr);
        return true;
    }
    const std::vector<uint32_t> found = LookUp(narrow);
    if (found.empty()) return false;
    *address = found.front();
    return true;
}

bool KNSNetworkServicesImpl::AddressToString(uint32_t address, KOSString** out)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                  address & 0xFF);
    return NewString(kpl::FromUtf8(text), out);
}

bool KNSNetworkServicesImpl::GetLocalAddresses(KOSArray** out, bool)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateArray(out) || *out == nullptr) return false;
    char name[1024] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return true;
    for (const uint32_t address : LookUp(name)) {
        KDKPtr<KOSData> data;
        if (KDKObjectFactory->CreateData(&address, sizeof address, true, &data) && data.IsValid())
            (*out)->Add(data.Get());
    }
    return true;
}

bool KNSNetworkServicesImpl::GetHostName(KOSString** out)
{
    *out = nullptr;
    char name[1024] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return false;
    return NewString(kpl::Utf8ToUtf16Lossy(name), out);
}

bool KNSNetworkServicesImpl::ResolveUrlHost(const char16_t* url, uint32_t* address)
{
    if (address == nullptr) return false;
    *address = 0;
    if (url == nullptr) return false;
    const std::u16string text(url);
    const size_t slashes = text.find(u"//");
    if (slashes == std::u16string::npos) return false;
    const size_t begin = slashes + 2;
    const size_t end = text.find(u'/', begin);
    std::u16string host = text.substr(begin, end == std::u16string::npos ? std::u16string::npos : end - begin);
    if (const size_t colon = host.find(u':'); colon != std::u16string::npos) host.resize(colon);
    if (host.empty()) return false;
    return ResolveAddress(host.c_str(), address);
}

uint8_t KNSNetworkServicesImpl::TestConnection(const char16_t* host, uint16_t port, uint32_t timeoutMs)
{
    std::unique_ptr<ConnectionHandler> handler;
    try {
        handler = std::make_unique<ConnectionHandler>(host != nullptr ? host : u"", port);
    } catch (const std::bad_alloc&) {
        return KNS_CONNECTION_FAILED;
    }
    if (!handler->Prepare() || !handler->Begin()) return KNS_CONNECTION_FAILED;
    handler->WaitDone(timeoutMs);
    return handler->Finish();
}
