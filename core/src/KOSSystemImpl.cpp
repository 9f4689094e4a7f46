#include "KOSSystemImpl.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "KOSCoreGlobals.h"
#include "kos/KOSApplication.h"
#include "KOSEventCasting.h"
#include "KOSFileSystemImpl.h"
#include "KOSProcessUtil.h"
#include "KOSRegistryImpl.h"
#include "KOSRegistryMigration.h"
#include "KOSStringImpl.h"
#include "KOSThreadSyncImpl.h"
#include "KOSZipFileIOImpl.h"
#include "kpl/files.h"
#include "kpl/folders.h"
#include "kpl/format.h"
#include "kpl/process.h"
#include "kpl/text.h"
#include "kpl/time.h"

namespace {

constexpr int32_t kMachineOrder = std::endian::native == std::endian::little ? 1 : 0;
constexpr char16_t kDefaultLocale[] = u"en_us";
// The cursor counts as moved when a coordinate changes by at least this much.
constexpr float kCursorEpsilon = 0.0001f;
// Quiet samples after which the user counts as gone: 300 s at the standard interval.
constexpr uint32_t kQuietSamplesToLeave = 30;

std::atomic<KOSSystemImpl::CursorPositionProc> g_cursorSource{nullptr};

// ---- Byte order --------------------------------------------------------------------------------

uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }
uint32_t Swap32(uint32_t v)
{
    return (v & 0xFF) << 24 | (v & 0xFF00) << 8 | (v >> 8 & 0xFF00) | v >> 24;
}
template <class T>
T SwapValue(T value)
{
    if constexpr (sizeof(T) == 2)
        return static_cast<T>(Swap16(static_cast<uint16_t>(value)));
    else
        return static_cast<T>(Swap32(static_cast<uint32_t>(value)));
}
// The value in the given order (0 big-endian, 1 little-endian) from the machine's or back.
template <class T>
T ToOrder(T value, int32_t order)
{
    return order == kMachineOrder ? value : SwapValue(value);
}

// Copies `count` elements, reversing the bytes of each when `reverse` is set; dst may be src.
void CopyElements(void* dst, const void* src, uint32_t elementSize, uint32_t count, bool reverse)
{
    if (dst == nullptr || src == nullptr || elementSize == 0 || count == 0) return;
    const size_t total = size_t{elementSize} * count;
    if (!reverse) {
        std::memmove(dst, src, total);
        return;
    }
    auto* out = static_cast<uint8_t*>(dst);
    const auto* in = static_cast<const uint8_t*>(src);
    // Each element goes through a copy, so dst may be src itself.
    std::vector<uint8_t> element(elementSize);
    for (size_t base = 0; base < total; base += elementSize) {
        std::memcpy(element.data(), in + base, elementSize);
        for (size_t i = 0; i < elementSize; ++i) out[base + i] = element[elementSize - 1 - i];
    }
}

// A byte-order argument with -1 resolved to the machine's order; false for any other value.
bool ResolveOrder(int32_t& order)
{
    if (order == -1) order = kMachineOrder;
    return order == 0 || order == 1;
}

// ---- Conversions -------------------------------------------------------------------------------

// Stores the converted units with their terminating 0 when a destination is given; the count.
template <class Unit>
uint32_t Deliver(Unit* dst, const Unit* units, size_t count)
{
    if (dst != nullptr) {
        if (count != 0) std::memcpy(dst, units, count * sizeof(Unit));
        dst[count] = 0;
    }
    return static_cast<uint32_t>(count);
}

template <class Unit>
uint32_t DeliverEmpty(Unit* dst)
{
    if (dst != nullptr) dst[0] = 0;
    return 0;
}

