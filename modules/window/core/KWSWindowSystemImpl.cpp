#include "KWSWindowSystemImpl.h"

#include "KWSSystemTrayWindowImpl.h"
#include "KWSSystemWindowImpl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "KWSClipboardImpl.h"
#include "KWSFileIcons.h"
#include "KWSModuleHelpers.h"
#include "KWSModuleState.h"
#include "KWSWindowCoreImpl.h"
#include "KWSWindowUtils.h"
#include "kdk/KDKModule.h"
#include "kos/KOSRoot.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kpl/codecs.h"
#include "kpl/gdiplus.h"
#include "kpl/gdi.h"
#include "kpl/handle.h"
#include "kpl/input.h"
#include "kpl/monitor.h"
#include "kpl/process.h"
#include "kpl/text.h"
#include "kpl/thread.h"
#include "kpl/window.h"
#include "kws/KWSKeys.h"

using namespace kpl;

namespace {

constexpr const char16_t* kMessageObjectName = u"KWSWindowSystem";
constexpr uint32_t kDefaultMonitorValue = 0; // the one value id of the message object

// The special monitor numbers that name no single monitor cannot be the default monitor.
bool CanBeDefaultMonitor(int32_t monitor)
{
    return monitor != KWS_MONITOR_VIRTUAL_SCREEN && monitor != KWS_MONITOR_OF_WINDOW && monitor != KWS_MONITOR_DEFAULT &&
           monitor != -1;
}

KOSRECT ToRect(const RECT& r)
{
    return KOSRECT{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                   static_cast<float>(r.bottom)};
}

// The n-th monitor in the order EnumDisplayMonitors reports them; null when there is none.
HMONITOR MonitorAt(uint32_t number)
{
    struct Search {
        uint32_t wanted;
        uint32_t seen;
        HMONITOR found;
    } search{number, 0, nullptr};
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, RECT*, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (s->seen++ == s->wanted) {
                s->found = monitor;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// GetSysColor's 0x00BBGGRR as 0xFFRRGGBB.
uint32_t Argb(DWORD colour)
{
    return 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

// One absolute mouse event at screen point (x, y).
// Notes: the desktop window stands for the whole virtual screen here, so positions are scaled
// across it (MOUSEEVENTF_VIRTUALDESK) and every monitor can be reached.
void SendMouse(DWORD flags, DWORD data, float x, float y)
{
    RECT desktop{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    const float width = static_cast<float>(desktop.right - desktop.left);
    const float height = static_cast<float>(desktop.bottom - desktop.top);
    if (width <= 0 || height <= 0) return;
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = KWSRoundHalf((x - static_cast<float>(desktop.left)) * 65535.0f / width);
    input.mi.dy = KWSRoundHalf((y - static_cast<float>(desktop.top)) * 65535.0f / height);
    input.mi.mouseData = data;
    input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    SendInput(1, &input, sizeof input);
}

bool IsMouseKey(uint8_t key) { return key >= KWS_KEY_LEFT_BUTTON && key <= KWS_KEY_EXTRA_BUTTON2; }

void SendMouseButton(uint8_t key, float x, float y, bool down)
{
    SendMouse(MOUSEEVENTF_MOVE, 0, x, y);
    DWORD flags = 0, data = 0;
    switch (key) {
    case KWS_KEY_LEFT_BUTTON: flags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP; break;
    case KWS_KEY_RIGHT_BUTTON: flags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP; break;
    case KWS_KEY_MIDDLE_BUTTON: flags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP; break;
    case KWS_KEY_EXTRA_BUTTON1:
    case KWS_KEY_EXTRA_BUTTON2:
        flags = down ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP;
        data = key == KWS_KEY_EXTRA_BUTTON1 ? XBUTTON1 : XBUTTON2;
        break;
    default: return;
    }
    SendMouse(flags, data, x, y);
}

void SendKey(uint8_t key, DWORD flags)
{
    const uint8_t virtualKey = KWSVirtualKeyOf(key);
    if (virtualKey == 0) return;
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

// The texts of a collection of KOSString elements, in enumeration order; other elements are
// skipped.
std::vector<std::string> TextsOf(KOSCollection* collection)
{
    std::vector<std::string> texts;
    if (collection == nullptr) return texts;
    KDKPtr<KOSEnumeration> items;
    if (!collection->GetEnumeration(&items) || !items.IsValid()) return texts;
    while (items->HasMoreElements()) {
        KOSInterface* element = nullptr;
        if (!items->GetNextElement(&element) || element == nullptr) continue;
        KDKPtr<KOSString> text;
        if (!element->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text)) || !text.IsValid()) continue;
        const char16_t* buffer = text->GetBuffer();
        if (buffer != nullptr && *buffer != 0) texts.push_back(ToUtf8(buffer));
    }
    return texts;
}

// Percent-encodes everything but the unreserved characters of RFC 3986 (and '@' in addresses).
std::string Escape(const std::string& text, bool address)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || (address && c == '@')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Runs a program with its arguments and waits for it; true when it ended with 0.
bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments)
{
    HANDLE process = SpawnProcess(program, arguments);
    if (process == nullptr) return false;
    WaitForSingleObject(process, INFINITE);
    uint32_t code = 1;
    const bool ended = GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return ended && code == 0;
}

} // namespace

KWSWindowSystemImpl::KWSWindowSystemImpl()
{
    if (KDKEventFactory.IsValid()) KDKEventFactory->CreateEventCaster(&m_caster);
    m_clipboard.Attach(new (std::nothrow) KWSClipboardImpl(true));
}

KWSWindowSystemImpl::~KWSWindowSystemImpl() = default;

// ---- Monitors, colours and sizes ---------------------------------------------------------------

uint32_t KWSWindowSystemImpl::GetMonitorCount()
{
    uint32_t count = 0;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR, HDC, RECT*, LPARAM data) -> BOOL {
            ++*reinterpret_cast<uint32_t*>(data);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

uint32_t KWSWindowSystemImpl::GetPrimaryMonitor()
{
    const uint32_t count = GetMonitorCount();
    for (uint32_t number = 0; number < count; ++number) {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        HMONITOR monitor = MonitorAt(number);
        if (monitor != nullptr && GetMonitorInfo(monitor, &info) && (info.dwFlags & MONITORINFOF_PRIMARY)) {
            return number;
        }
    }
    return 0;
}

uint32_t KWSWindowSystemImpl::GetSystemColor(uint32_t index)
{
    constexpr int kColorMenuText = 7;
    static const int colours[] = {COLOR_BACKGROUND, COLOR_WINDOW,        COLOR_WINDOWTEXT, COLOR_MENUBAR,
                                  COLOR_MENUHILIGHT, kColorMenuText,     COLOR_HIGHLIGHT,  COLOR_HIGHLIGHTTEXT,
                                  COLOR_BTNFACE,    COLOR_BTNHIGHLIGHT,  COLOR_BTNSHADOW,  COLOR_BTNTEXT,
                                  COLOR_GRAYTEXT,   COLOR_BTNFACE};
    if (index >= std::size(colours)) return 0xFF000000;
    DWORD colour = GetSysColor(colours[index]);
    if (colour == 0 && index == 3) colour = GetSysColor(COLOR_MENU);
    if (colour == 0 && index == 4) colour = GetSysColor(COLOR_HIGHLIGHT);
    return Argb(colour);
}

KOSPOINT KWSWindowSystemImpl::GetSystemSize(uint32_t kind)
{
    if (kind == 2)
        return KOSPOINT{static_cast<float>(GetSystemMetrics(SM_CXHSCROLL)),
                        static_cast<float>(GetSystemMetrics(SM_CYHSCROLL))};
    if (kind == 3)
        return KOSPOINT{static_cast<float>(GetSystemMetrics(SM_CXVSCROLL)),
                        static_cast<float>(GetSystemMetrics(SM_CYVSCROLL))};
    return KOSPOINT{0, 0};
}

KOSRECT KWSWindowSystemImpl::GetMonitorRect(uint32_t area, int32_t monitor)
{
    if (monitor == KWS_MONITOR_VIRTUAL_SCREEN) {
        const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        return ToRect(RECT{left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                           top + GetSystemMetrics(SM_CYVIRTUALSCREEN)});
    }
    if (area != KWS_MONITOR_AREA_FULL && area != KWS_MONITOR_AREA_WORK) return KOSRECT{0, 0, 0, 0};
    if (monitor == KWS_MONITOR_OF_WINDOW || monitor == -1) return KOSRECT{0, 0, 0, 0};
    if (monitor == KWS_MONITOR_PRIMARY) monitor = static_cast<int32_t>(GetPrimaryMonitor());
    if (monitor == KWS_MONITOR_DEFAULT) monitor = GetDefaultMonitor();
    if (monitor == KWS_MONITOR_PRIMARY) monitor = static_cast<int32_t>(GetPrimaryMonitor());

    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR handle = monitor >= 0 ? MonitorAt(static_cast<uint32_t>(monitor)) : nullptr;
    if (handle != nullptr && GetMonitorInfo(handle, &info)) {
        return ToRect(area == KWS_MONITOR_AREA_FULL ? info.rcMonitor : info.rcWork);
    }
    RECT fallback{};
    if (area == KWS_MONITOR_AREA_WORK)
        SystemParametersInfo(SPI_GETWORKAREA, 0, &fallback, 0);
    else
        GetWindowRect(GetDesktopWindow(), &fallback);
    return ToRect(fallback);
}

bool KWSWindowSystemImpl::GetFontFamilies(KOSList** out, uint32_t)
{
    *out = nullptr;
    // Every family once, in ascending ordinal order of the names; vertical faces ("@") left out.
    std::set<std::u16string> names;
    for (std::u16string& name : kpl::gdiplus::GetInstalledFontFamilies())
        if (name.find(u'@') == std::u16string::npos) names.insert(std::move(name));
    KOSList* list = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list) || list == nullptr) return false;
    for (const std::u16string& name : names) {
        KDKPtr<KOSString> item;
        if (KDKObjectFactory->CreateString(name.c_str(), &item)) list->AddTail(item.Get());
    }
    *out = list;
    return true;
}

bool KWSWindowSystemImpl::GetForegroundWindow(KWSWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread([&] {
        KWSWindowCoreImpl* core = KWSWindowCoreImpl::FindCore(kpl::GetForegroundWindow());
        if (core != nullptr && core->GetWindow() != nullptr) {
            *out = core->GetWindow();
            (*out)->AddRef();
        }
    });
    return *out != nullptr;
}

bool KWSWindowSystemImpl::GetSystemWindow(KWSSystemWindow** out)
{
    std::lock_guard lock(m_serviceLock);
    *out = m_systemWindow.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KWSWindowSystemImpl::GetClipboard(KWSClipboard** out)
{
    std::lock_guard lock(m_clipboardLock);
    if (!m_clipboard.IsValid()) m_clipboard.Attach(new (std::nothrow) KWSClipboardImpl(true));
    *out = m_clipboard.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

// ---- Command ids -------------------------------------------------------------------------------

uint16_t KWSWindowSystemImpl::AllocateCommandID()
{
    std::lock_guard lock(m_commandLock);
    if (!m_freeCommandIds.empty()) {
        const uint16_t id = m_freeCommandIds.front();
        m_freeCommandIds.pop_front();
        m_commandIdFree[id] = false;
        return id;
    }
    if (m_nextCommandId >= 0xFFFF) return 0; // every id is in use
    return static_cast<uint16_t>(m_nextCommandId++);
}

void KWSWindowSystemImpl::FreeCommandID(uint16_t id)
{
    std::lock_guard lock(m_commandLock);
    // 255 stays taken for good; an id never handed out, or already given back, would otherwise
    // be handed out twice.
    if (id <= KWS_FIRST_COMMAND_ID || id == 0xFFFF || id >= m_nextCommandId) return;
    if (m_commandIdFree.size() <= id) m_commandIdFree.resize(id + 1u, false);
    if (m_commandIdFree[id]) return;
    m_commandIdFree[id] = true;
    m_freeCommandIds.push_back(id);
}

bool KWSWindowSystemImpl::PostCommand(KWSWindow* window, uint16_t id)
{
    return SendCommand(window, id, KWS_SENDCOMMAND_POST);
}

bool KWSWindowSystemImpl::SendCommand(KWSWindow* window, uint16_t id, uint32_t flags)
{
    KWSWindowCoreImpl* core = KWSWindowCoreImpl::FromWindow(window);
    if (core == nullptr) return false;
    HWND hwnd = core->GetHandle();
    if (hwnd == nullptr) return false;
    const WPARAM wParam = static_cast<WPARAM>(id) | static_cast<WPARAM>(1) << 16;
    switch (flags & 3) {
    case KWS_SENDCOMMAND_SEND: return SendMessage(hwnd, WM_COMMAND, wParam, 0) != 0;
    case KWS_SENDCOMMAND_SEND_OR_POST:
        if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
            SendMessage(hwnd, WM_COMMAND, wParam, 0);
            return true;
        }
        return PostMessage(hwnd, WM_COMMAND, wParam, 0);
    case KWS_SENDCOMMAND_POST: return PostMessage(hwnd, WM_COMMAND, wParam, 0);
    default: return false;
    }
}

// ---- Input -------------------------------------------------------------------------------------

void KWSWindowSystemImpl::SendMouseDown(uint8_t key, float x, float y) { SendMouseButton(key, x, y, true); }

void KWSWindowSystemImpl::SendMouseMove(uint8_t key, float x, float y)
{
    if (key == 0 || IsMouseKey(key)) SendMouse(MOUSEEVENTF_MOVE, 0, x, y);
}

void KWSWindowSystemImpl::SendMouseUp(uint8_t key, float x, float y) { SendMouseButton(key, x, y, false); }

void KWSWindowSystemImpl::SendKeyDown(uint8_t key) { SendKey(key, 0); }

void KWSWindowSystemImpl::SendKeyUp(uint8_t key) { SendKey(key, KEYEVENTF_KEYUP); }

KOSPOINT KWSWindowSystemImpl::GetCursorPosition()
{
    POINT point{};
    GetCursorPos(&point);
    return KOSPOINT{static_cast<float>(point.x), static_cast<float>(point.y)};
}

uint32_t KWSWindowSystemImpl::GetKeyState(uint8_t key) { return KeyState(key); }

uint32_t KWSWindowSystemImpl::KeyState(uint8_t key)
{
    const uint8_t virtualKey = KWSVirtualKeyOf(key);
    if (virtualKey == 0) return 0;
    const auto state = static_cast<uint16_t>(kpl::GetKeyState(virtualKey));
    return (state & 0x8000 ? 1u : 0u) | (state & 1 ? 2u : 0u);
}

uint32_t KWSWindowSystemImpl::GetAsyncKeyState(uint8_t key)
{
    const uint8_t virtualKey = KWSVirtualKeyOf(key);
    if (virtualKey == 0) return 0;
    const auto state = static_cast<uint16_t>(kpl::GetAsyncKeyState(virtualKey));
    return (state & 0x8000 ? 1u : 0u) | (state & 1 ? 2u : 0u);
}

uint32_t KWSWindowSystemImpl::GetDoubleClickTime() { return kpl::GetDoubleClickTime(); }

bool KWSWindowSystemImpl::SetDoubleClickTime(uint32_t milliseconds) { return kpl::SetDoubleClickTime(milliseconds); }

KOSPOINT KWSWindowSystemImpl::GetDoubleClickSize()
{
    return KOSPOINT{static_cast<float>(GetSystemMetrics(SM_CXDOUBLECLK)),
                    static_cast<float>(GetSystemMetrics(SM_CYDOUBLECLK))};
}

void KWSWindowSystemImpl::SetDoubleClickSize(float width, float height)
{
    SystemParametersInfo(SPI_SETDOUBLECLKHEIGHT, static_cast<UINT>(height), nullptr, 0);
    SystemParametersInfo(SPI_SETDOUBLECLKWIDTH, static_cast<UINT>(width), nullptr, 0);
}

bool KWSWindowSystemImpl::ShowCursor(uint8_t show)
{
    if (m_cursorShown.exchange(show) != show) kpl::ShowCursor(show != 0);
    return true;
}

uint8_t KWSWindowSystemImpl::IsCursorShown() { return m_cursorShown.load(); }

KOSPOINT KWSWindowSystemImpl::ClientToScreen(KWSWindow* window, float x, float y)
{
    POINT point{KWSRoundHalf(x), KWSRoundHalf(y)};
    KWSWindowCoreImpl* core = KWSWindowCoreImpl::FromWindow(window);
    if (core != nullptr && core->GetWindowHandle() != nullptr) kpl::ClientToScreen(core->GetWindowHandle(), &point);
    return KOSPOINT{static_cast<float>(point.x), static_cast<float>(point.y)};
}

// ---- Screen capture ----------------------------------------------------------------------------

// Follows a BitBlt from the screen DC into a DIB section.
// Notes: the screen DC holds every window, layered ones included, so no CAPTUREBLT is needed.
// A failed copy is a failed capture: no image is made.
bool KWSWindowSystemImpl::CaptureScreen(float left, float top, float right, float bottom, KGSImage** out)
{
    *out = nullptr;
    const int x = static_cast<int>(left), y = static_cast<int>(top);
    const int width = static_cast<int>(right) - x, height = static_cast<int>(bottom) - y;
    if (width <= 0 || height <= 0) return false;
    KGSGraphicsFactory* graphics = KWSGraphicsFactory();
    if (graphics == nullptr) return false;

    std::vector<uint32_t> pixels;
    for (HWND source : {GetDesktopWindow(), static_cast<HWND>(nullptr)}) {
        HDC screen = GetDC(source);
        if (screen == nullptr) continue;
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = memory != nullptr ? CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
        bool copied = false;
        if (bitmap != nullptr) {
            HGDIOBJ previous = SelectObject(memory, bitmap);
            copied = BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY);
            if (copied) {
                const auto* source = static_cast<const uint32_t*>(bits);
                pixels.assign(source, source + static_cast<size_t>(width) * static_cast<size_t>(height));
                for (uint32_t& pixel : pixels) pixel |= 0xFF000000u;
            }
            SelectObject(memory, previous);
            DeleteObject(bitmap);
        }
        if (memory != nullptr) DeleteDC(memory);
        ReleaseDC(source, screen);
        if (copied) break;
    }
    if (pixels.empty()) return false;

    KDKPtr<KGSBitmapImage> image;
    if (!graphics->CreateBitmapImage(static_cast<uint32_t>(width), static_cast<uint32_t>(height), pixels.data(),
                                     &image) ||
        !image.IsValid()) {
        return false;
    }
    *out = image.Get();
    (*out)->AddRef();
    return true;
}

bool KWSWindowSystemImpl::CaptureMonitor(int32_t monitor, KGSImage** out)
{
    const KOSRECT r = GetMonitorRect(KWS_MONITOR_AREA_FULL, monitor);
    return CaptureScreen(r.left, r.top, r.right, r.bottom, out);
}

// A window that was layered before the capture keeps its style (and with it its opacity);
// only the windows made transparent here lose the layered style again.
bool KWSWindowSystemImpl::CaptureScreenBehindWindows(float left, float top, float right, float bottom, KGSImage** out)
{
    struct Search {
        std::u16string className;
        std::vector<HWND> madeLayered;
    } search{KWSWindowCoreImpl::DefaultClassName(), {}};
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            char16_t name[256] = {};
            if (GetClassName(hwnd, name, 256) <= 0 || s->className != name) return TRUE;
            if (!IsWindowVisible(hwnd) || KWSQueryCaptureExclusion(hwnd) == 0) return TRUE;
            const auto exStyle = static_cast<DWORD>(GetWindowLong(hwnd, GWL_EXSTYLE));
            if ((exStyle & WS_EX_LAYERED) == 0) {
                SetWindowLong(hwnd, GWL_EXSTYLE, static_cast<LONG>(exStyle | WS_EX_LAYERED));
                SetLayeredWindowAttributes(hwnd, 0, 0, LWA_ALPHA);
                s->madeLayered.push_back(hwnd);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    Sleep(250);
    EnumWindows(
        [](HWND hwnd, LPARAM) -> BOOL {
            RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_INTERNALPAINT);
            return TRUE;
        },
        0);
    const bool captured = CaptureScreen(left, top, right, bottom, out);
    for (HWND hwnd : search.madeLayered) {
        const auto exStyle = static_cast<DWORD>(GetWindowLong(hwnd, GWL_EXSTYLE));
        if (exStyle & WS_EX_LAYERED) SetWindowLong(hwnd, GWL_EXSTYLE, static_cast<LONG>(exStyle & ~WS_EX_LAYERED));
    }
    return captured;
}

bool KWSWindowSystemImpl::CaptureMonitorBehindWindows(int32_t monitor, KGSImage** out)
{
    const KOSRECT r = GetMonitorRect(KWS_MONITOR_AREA_FULL, monitor);
    return CaptureScreenBehindWindows(r.left, r.top, r.right, r.bottom, out);
}

// ---- Mail and documents ------------------------------------------------------------------------

std::string KWSWindowSystemImpl::FindProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string folders = path;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder[0] != '/') continue;
        const std::string candidate = folder + "/" + name;
        struct stat info{};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

