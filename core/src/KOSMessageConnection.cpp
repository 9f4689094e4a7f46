#include "KOSMessageConnection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "KOSCoreGlobals.h"
#include "KOSEventTriggerImpl.h"
#include "kpl/interlocked.h"

namespace {
// What the reader holds back at most; beyond it, its writes go out at once.
constexpr size_t kHoldLimit = 256 * 1024;
} // namespace

KOSMessageBusConnection* KOSMessageBusConnection::Create(int fd)
{
    if (fd < 0) return nullptr;
    KOSEventSource* source = nullptr;
    if (kcore::g_eventFactory == nullptr || !kcore::g_eventFactory->CreateEventSource(nullptr, nullptr, &source)) {
        ::close(fd);
        return nullptr;
    }
    auto* connection = new (std::nothrow) KOSMessageBusConnection(fd, source);
    if (connection == nullptr) {
        source->Release();
        ::close(fd);
    }
    return connection;
}

KOSMessageBusConnection::KOSMessageBusConnection(int fd, KOSEventSource* source) : m_fd(fd), m_source(source) {}

KOSMessageBusConnection::~KOSMessageBusConnection()
{
    // On the reader thread (its step dropped the last reference) Stop returns at once.
    Close();
    // Nobody holds the connection any more, so no read or write can be using the descriptor.
    ::close(m_fd);
    KOSSafeRelease(m_source);
}

bool KOSMessageBusConnection::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(static_cast<KOSInterface*>(this), id, out, IID_KOSInterface);
}

bool KOSMessageBusConnection::Start()
{
    if (m_thread != nullptr || kcore::g_threadFactory == nullptr) return false;
    if (!kcore::g_threadFactory->CreateThread(this, u"Message Bus Thread", 3, 0, &m_thread)) return false;
    AddRef(); // the thread's, released when Run ends
    if (!m_thread->Start()) {
        Release();
        KOSSafeRelease(m_thread);
        return false;
    }
    return true;
}

void KOSMessageBusConnection::SetId(int32_t id)
{
    if (kcore::g_threadExchange != nullptr)
        kcore::g_threadExchange->Exchange(&m_id, id);
    else
        kpl::InterlockedExchange(&m_id, id);
}

int32_t KOSMessageBusConnection::GetId() { return kpl::InterlockedCompareExchange(&m_id, 0, 0); }

bool KOSMessageBusConnection::GetEventSource(KOSEventSource** out)
{
    if (out == nullptr) return false;
    m_source->AddRef();
    *out = m_source;
    return true;
}

bool KOSMessageBusConnection::SendAll(const uint8_t* bytes, size_t size)
{
    // A connection the host has closed reports EPIPE instead of raising SIGPIPE; a send blocked
    // on a full socket ends when the connection is closed here.
    size_t done = 0;
    while (done < size) {
        const ssize_t sent = ::send(m_fd, bytes + done, size - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}

bool KOSMessageBusConnection::SendHeld()
{
    if (m_held.empty()) return true;
    const bool sent = SendAll(m_held.data(), m_held.size());
    m_held.clear();
    return sent;
}

bool KOSMessageBusConnection::Write(KOSMessageBusPacket* packet)
{
    if (!m_open || packet == nullptr) return false;
    const uint8_t* bytes = packet->GetBytes();
    const uint32_t size = KOSLoadLittleEndianU32(bytes);
    {
        std::lock_guard lock(m_writeLock);
        if (m_holding && IsReaderThread() && m_held.size() + size <= kHoldLimit) {
            m_held.insert(m_held.end(), bytes, bytes + size);
            return true;
        }
        if (SendHeld() && SendAll(bytes, size)) return true;
    }
    Fail();
    return false;
}

void KOSMessageBusConnection::Close()
{
    if (m_open.exchange(false)) ::shutdown(m_fd, SHUT_RDWR); // ends a read or send under way
    if (m_thread != nullptr) {
        m_thread->Stop();
        KOSSafeRelease(m_thread);
    }
}

uint32_t KOSMessageBusConnection::Run()
{
    // Start took a reference for the thread; when it is the last one, the destructor runs here
    // and its Close returns at once on this thread.
    m_reader.store(std::this_thread::get_id());
    while (ReadStep()) {
    }
    m_reader.store(std::thread::id());
    Release();
    return 0;
}

bool KOSMessageBusConnection::ReadStep()
{
    // Closed between two steps: the closing is still reported, since the bus counts on one
    // report from every connection it closes.
    constexpr uint32_t kReadSize = 64 * 1024;
    if (!m_open) {
        Fail();
        return false;
    }
    if (!m_readBuffer) m_readBuffer.reset(new (std::nothrow) uint8_t[kReadSize]);
    // One blocking read: it returns what has arrived, or waits for it; the connection's closing
    // ends it with nothing read.
    ssize_t received;
    do {
        received = m_readBuffer ? ::recv(m_fd, m_readBuffer.get(), kReadSize, 0) : -1;
    } while (received < 0 && errno == EINTR);
    if (received <= 0) {
        Fail();
        return false;
    }
    // Sizes come from another process: the framer refuses one that cannot be a packet's.
    {
        std::lock_guard lock(m_writeLock);
        m_holding = true;
    }
    const bool valid = m_framer.Feed(m_readBuffer.get(), static_cast<size_t>(received), [this](KOSMessageBusPacket* packet) {
        if (m_handler)
            m_handler(this, packet);
        else
            CastReceived(packet);
    });
    bool sent;
    {
        std::lock_guard lock(m_writeLock);
        m_holding = false;
        sent = SendHeld();
    }
    if (!valid || !sent) {
        Fail();
        return false;
    }
    return true;
}

void KOSMessageBusConnection::CastReceived(KOSMessageBusPacket* packet)
{
    KOSCastMessageBusEvent(m_source, KOS_MESSAGE_BUS_GROUP_PACKET, KOS_MESSAGE_BUS_CODE_RECEIVED, packet, GetId());
}

void KOSMessageBusConnection::Fail()
{
    m_open = false;
    ::shutdown(m_fd, SHUT_RDWR);
    // The reader and a writer may both fail on the same closing: it is reported once.
    if (m_closingCast.exchange(true)) return;
    KOSCastMessageBusEvent(m_source, KOS_MESSAGE_BUS_GROUP_CONNECTION, KOS_MESSAGE_BUS_CODE_CLOSED,
                           static_cast<KOSInterface*>(this), 0);
}

bool KOSCastMessageBusEvent(KOSEventSource* source, uint32_t group, uint32_t code, KOSInterface* subject,
                            int32_t value)
{
    if (kcore::g_eventFactory == nullptr || source == nullptr) return false;
    KOS_MESSAGE_BUS_EVENT_DATA record{};
    record.size = group == KOS_MESSAGE_BUS_GROUP_PACKET ? sizeof(KOS_MESSAGE_BUS_EVENT_DATA)
                                                         : sizeof(KOS_OBJECT_EVENT_DATA);
    record.code = KOSMakeEventCode(kcore::g_messageBusEventType, group, code);
    record.context = source;
    record.accessor = KOSEventAccessor;
    record.subject = subject;
    record.subjectAccessor = KOSEventAccessor;
    record.value = value;
    auto* trigger = new (std::nothrow) KOSMessageBusTrigger(subject);
    if (trigger == nullptr) return false;
    KOSEvent* event = nullptr;
    if (!kcore::g_eventFactory->CreateTriggerEvent(&record, trigger, &event)) {
        delete trigger;
        return false;
    }
    const bool cast = source->Cast(event);
    event->Release();
    return cast;
}