template <class Unit>
size_t Length(const Unit* text)
{
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// ---- Locale ------------------------------------------------------------------------------------

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The locale id of the environment's messages locale (LC_ALL, else LC_MESSAGES, else LANG, the
// first that is set and not empty), written language[_territory][.codeset][@modifier]: the
// language, '_' and the territory, lower-cased and cut before the second character that is not a
// letter. "en_us" when either part is missing.
std::u16string EnvironmentLocale()
{
    const char* value = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && v[0] != '\0') {
            value = v;
            break;
        }
    }
    if (value == nullptr) return kDefaultLocale;
    std::string_view text(value);
    text = text.substr(0, text.find_first_of(".@"));
    const size_t underscore = text.find('_');
    if (underscore == 0 || underscore == std::string_view::npos || underscore + 1 == text.size())
        return kDefaultLocale;
    std::u16string id = kpl::ToLower16(kpl::Utf8ToUtf16Lossy(text));
    int nonLetters = 0;
    for (size_t i = 0; i < id.size(); ++i) {
        if (!IsLetter(id[i]) && ++nonLetters == 2) {
            id.resize(i);
            break;
        }
    }
    return id;
}

// The locale id stored for this user, or empty: its bytes are a NUL-terminated UTF-16 text, read
// no further than the value's own end.
std::u16string StoredLocale()
{
    KOSRef<KOSRegistryImpl> registry(KOSRegistryImpl::Make(nullptr, KOS_REGISTRY_ROOT_USER));
    if (!registry || !registry->Open(KOS_REGISTRY_SECTION_SYSTEM, u"KOS") || !registry->OpenChild(u"Locale"))
        return {};
    KOSRef<KOSData> data;
    if (registry->ReadValue(u"LocaleID", data.out()) != kpl::ERROR_SUCCESS || !data) return {};
    std::u16string id(data->GetSize() / sizeof(char16_t), u'\0');
    if (!id.empty()) std::memcpy(id.data(), data->GetBuffer(), id.size() * sizeof(char16_t));
    const size_t end = id.find(u'\0');
    if (end != std::u16string::npos) id.resize(end);
    return id;
}

// ---- Time --------------------------------------------------------------------------------------

bool FillDateTime(const std::tm& tm, uint16_t millisecond, KOS_DATETIME* out)
{
    const long year = tm.tm_year + 1900L;
    if (year < 0 || year > 0xFFFF) return false;
    out->year = static_cast<uint16_t>(year);
    out->month = static_cast<uint16_t>(tm.tm_mon + 1);
    out->dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    out->day = static_cast<uint16_t>(tm.tm_mday);
    out->hour = static_cast<uint16_t>(tm.tm_hour);
    out->minute = static_cast<uint16_t>(tm.tm_min);
    out->second = static_cast<uint16_t>(tm.tm_sec);
    out->millisecond = millisecond;
    return true;
}

uint16_t DaysInMonth(uint32_t year, uint32_t month)
{
    static constexpr uint16_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

KOSSystemImpl* KOSSystemImpl::Create()
{
    KOSRef<KOSSystemImpl> system(new (std::nothrow) KOSSystemImpl());
    if (!system) return nullptr;
    if (kcore::g_eventFactory != nullptr) kcore::g_eventFactory->CreateEventCaster(system->m_caster.out());
    system->m_windowLock.reset(KOSThreadSyncImpl::Create());
    system->m_tickBase = kpl::GetTickCount();
    ReadCursor(system->m_cursorX, system->m_cursorY);
    return system.release();
}

KOSSystemImpl::~KOSSystemImpl()
{
    // The presence timer calls back into this object: it goes first.
    ReleasePresenceTimer();
}

bool KOSSystemImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSSystem, IID_KOSEventCaster, IID_KOSInterface);
}

// ---- Set-up, callback and clean-up -------------------------------------------------------------

void KOSSystemImpl::SetUp(const char16_t* installFolder)
{
    m_installFolder = installFolder != nullptr ? installFolder : u"";
    std::u16string folder;
    kpl::GetUserDataFolder(folder);
    kpl::GetCommonDataFolder(m_installFolder, folder);
    {
        // Opening the product key without a section creates it when missing.
        KOSRef<KOSRegistryImpl> machine(KOSRegistryImpl::Make(nullptr, KOS_REGISTRY_ROOT_MACHINE));
        if (machine) machine->Open(KOS_REGISTRY_NO_SECTION, nullptr);
    }
    KOSMigrateRegistry(KOS_REGISTRY_ROOT_MACHINE);
    KOSMigrateRegistry(KOS_REGISTRY_ROOT_USER);
    SetUpLocale();
}