std::vector<std::string> KWSWindowSystemImpl::MailArguments(KOSCollection* recipients, const char16_t* subject,
                                                            const char16_t* body, KOSCollection* attachments)
{
    std::vector<std::string> arguments{"--utf8"};
    if (subject != nullptr && *subject != 0) {
        arguments.push_back("--subject");
        arguments.push_back(ToUtf8(subject));
    }
    if (body != nullptr && *body != 0) {
        arguments.push_back("--body");
        arguments.push_back(ToUtf8(body));
    }
    for (const std::string& path : TextsOf(attachments)) {
        arguments.push_back("--attach");
        arguments.push_back(path);
    }
    std::string address = "mailto:";
    bool first = true;
    for (const std::string& recipient : TextsOf(recipients)) {
        if (!first) address += ',';
        address += Escape(recipient, true);
        first = false;
    }
    arguments.push_back(address);
    return arguments;
}

bool KWSWindowSystemImpl::IsMailAvailable() { return !FindProgram("xdg-email").empty(); }

// Follows a mail hand-over to the desktop: the composer opens with the message filled in.
// Notes: the desktop's xdg-email stands in for the mail library; it always shows the composer, so
// `noDialog` has no effect. The attachments are attached as files rather than placed in the text.
// True when xdg-email ran and reported success.
bool KWSWindowSystemImpl::SendMail(KOSCollection* recipients, const char16_t* subject, const char16_t* body,
                                   KOSCollection* attachments, uint8_t)
{
    const std::string program = FindProgram("xdg-email");
    if (program.empty()) return false;
    return RunAndWait(program, MailArguments(recipients, subject, body, attachments));
}

