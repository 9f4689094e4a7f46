#include "KOSDebugImpl.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>

#include <unistd.h>

#include "KOSCrashHandler.h"
#include "KOSRefCounted.h"
#include "kpl/event.h"
#include "kpl/format.h"
#include "kpl/text.h"
#include "kpl/thread.h"
#include "kpl/time.h"

namespace {

// A formatted message holds at most 1023 units; the buffer's last unit is always the NUL.
constexpr size_t kFormatUnits = 1024;
constexpr char16_t kTooLong[] = u"<< LOGGER ERROR - Formatted string too long >>";

// The debugger output of Windows programs is standard error here. One write per message keeps
// messages of concurrent threads apart.
void WriteToStdErr(const char* text, size_t length)
{
    const int savedErrno = errno;
    while (length > 0) {
        ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text += n;
        length -= static_cast<size_t>(n);
    }
    errno = savedErrno;
}

void WriteToStdErr(std::string_view text) { WriteToStdErr(text.data(), text.size()); }

bool HasPercent(const char16_t* text)
{
    for (; *text != 0; ++text)
        if (*text == u'%') return true;
    return false;
}

// UTF-16 to UTF-8 into a caller's buffer, whole characters only, always NUL-terminated.
// A lone surrogate becomes U+FFFD. Each UTF-16 unit takes at most 3 bytes (a pair takes 4),
// so 3 * length + 1 bytes always hold the whole text.
void EncodeUtf8(const char16_t* text, size_t length, char* out, size_t capacity)
{
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        char bytes[4];
        size_t n;
        if (c < 0x80) {
            bytes[0] = static_cast<char>(c);
            n = 1;
        } else if (c < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (c >> 6));
            bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            bytes[0] = static_cast<char>(0xE0 | (c >> 12));
            bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
            n = 3;
        } else {
            bytes[0] = static_cast<char>(0xF0 | (c >> 18));
            bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
            n = 4;
        }
        if (used + n + 1 > capacity) break;
        std::memcpy(out + used, bytes, n);
        used += n;
    }
    out[used] = 0;
}

// Copies at most N - 1 bytes of `text` into a record field, cutting before a UTF-8 character
// that would not fit whole. The rest of the field stays zero.
template <size_t N>
void CopyCut(char (&field)[N], const char* text)
{
    if (text == nullptr) return;
    size_t n = strnlen(text, N - 1);
    if (n == N - 1 && text[n] != 0) {
        // text[n] continues a character that began inside the field: drop that character.
        for (int back = 0; back < 3 && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80; ++back) --n;
    }
    std::memcpy(field, text, n);
}

void StripLineEnds(char* text)
{
    for (size_t n = std::strlen(text); n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'); --n) text[n - 1] = 0;
}

} // namespace

KOSDebugImpl* KOSDebugImpl::Create(const KOSLogRingNames& names)
{
    auto* debug = new (std::nothrow) KOSDebugImpl();
    if (debug != nullptr) debug->Initialize(names);
    return debug;
}

KOSDebugImpl::~KOSDebugImpl()
{
    kcore::DetachCrashHandler(this);
    CloseRing();
}

void KOSDebugImpl::Initialize(const KOSLogRingNames& names)
{
    OpenRing(names);
    // Crash reports go to the process's first log that is still alive, whether or not its ring
    // opened; the handler is installed once per process.
    kcore::InstallCrashHandler(this);
}

bool KOSDebugImpl::OpenRing(const KOSLogRingNames& names)
{
    try {
        // A new section is published only after its header is written, so no process ever
        // sees a ring without its header.
        auto result = kpl::SharedSection::CreateOrOpen(
            names.section, KOS_LOG_SECTION_SIZE,
            [&names](void* view, size_t) { KOSLogInitHeader(view, names.mutex, names.event); });
        m_section = std::move(result.section);
    } catch (...) {
        WriteToStdErr("Unable to open shared memory object\n");
    }
    if (!m_section || m_section->View() == nullptr) {
        CloseRing();
        return false;
    }

    auto* header = static_cast<KOS_LOG_HEADER*>(m_section->View());
    if ((header->version >> 16) != KOS_LOG_COMPATIBILITY) {
        WriteToStdErr("KOSDebugImpl::Initialize - Incompatible version of the logger is already running\n");
        CloseRing();
        return false;
    }

    const std::string_view mutexName(header->mutexName, KOSLogNameLength(header->mutexName));
    const std::string_view eventName(header->eventName, KOSLogNameLength(header->eventName));
    try {
        m_mutex.reset(kpl::CreateMutex(mutexName));
    } catch (...) {
        char message[128];
        std::snprintf(message, sizeof message, "Unable to open mutex object '%.*s'\n",
                      static_cast<int>(mutexName.size()), mutexName.data());
        WriteToStdErr(message);
    }
    if (m_mutex) {
        try {
            const auto reset = header->eventManualReset != 0 ? kpl::EventReset::Manual : kpl::EventReset::Auto;
            m_event.reset(kpl::CreateEvent(reset, header->eventInitialState != 0, eventName));
        } catch (...) {
            WriteToStdErr("Unable to open event object\n");
        }
    }
    if (!m_mutex || !m_event) {
        CloseRing();
        return false;
    }
    // The objects as the crash report reaches them (a ring whose header names no event has an
    // unnamed one, which cannot be pinned: the report then cannot be written).
    m_pinnedMutex = kpl::PinNamedObject(m_mutex.get());
    m_pinnedEvent = kpl::PinNamedObject(m_event.get());
    m_header = header;
    return true;
}