void KOSSystemImpl::SetUpLocale()
{
    std::u16string stored = StoredLocale();
    if (!stored.empty()) {
        m_defaultLocale = false;
        if (HasLocaleDocument(stored)) {
            m_locale = std::move(stored);
            return;
        }
    }
    m_locale = EnvironmentLocale();
}

bool KOSSystemImpl::HasLocaleDocument(const std::u16string& locale)
{
    KOSRef<KOSFileSystemImpl> files(KOSFileSystemImpl::Create(m_installFolder.c_str()));
    if (!files) return false;
    // Without a resources folder there is nothing to check against: the locale stands.
    if (!files->ChangeDirectory(KOS_FOLDER_RESOURCES)) return true;
    KOSRef<KOSString> package;
    KOSRef<KOSZipFileIOImpl> zip(KOSZipFileIOImpl::Create());
    if (!files->GetFullPath(u"kos_oem.krf", package.out()) || !zip || !zip->Open(package->GetBuffer(), KOS_IO_READ))
        return false;
    // "resource.xml" becomes "resource[<locale>].xml".
    const std::u16string document = u"resource.xml";
    const size_t dot = document.rfind(u'.');
    const std::u16string entry = kpl::Format(u"%ls[%ls]%ls", document.substr(0, dot).c_str(), locale.c_str(),
                                             document.substr(dot).c_str());
    const bool found = zip->OpenEntry(entry.c_str());
    zip->Close();
    return found;
}

void KOSSystemImpl::SetApplicationCallback(KOS_APPLICATION_PROC callback, void* context)
{
    std::lock_guard lock(m_callbackLock);
    m_callback = callback;
    m_callbackContext = context;
}

bool KOSSystemImpl::HandCommandLineToApplication(const char16_t* text)
{
    KOS_APPLICATION_PROC callback;
    void* context;
    {
        std::lock_guard lock(m_callbackLock);
        callback = m_callback;
        context = m_callbackContext;
    }
    if (callback == nullptr) return false;
    std::u16string copy = text != nullptr ? text : u"";
    char16_t* brackets[1] = {copy.data()};
    KOS_COMMAND_LINE line{0, nullptr, 1, brackets};
    KOS_APPLICATION_MESSAGE message{2, 0, 0, text != nullptr ? reinterpret_cast<uintptr_t>(&line) : 0};
    callback(context, KOS_APP_KIND_APPLICATION_EVENT, &message);
    return true;
}

void KOSSystemImpl::SetForcedShuttingDown() { m_forcedShuttingDown = true; }

void KOSSystemImpl::ShutDown()
{
    // Only the folder the file system makes for this process, and only when it is a real folder:
    // a link found there is not followed.
    std::u16string runtime;
    if (!kpl::GetRuntimeFolder(runtime)) return;
    const std::u16string path = runtime + u"/" + kpl::Format(u"kavra_0x%08x", kpl::GetCurrentProcessId());
    const uint32_t attributes = kpl::GetFileAttributes(path);
    if (attributes == kpl::INVALID_FILE_ATTRIBUTES || !(attributes & kpl::FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & kpl::FILE_ATTRIBUTE_REPARSE_POINT))
        return;
    KOSRef<KOSFileSystemImpl> files(KOSFileSystemImpl::Create(u""));
    if (files) files->RemoveDirectory(path.c_str(), true);
}

// ---- Events ------------------------------------------------------------------------------------

void KOSSystemImpl::Cast(uint8_t code)
{
    if (m_caster) KOSCastSystemEvent(m_caster.get(), code);
}