// Follows ShellExecute's "open" verb.
// Notes: documents go to the desktop's opener (xdg-open) as one argument; true when it started.
bool KWSWindowSystemImpl::OpenDocument(const char16_t* path)
{
    if (path == nullptr || *path == 0) return false;
    HANDLE process = nullptr;
    if (!ShellOpen(path, u"", &process)) return false;
    if (process != nullptr) CloseHandle(process);
    return true;
}

// Follows ShellExecuteEx's "open" verb, waiting for the opener to finish.
// Notes: true when the opener (xdg-open, or the program itself) ended with 0.
bool KWSWindowSystemImpl::OpenDocumentEx(const char16_t* path)
{
    if (path == nullptr || *path == 0) return false;
    HANDLE process = nullptr;
    if (!ShellOpen(path, u"", &process)) return false;
    if (process == nullptr) return true;
    WaitForSingleObject(process, INFINITE);
    uint32_t code = 1;
    const bool ended = GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return ended && code == 0;
}

// ---- Default monitor, system windows, fonts, icons ---------------------------------------------

int32_t KWSWindowSystemImpl::GetDefaultMonitor()
{
    const int32_t monitor = m_defaultMonitor.load();
    return monitor == KWS_MONITOR_PRIMARY ? static_cast<int32_t>(GetPrimaryMonitor()) : monitor;
}