void KOSDebugImpl::CloseRing()
{
    m_header = nullptr;
    kpl::UnpinNamedObject(m_pinnedEvent);
    kpl::UnpinNamedObject(m_pinnedMutex);
    m_pinnedEvent = nullptr;
    m_pinnedMutex = nullptr;
    m_event.reset();
    m_mutex.reset();
    m_section.reset();
}

bool KOSDebugImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSDebug);
}

bool KOSDebugImpl::Log(const char* sourceFile, uint32_t line, const char* function, uint32_t level,
                       uint32_t outputFlags, uint32_t colour, const void* object, const char16_t* format, ...)
{
    const char16_t* message = format != nullptr ? format : u"";
    size_t length;
    char16_t formatted[kFormatUnits];
    if (HasPercent(message)) {
        va_list args;
        va_start(args, format);
        int n;
        try {
            n = kpl::FormatToV(formatted, kFormatUnits - 1, message, args);
        } catch (...) {
            n = -1;
        }
        va_end(args);
        if (n < 0) {
            std::memcpy(formatted, kTooLong, sizeof kTooLong);
            n = static_cast<int>(std::size(kTooLong) - 1);
        }
        formatted[kFormatUnits - 1] = 0;
        message = formatted;
        length = static_cast<size_t>(n);
    } else {
        // Used whole, whatever its length.
        length = kpl::StrLen16(message);
    }

    char small[3 * (kFormatUnits - 1) + 1];
    char* text = small;
    size_t capacity = sizeof small;
    std::unique_ptr<char[]> large;
    if (3 * length + 1 > capacity) {
        // Only a format without '%' is this long. Should the memory be missing, the message
        // is cut to what the stack buffer holds.
        large.reset(new (std::nothrow) char[3 * length + 1]);
        if (large) {
            text = large.get();
            capacity = 3 * length + 1;
        }
    }
    EncodeUtf8(message, length, text, capacity);
    return LogText(sourceFile, line, function, level, outputFlags, colour, object, text);
}

bool KOSDebugImpl::LogText(const char* sourceFile, uint32_t line, const char* function, uint32_t level,
                           uint32_t outputFlags, uint32_t colour, const void* object, const char* text)
{
    if (text == nullptr) text = "";
    if (outputFlags & KOS_LOG_DEBUGGER) WriteToStdErr(text, std::strlen(text));
    if (!(outputFlags & KOS_LOG_RING) || m_header == nullptr) return true;
    return StoreRecord(sourceFile, line, function, level, colour, object, text,
                       static_cast<int16_t>(kpl::GetThreadPriority(kpl::GetCurrentThread())), RingAccess::Handles);
}

bool KOSDebugImpl::LogTextFromSignal(const char* sourceFile, uint32_t line, const char* function, int16_t priority,
                                     const char* text)
{
    if (m_header == nullptr || m_pinnedMutex == nullptr || m_pinnedEvent == nullptr) return false;
    return StoreRecord(sourceFile, line, function, KOS_LOG_FAILURE, 0, nullptr, text != nullptr ? text : "", priority,
                       RingAccess::Pinned);
}

bool KOSDebugImpl::StoreRecord(const char* sourceFile, uint32_t line, const char* function, uint32_t level,
                               uint32_t colour, const void* object, const char* text, int16_t priority,
                               RingAccess access)
{
    // Everything here is safe in a signal handler when `access` is Pinned: the record is built
    // on the stack from the arguments and plain system calls.
    KOS_LOG_RECORD record;
    std::memset(&record, 0, sizeof record);
    CopyCut(record.sourceFile, sourceFile);
    CopyCut(record.function, function);
    record.line = line;
    record.level = level;
    record.threadPriority = priority;
    record.processId = static_cast<uint32_t>(getpid());
    record.threadId = kpl::GetCurrentThreadId();
    record.time = kpl::GetSystemTimeMs();
    record.colour = colour;
    record.object = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
    CopyCut(record.text, text);
    StripLineEnds(record.text);

    const bool pinned = access == RingAccess::Pinned;
    const uint32_t wait = pinned ? kpl::PinnedWaitForMutex(m_pinnedMutex, KOS_LOG_WAIT_MS)
                                 : kpl::WaitForSingleObject(m_mutex.get(), KOS_LOG_WAIT_MS);
    if (wait != kpl::WAIT_OBJECT_0 && wait != kpl::WAIT_ABANDONED) {
        WriteToStdErr("Timeout acquiring log mutex!\n");
        return false;
    }
    // An abandoned mutex is ours now: its owner died inside the few statements below, so at
    // most its one record is torn, or the counters stand between two of these steps. Writing on
    // and releasing it keeps every other writer from waiting; the unread clamp and an extra
    // event set repair the steps the dead writer did not finish.
    const bool abandoned = wait == kpl::WAIT_ABANDONED;
    const uint32_t slot = m_header->writeCounter;
    m_header->writeCounter = slot + 1;
    KOSLogStoreRecord(m_header, slot, record);
    const uint32_t unread = m_header->writeCounter - m_header->readCounter;
    if (unread == 1 || abandoned) {
        if (pinned)
            kpl::PinnedSetEvent(m_pinnedEvent);
        else
            kpl::SetEvent(m_event.get());
    }
    if (unread > KOS_LOG_MAX_UNREAD) m_header->readCounter = m_header->writeCounter - KOS_LOG_MAX_UNREAD;
    if (pinned)
        kpl::PinnedReleaseMutex(m_pinnedMutex);
    else
        kpl::ReleaseMutex(m_mutex.get());
    return true;
}