bool KOSSystemImpl::AddListener(KOSEventListener* listener)
{
    return m_caster && m_caster->AddListener(listener);
}

bool KOSSystemImpl::RemoveListener(KOSEventListener* listener)
{
    return m_caster && m_caster->RemoveListener(listener);
}

bool KOSSystemImpl::HasListener(KOSEventListener* listener)
{
    return m_caster && m_caster->HasListener(listener);
}

// ---- Objects, time and the operating system ----------------------------------------------------

bool KOSSystemImpl::GetRegistry(uint32_t kind, KOSRegistry** out)
{
    if (out == nullptr) return false;
    *out = KOSRegistryImpl::Make(nullptr, kind);
    return *out != nullptr;
}

bool KOSSystemImpl::GetFileSystem(KOSFileSystem** out)
{
    if (out == nullptr) return false;
    *out = KOSFileSystemImpl::Create(m_installFolder.c_str());
    return *out != nullptr;
}

// GetTickCount from the multimedia timer: a monotonic millisecond count.
// Notes: counted from the construction of the system object.
uint32_t KOSSystemImpl::GetTickCount() { return kpl::GetTickCount() - m_tickBase; }

void KOSSystemImpl::GetLocalTime(KOS_DATETIME* out)
{
    if (out == nullptr) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    if (localtime_r(&now.tv_sec, &tm) == nullptr ||
        !FillDateTime(tm, static_cast<uint16_t>(now.tv_nsec / 1000000), out))
        *out = {};
}

void KOSSystemImpl::TimeToDateTime(int64_t seconds, KOS_DATETIME* out)
{
    if (out == nullptr) return;
    const time_t time = static_cast<time_t>(seconds);
    std::tm tm{};
    if (localtime_r(&time, &tm) == nullptr || !FillDateTime(tm, 0, out)) *out = {};
}

int64_t KOSSystemImpl::DateTimeToTime(const KOS_DATETIME* dateTime)
{
    if (dateTime == nullptr) return -1;
    const KOS_DATETIME& d = *dateTime;
    // mktime would roll impossible fields over into the next month or day; they name no time.
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysInMonth(d.year, d.month) || d.hour > 23 ||
        d.minute > 59 || d.second > 59)
        return -1;
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    tm.tm_sec = d.second;
    tm.tm_isdst = -1; // the calendar decides
    return static_cast<int64_t>(mktime(&tm));
}

int32_t KOSSystemImpl::GetByteOrder() { return kMachineOrder; }

// GetVersionEx: the operating system's version.
// Notes: major, minor and build are the first three numbers of the kernel release ("6.1.0-18"
// gives 6, 1, 0); missing numbers are 0.
void KOSSystemImpl::GetOSVersion(KOS_VERSION* out)
{
    if (out == nullptr) return;
    *out = {};
    utsname name{};
    if (uname(&name) != 0) return;
    uint32_t* parts[] = {&out->major, &out->minor, &out->build};
    const char* p = name.release;
    for (uint32_t* part : parts) {
        if (*p < '0' || *p > '9') break;
        uint64_t value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<uint32_t>(*p++ - '0');
            if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
        }
        *part = static_cast<uint32_t>(value);
        if (*p != '.') break;
        ++p;
    }
}

// The administrator test.
// Notes: the administrator of a Linux machine is root: true when the effective user id is 0.
bool KOSSystemImpl::IsAdministrator() { return geteuid() == 0; }

uint32_t KOSSystemImpl::GetProcessId() { return kpl::GetCurrentProcessId(); }

bool KOSSystemImpl::IsWow64() { return KOSIsWow64(); }

// ---- Byte order --------------------------------------------------------------------------------

void KOSSystemImpl::HostToBigEndian(void* dst, const void* src, uint32_t elementSize, uint32_t count)
{
    CopyElements(dst, src, elementSize, count, kMachineOrder != 0);
}
int16_t KOSSystemImpl::HostToBigEndianI16(int16_t value) { return ToOrder(value, 0); }
uint16_t KOSSystemImpl::HostToBigEndianU16(uint16_t value) { return ToOrder(value, 0); }
int32_t KOSSystemImpl::HostToBigEndianI32(int32_t value) { return ToOrder(value, 0); }
uint32_t KOSSystemImpl::HostToBigEndianU32(uint32_t value) { return ToOrder(value, 0); }