bool KWSWindowSystemImpl::SetDefaultMonitor(int32_t monitor)
{
    if (!CanBeDefaultMonitor(monitor)) return false;
    KDKPtr<KOSMessageObject> object;
    {
        std::lock_guard lock(m_serviceLock);
        object = m_messageObject.Get();
    }
    // Before the service start there is no object: the value is only stored.
    if (object.IsValid()) object->Lock();
    m_defaultMonitor.exchange(monitor);
    if (object.IsValid()) {
        object->SetValueChanged(kDefaultMonitorValue);
        object->Unlock(); // the outermost unlock sends the value to the peers
    }
    return true;
}

bool KWSWindowSystemImpl::GetSystemTrayWindow(KWSSystemTrayWindow** out)
{
    std::lock_guard lock(m_serviceLock);
    *out = m_trayWindow.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

// Windows carry no font object here: every window with a native window draws its text in the
// system's face, which is what this answers.
bool KWSWindowSystemImpl::GetWindowFont(KWSWindow* window, KOSString** face, float* pointSize)
{
    if (face != nullptr) *face = nullptr;
    if (pointSize != nullptr) *pointSize = 0;
    KWSWindowCoreImpl* core = KWSWindowCoreImpl::FromWindow(window);
    if (core == nullptr || core->GetWindowHandle() == nullptr) return false;
    if (face != nullptr) {
        const std::u16string family = kpl::gdiplus::GenericSansSerifFamily();
        if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateString(family.c_str(), face)) return false;
    }
    if (pointSize != nullptr) *pointSize = KWS_WINDOW_FONT_POINTS;
    return true;
}