void KOSSystemImpl::HostToLittleEndian(void* dst, const void* src, uint32_t elementSize, uint32_t count)
{
    CopyElements(dst, src, elementSize, count, kMachineOrder != 1);
}
int16_t KOSSystemImpl::HostToLittleEndianI16(int16_t value) { return ToOrder(value, 1); }
uint16_t KOSSystemImpl::HostToLittleEndianU16(uint16_t value) { return ToOrder(value, 1); }
int32_t KOSSystemImpl::HostToLittleEndianI32(int32_t value) { return ToOrder(value, 1); }
uint32_t KOSSystemImpl::HostToLittleEndianU32(uint32_t value) { return ToOrder(value, 1); }

void KOSSystemImpl::BigEndianToHost(void* dst, const void* src, uint32_t elementSize, uint32_t count)
{
    HostToBigEndian(dst, src, elementSize, count);
}
int16_t KOSSystemImpl::BigEndianToHostI16(int16_t value) { return ToOrder(value, 0); }
uint16_t KOSSystemImpl::BigEndianToHostU16(uint16_t value) { return ToOrder(value, 0); }
int32_t KOSSystemImpl::BigEndianToHostI32(int32_t value) { return ToOrder(value, 0); }
uint32_t KOSSystemImpl::BigEndianToHostU32(uint32_t value) { return ToOrder(value, 0); }

void KOSSystemImpl::LittleEndianToHost(void* dst, const void* src, uint32_t elementSize, uint32_t count)
{
    HostToLittleEndian(dst, src, elementSize, count);
}
int16_t KOSSystemImpl::LittleEndianToHostI16(int16_t value) { return ToOrder(value, 1); }
uint16_t KOSSystemImpl::LittleEndianToHostU16(uint16_t value) { return ToOrder(value, 1); }
int32_t KOSSystemImpl::LittleEndianToHostI32(int32_t value) { return ToOrder(value, 1); }
uint32_t KOSSystemImpl::LittleEndianToHostU32(uint32_t value) { return ToOrder(value, 1); }

// ---- Unicode conversions -----------------------------------------------------------------------

uint32_t KOSSystemImpl::ToUTF32(uint32_t* dst, const char16_t* src, int32_t order)
{
    if (src == nullptr || !ResolveOrder(order)) return DeliverEmpty(dst);
    const std::u32string text = kpl::Utf16ToUtf32(std::u16string_view(src, Length(src)));
    std::vector<uint32_t> values(text.begin(), text.end());
    for (uint32_t& v : values) v = ToOrder(v, order);
    return Deliver(dst, values.data(), values.size());
}

uint32_t KOSSystemImpl::ToUTF16(char16_t* dst, const char16_t* src, int32_t order)
{
    if (src == nullptr || !ResolveOrder(order)) return DeliverEmpty(dst);
    std::u16string units(src, Length(src));
    for (char16_t& u : units) u = ToOrder(u, order);
    return Deliver(dst, units.data(), units.size());
}

uint32_t KOSSystemImpl::ToUTF8(char* dst, const char16_t* src)
{
    std::string bytes;
    if (src == nullptr || !kpl::Utf16ToUtf8(std::u16string_view(src, Length(src)), bytes)) return DeliverEmpty(dst);
    return Deliver(dst, bytes.data(), bytes.size());
}

uint32_t KOSSystemImpl::FromUTF32(char16_t* dst, const uint32_t* src, int32_t order)
{
    if (src == nullptr || !ResolveOrder(order)) return DeliverEmpty(dst);
    std::u32string values(Length(src), U'\0');
    for (size_t i = 0; i < values.size(); ++i) values[i] = ToOrder(src[i], order);
    const std::u16string units = kpl::Utf32ToUtf16(values);
    return Deliver(dst, units.data(), units.size());
}