// Follows the shell's file icon: the desktop's icon of the file's type, 32 pixels.
// Notes: the type comes from the shared MIME database's globs (by name; a folder is "folder"),
// the picture from the freedesktop icon themes as a PNG of the size nearest 32.
bool KWSWindowSystemImpl::GetFileIcon(const char16_t* path, KGSImage** out)
{
    *out = nullptr;
    if (path == nullptr || *path == 0 || KWSGraphicsFactory() == nullptr) return false;
    const std::string file = ToUtf8(path);
    std::vector<std::string> names;
    struct stat info {};
    if (stat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        names.emplace_back("folder");
    } else {
        // A program: the icon of the desktop entry that starts it, as the desktop's menu shows it.
        if (S_ISREG(info.st_mode) && access(file.c_str(), X_OK) == 0) names = KWSIconNamesOfProgram(file);
        const size_t slash = file.rfind('/');
        for (const std::string& name :
             KWSIconNamesOfType(KWSMimeTypeOfName(slash == std::string::npos ? file : file.substr(slash + 1))))
            names.push_back(name);
    }
    for (const std::string& name : names) {
        if (KGSBitmapImage* bitmap = KWSLoadThemeIcon(name, 32)) {
            *out = bitmap;
            return true;
        }
    }
    return false;
}

bool KWSWindowSystemImpl::GetEventCaster(KOSEventCasterControl** out)
{
    *out = m_caster.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

// ---- Service start and stop, the message object ------------------------------------------------

bool KWSWindowSystemImpl::StartService(KOSMessageFactory* messages, uint32_t rootFlags)
{
    const bool host = (rootFlags & KOS_CORE_SYSTEM_PROCESS) != 0;
    {
        std::lock_guard lock(m_serviceLock);
        if (m_messageObject.IsValid()) return true;
        m_messageBusHost = host ? 1 : 0;
    }
    // The notification-area window of this process, its icons shown except in the system
    // process, where the settings window's product icon decides; then the settings window, which
    // adds that icon, in the system process only.
    bool made;
    {
        std::lock_guard lock(m_serviceLock);
        made = m_trayWindow.IsValid();
    }
    if (!made) {
        KDKPtr<KWSSystemTrayWindowImpl> tray;
        KDKPtr<KWSSystemWindowImpl> settings;
        KWSRunOnGuiThread([&] { tray.Attach(new KWSSystemTrayWindowImpl(this)); });
        {
            std::lock_guard lock(m_serviceLock);
            m_trayWindow = tray.Get();
        }
        if (!host && tray.IsValid()) tray->SetVisible(true);
        if (host) KWSRunOnGuiThread([&] { settings.Attach(new KWSSystemWindowImpl(this)); });
        std::lock_guard lock(m_serviceLock);
        m_systemWindow = settings.Get();
    }

    if (messages == nullptr) return false;
    // A client waits here for the host object's answer; the callback may already run meanwhile.
    KDKPtr<KOSMessageObject> object;
    const uint32_t ids[] = {kDefaultMonitorValue};
    if (!messages->CreateMessageObject(kMessageObjectName, host ? KOS_MESSAGE_OBJECT_HOST : KOS_MESSAGE_OBJECT_CLIENT,
                                       this, ids, 1, &object) ||
        !object.IsValid()) {
        return false;
    }
    std::lock_guard lock(m_serviceLock);
    if (!m_messageObject.IsValid()) m_messageObject = object.Get();
    return true;
}

void KWSWindowSystemImpl::StopService()
{
    KDKPtr<KOSMessageObject> object;
    KDKPtr<KWSSystemTrayWindowImpl> tray;
    KDKPtr<KWSSystemWindowImpl> settings;
    {
        std::lock_guard lock(m_serviceLock);
        object = m_messageObject.Get();
        m_messageObject.Reset();
        m_messageBusHost = 0;
        tray = m_trayWindow.Get();
        m_trayWindow.Reset();
        settings = m_systemWindow.Get();
        m_systemWindow.Reset();
    }
    // Released outside the lock: the object's end may wait for its delivery thread, and the
    // windows close on the GUI thread.
    object.Reset();
    if (settings.IsValid()) {
        KWSRunOnGuiThread([&] { settings->Shutdown(); });
        settings.Reset();
    }
    if (tray.IsValid()) {
        KWSRunOnGuiThread([&] { tray->Shutdown(); });
        tray.Reset();
    }
}

bool KWSWindowSystemImpl::SetValue(uint32_t id, const void* data, uint32_t size)
{
    // Only a 4-byte record is taken: anything else from the bus is refused rather than read past
    // its end.
    if (id != kDefaultMonitorValue || data == nullptr || size != 4) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const auto value = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                            static_cast<uint32_t>(bytes[2]) << 16 |
                                            static_cast<uint32_t>(bytes[3]) << 24);
    m_defaultMonitor.exchange(value);
    return true;
}

bool KWSWindowSystemImpl::GetValue(uint32_t id, KOSData** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id != kDefaultMonitorValue || !KDKObjectFactory.IsValid()) return false;
    const auto value = static_cast<uint32_t>(m_defaultMonitor.load());
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return KDKObjectFactory->CreateData(bytes, sizeof bytes, false, out);
}

bool KWSWindowSystemImpl::CreateNotificationData(KOSEvent*, KOSData** out)
{
    if (out != nullptr) *out = nullptr;
    return false;
}

bool KWSWindowSystemImpl::CreateNotificationEvent(const void*, uint32_t, KOSEvent** out)
{
    if (out != nullptr) *out = nullptr;
    return false;
}