uint32_t KOSSystemImpl::FromUTF16(char16_t* dst, const char16_t* src, int32_t order)
{
    // Swapping is its own inverse.
    return ToUTF16(dst, src, order);
}

uint32_t KOSSystemImpl::FromUTF8(char16_t* dst, const char* src)
{
    std::u16string units;
    if (src == nullptr || !kpl::Utf8ToUtf16(std::string_view(src), units)) return DeliverEmpty(dst);
    return Deliver(dst, units.data(), units.size());
}

// ---- The application run -----------------------------------------------------------------------

bool KOSSystemImpl::SendApplicationMessage(KOSApplicationFunction function, void* argument)
{
    if (function == nullptr) return false;
    KOS_APPLICATION_PROC callback;
    void* context;
    {
        std::lock_guard lock(m_callbackLock);
        callback = m_callback;
        context = m_callbackContext;
    }
    if (callback != nullptr) {
        KOS_APPLICATION_MESSAGE message{reinterpret_cast<uintptr_t>(function), reinterpret_cast<uintptr_t>(argument),
                                        0, 0};
        if (callback(context, KOS_APP_KIND_APPLICATION_MESSAGE, &message)) return true;
    }
    // The other route sends the function to the process's main window, whose thread runs it.
    // That window belongs to the window layer, which does not exist yet: there is no main window
    // to find, so the call cannot be delivered.
    KOSScopedLock lock(m_windowLock.get());
    return false;
}

bool KOSSystemImpl::RequestShutdown(uint8_t flags)
{
    if (m_shutdownRequested.exchange(true)) return true;
    // Quitting everything is the system process's decision alone.
    const bool systemProcess = kcore::g_root != nullptr && (kcore::g_root->GetFlags() & 0x1) != 0;
    const uintptr_t quitAll = systemProcess && (flags & KOS_SHUTDOWN_QUIT_ALL) ? 1 : 0;
    if (systemProcess && (flags & KOS_SHUTDOWN_REMOVE_INSTANCES) && kcore::g_root != nullptr) {
        KOSRef<KOSApplicationManager> manager;
        if (kcore::g_root->GetService(&IID_KOSApplicationManager, reinterpret_cast<KOSInterface**>(manager.out())) &&
            manager)
            manager->RemoveInstances(true);
    }
    Cast(KOS_SYSTEM_EVENT_SHUTDOWN_REQUESTED);
    Cast(KOS_SYSTEM_EVENT_SHUTDOWN);
    KOS_APPLICATION_PROC callback;
    void* context;
    {
        std::lock_guard lock(m_callbackLock);
        callback = m_callback;
        context = m_callbackContext;
    }
    if (callback == nullptr) return false;
    KOS_APPLICATION_MESSAGE message{KOS_APP_NOTIFY_SHUTDOWN, quitAll, 0, 0};
    return callback(context, KOS_APP_KIND_CORE_NOTIFICATION, &message);
}

bool KOSSystemImpl::BeginActivity()
{
    ++m_activities;
    if (!m_shutdownRequested) Cast(KOS_SYSTEM_EVENT_ACTIVITY);
    return true;
}

void KOSSystemImpl::EndActivity()
{
    // An end without a beginning changes nothing: the count never wraps below 0, where the
    // process would never be idle again.
    uint32_t count = m_activities.load();
    do {
        if (count == 0) return;
    } while (!m_activities.compare_exchange_weak(count, count - 1));
    if (!m_shutdownRequested) Cast(KOS_SYSTEM_EVENT_ACTIVITY);
}

// Whether the application is going down.
// Notes: Linux has no notice that the user's session is ending; only the forced flag and a
// shut-down request count.
bool KOSSystemImpl::IsShuttingDown() { return m_forcedShuttingDown || m_shutdownRequested; }

// ---- Locale ------------------------------------------------------------------------------------

bool KOSSystemImpl::SetLocale(const char16_t* localeId)
{
    if (localeId == nullptr) return false;
    const std::u16string_view id(localeId);
    if (!id.empty()) {
        const size_t underscore = id.find(u'_');
        if (underscore == 0 || underscore == std::u16string_view::npos || underscore + 1 == id.size()) return false;
    }
    KOSRef<KOSRegistryImpl> registry(KOSRegistryImpl::Make(nullptr, KOS_REGISTRY_ROOT_USER));
    if (!registry || !registry->Create(KOS_REGISTRY_SECTION_SYSTEM, u"KOS") || !registry->CreateChild(u"Locale"))
        return false;
    const auto size = static_cast<uint32_t>((id.size() + 1) * sizeof(char16_t));
    return registry->WriteValue(u"LocaleID", localeId, size) == kpl::ERROR_SUCCESS;
}

bool KOSSystemImpl::GetLocale(KOSString** out)
{
    if (out == nullptr) return false;
    *out = KOSStringImpl::Create(m_locale.c_str());
    return *out != nullptr;
}

// ---- User presence -----------------------------------------------------------------------------

KOSSystemImpl::CursorPositionProc KOSSystemImpl::SetCursorPositionSource(CursorPositionProc source)
{
    return g_cursorSource.exchange(source);
}

bool KOSSystemImpl::ReadCursor(float& x, float& y)
{
    const CursorPositionProc source = g_cursorSource.load();
    float px = 0, py = 0;
    if (source == nullptr || !source(&px, &py)) return false;
    x = px;
    y = py;
    return true;
}

void KOSSystemImpl::SamplePresence()
{
    std::lock_guard lock(m_presenceLock);
    float x = m_cursorX, y = m_cursorY;
    const bool moved = ReadCursor(x, y) &&
                       (std::fabs(x - m_cursorX) >= kCursorEpsilon || std::fabs(y - m_cursorY) >= kCursorEpsilon);
    if (moved) {
        m_cursorX = x;
        m_cursorY = y;
    }
    if (!m_userActive) {
        if (moved) {
            m_userActive = true;
            Cast(KOS_SYSTEM_EVENT_USER_PRESENCE);
        }
    } else if (moved) {
        m_quietSamples = 0;
    } else if (++m_quietSamples >= kQuietSamplesToLeave) {
        m_userActive = false;
        m_quietSamples = 0;
        Cast(KOS_SYSTEM_EVENT_USER_PRESENCE);
    }
}

bool KOSSystemImpl::Start()
{
    if (m_timer) return true;
    KOSEventFactory* factory = kcore::g_eventFactory;
    if (factory == nullptr) return false;
    KOS_EVENT_DATA tick{};
    tick.size = sizeof tick;
    tick.accessor = &KOSEventAccessor;
    // Everything the host's thread reads is in place before the listener is registered.
    if (!factory->CreateEvent(&tick, m_tickEvent.out()) ||
        !factory->CreateTimerEventSource(nullptr, m_presenceInterval, true, m_tickEvent.get(), m_timer.out()) ||
        !factory->CreateEventListener(this, false, m_listener.out()) || !factory->CreateEventHost(m_host.out()) ||
        !m_host->AddListener(m_timer.get(), m_listener.get())) {
        ReleasePresenceTimer();
        return false;
    }
    m_timer->Start();
    return true;
}

bool KOSSystemImpl::Stop()
{
    ReleasePresenceTimer();
    return true;
}

void KOSSystemImpl::ReleasePresenceTimer()
{
    if (m_timer) {
        m_timer->Stop();
        // Once the listener is off the host, no tick reaches this object.
        if (m_host && m_listener) m_host->RemoveListener(m_timer.get(), m_listener.get());
    }
    m_timer.reset();
    m_host.reset();
    m_listener.reset();
    m_tickEvent.reset();
}

void KOSSystemImpl::OnEvent(KOSEvent* event)
{
    if (event == m_tickEvent.get()) SamplePresence();
}
