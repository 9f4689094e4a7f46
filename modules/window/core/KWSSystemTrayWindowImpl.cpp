#include "KWSSystemTrayWindowImpl.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "KWSModuleHelpers.h"
#include "KWSSystemWindowImpl.h"
#include "KWSModuleState.h"
#include "KWSModuleValues.h"
#include "KWSWindowManagerImpl.h"
#include "KWSWindowEventRaise.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/gdiplus.h"
#include "kpl/icon.h"
#include "kpl/input.h"
#include "kpl/monitor.h"
#include "kpl/shellapi.h"
#include "kws/KWSSystemWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"

using namespace kpl;

// ---- Platform calls -----------------------------------------------------------------------------

namespace {

NOTIFYICONDATAW TrayData(HWND window, uint16_t id)
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = id;
    return data;
}

template <size_t N>
void CopyCut(char16_t (&into)[N], const char16_t* text)
{
    const std::u16string_view view = text != nullptr ? std::u16string_view(text) : std::u16string_view();
    const size_t n = std::min(view.size(), N - 1);
    std::copy_n(view.data(), n, into);
    into[n] = 0;
}

} // namespace

bool KWSAddTrayIcon(HWND window, uint16_t id, HICON icon, const char16_t* tip)
{
    NOTIFYICONDATAW data = TrayData(window, id);
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = KWS_MSG_TRAY;
    data.hIcon = icon;
    CopyCut(data.szTip, tip);
    return Shell_NotifyIconW(NIM_ADD, &data) == 1;
}

bool KWSSetTrayTip(HWND window, uint16_t id, HICON icon, const char16_t* tip)
{
    NOTIFYICONDATAW data = TrayData(window, id);
    if (icon != nullptr) {
        data.uFlags |= NIF_ICON;
        data.hIcon = icon;
    }
    if (tip != nullptr) {
        data.uFlags |= NIF_TIP;
        CopyCut(data.szTip, tip);
    }
    return Shell_NotifyIconW(NIM_MODIFY, &data) == 1;
}

bool KWSDeleteTrayIcon(HWND window, uint16_t id)
{
    NOTIFYICONDATAW data = TrayData(window, id);
    return Shell_NotifyIconW(NIM_DELETE, &data) == 1;
}

bool KWSShowTrayBalloon(uint32_t kind, HWND window, uint16_t id, const char16_t* title, const char16_t* text)
{
    if (KDKSystem.IsValid() && KDKSystem->GetOSFamily() == KOS_OS_FAMILY_9X) return false;
    NOTIFYICONDATAW data = TrayData(window, id);
    data.uFlags = NIF_INFO;
    CopyCut(data.szInfo, text);
    CopyCut(data.szInfoTitle, title);
    data.uTimeout = 10000;
    data.dwInfoFlags = kind == KWS_BALLOON_INFORMATION ? NIIF_INFO
                       : kind == KWS_BALLOON_WARNING   ? NIIF_WARNING
                       : kind == KWS_BALLOON_ERROR     ? NIIF_ERROR
                                                       : NIIF_NONE;
    return Shell_NotifyIconW(NIM_MODIFY, &data) == 1;
}

KDKPtr<KGSBitmapImage> KWSCreateIconImage(KGSImage* image)
{
    KDKPtr<KGSBitmapImage> icon;
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    if (image == nullptr || factory == nullptr || !factory->CreateBitmapImage(16, 16, nullptr, &icon)) return {};
    KDKPtr<KGSGraphics> graphics;
    if (factory->CreateImageGraphics(icon.Get(), &graphics) && graphics.IsValid()) {
        const auto w = static_cast<float>(image->GetWidth()), h = static_cast<float>(image->GetHeight());
        const float x = static_cast<float>((16 - static_cast<int>(w)) / 2);
        const float y = static_cast<float>((16 - static_cast<int>(h)) / 2);
        graphics->DrawImage(image, 0, 0, w, h, x, y, x + w, y + h);
    }
    return icon;
}

// ---- Own balloon --------------------------------------------------------------------------------

namespace {

constexpr UINT_PTR kGrowTimer = 1;
constexpr UINT_PTR kCloseTimer = 0;

struct OwnBalloon {
    HWND owner = nullptr;
    WNDPROC previous = nullptr;
    uint32_t kind = 0;
    std::u16string title;
    std::u16string text;
};

// GUI thread only.
std::unordered_map<HWND, std::unique_ptr<OwnBalloon>>& Balloons()
{
    static auto* balloons = new std::unordered_map<HWND, std::unique_ptr<OwnBalloon>>;
    return *balloons;
}

void PaintBalloon(HWND hwnd, const OwnBalloon& b)
{
    namespace gp = gdiplus;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (std::unique_ptr<gp::Graphics> g = dc ? gp::Graphics::FromHDC(dc) : nullptr) {
        RECT r{};
        GetClientRect(hwnd, &r);
        const auto w = static_cast<float>(r.right), h = static_cast<float>(r.bottom);
        g->FillRectangle(0xFFFFFFFF, gp::RectF{0, 0, w, 36});
        g->FillRectangle(0xFFCAE2FF, gp::RectF{0, 36, w, std::max(0.0f, h - 36)}); // COLORREF 0x00FFE2CA
        float titleLeft = 2;
        if (b.kind == KWS_BALLOON_INFORMATION || b.kind == KWS_BALLOON_WARNING || b.kind == KWS_BALLOON_ERROR) {
            const gp::ARGB colour = b.kind == KWS_BALLOON_ERROR     ? 0xFFC42B1C
                                    : b.kind == KWS_BALLOON_WARNING ? 0xFFE0A000
                                                                    : 0xFF1E66C8;
            g->FillEllipse(colour, gp::RectF{2, 2, 32, 32});
            titleLeft += 36;
        }
        g->DrawString(b.title.c_str(), -1, gp::Font{u"sans-serif", 9.0f, gp::FontStyleBold},
                      gp::RectF{titleLeft + 2, 2, std::max(0.0f, w - titleLeft - 4), 32}, gp::StringFormat{},
                      0xFF000000);
        g->DrawString(b.text.c_str(), -1, gp::Font{u"sans-serif", 9.0f, gp::FontStyleRegular},
                      gp::RectF{2, 38, std::max(0.0f, w - 4), std::max(0.0f, h - 40)}, gp::StringFormat{}, 0xFF000000);
    }
    EndPaint(hwnd, &ps);
}

LRESULT BalloonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto it = Balloons().find(hwnd);
    if (it == Balloons().end()) return DefWindowProc(hwnd, message, wParam, lParam);
    OwnBalloon& b = *it->second;
    switch (message) {
    case WM_TIMER:
        if (wParam == kGrowTimer) {
            RECT r{};
            GetWindowRect(hwnd, &r);
            if (r.bottom - r.top < 130) {
                SetWindowPos(hwnd, nullptr, r.left, r.top - 10, r.right - r.left, r.bottom - r.top + 10,
                             SWP_NOZORDER | SWP_NOACTIVATE);
                InvalidateRect(hwnd, nullptr, false);
            } else {
                KillTimer(hwnd, kGrowTimer);
                SetTimer(hwnd, kCloseTimer, 10000, nullptr);
            }
        } else if (wParam == kCloseTimer) {
            PostMessage(hwnd, WM_CLOSE, 0, 0);
        }
        return 0;
    case WM_RBUTTONDOWN: PostMessage(hwnd, WM_CLOSE, 0, 0); return 0;
    case WM_LBUTTONDOWN:
        PostMessage(b.owner, KWS_MSG_TRAY, KWS_PRODUCT_ICON, NIN_BALLOONUSERCLICK);
        PostMessage(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintBalloon(hwnd, b); return 0;
    case WM_DESTROY: {
        const WNDPROC previous = b.previous;
        SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        Balloons().erase(it);
        return CallWindowProc(previous, hwnd, message, wParam, lParam);
    }
    default: return CallWindowProc(b.previous, hwnd, message, wParam, lParam);
    }
}

} // namespace

// ---- External listener --------------------------------------------------------------------------

class KWSSystemTrayWindowImpl::ExternalListener final : public KOSEventListenerCallback {
public:
    explicit ExternalListener(KWSSystemTrayWindowImpl* window) : m_window(window) {}
    void OnEvent(KOSEvent* event) override { m_window->OnExternalEvent(event); }

private:
    KWSSystemTrayWindowImpl* m_window;
};

// ---- The window ---------------------------------------------------------------------------------

KWSSystemTrayWindowImpl::KWSSystemTrayWindowImpl(KWSWindowSystem* system) : KWSWindowBase(0), m_system(system)
{
    const std::u16string product = ProductName();
    Create(this, 0, KWS_TYPE_NOTIFICATION_AREA, product.c_str(), 0, 0, 0, 0, 0, nullptr, false, nullptr, 0, 0, 0);
    m_callback = new ExternalListener(this);
    if (KDKEventFactory.IsValid() && KDKEventFactory->CreateEventListener(m_callback, false, &m_listener) &&
        m_listener.IsValid()) {
        if (KDKSystem.IsValid()) KDKSystem->AddListener(m_listener.Get());
        CoreAddListener(m_listener.Get());
    }
}

void KWSSystemTrayWindowImpl::Shutdown()
{
    if (m_listener.IsValid()) {
        CoreRemoveListener(m_listener.Get());
        if (KDKSystem.IsValid()) KDKSystem->RemoveListener(m_listener.Get());
        m_listener.Reset();
    }
    // The window goes now, not through a queued close: the service stop waits for the last
    // window without serving the GUI thread's queue.
    if (GetHandle() != nullptr && kpl::IsWindow(GetHandle())) kpl::DestroyWindow(GetHandle());
}

KWSSystemTrayWindowImpl::~KWSSystemTrayWindowImpl()
{
    Shutdown();
    delete m_callback;
    for (const auto& [id, icon] : m_icons) {
        if (id != KWS_PRODUCT_ICON && m_system != nullptr) m_system->FreeCommandID(id);
    }
}

std::u16string KWSSystemTrayWindowImpl::ProductName() const
{
    KDKPtr<KOSString> product;
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->ExpandString(u"%PRODUCT%", &product) && product.IsValid())
        return std::u16string(product->GetBuffer(), product->GetLength());
    return u"";
}

bool KWSSystemTrayWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSWindow || *id == IID_KOSEventCaster || *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KWSSystemTrayWindow*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KWSSystemTrayWindowImpl::GetText(KOSString** out)
{
    *out = nullptr;
    return Marshal(false, [&] { return CoreGetText(out); });
}

bool KWSSystemTrayWindowImpl::SetText(const char16_t* text)
{
    return Marshal(false, [&] { return CoreSetText(text); });
}

uint32_t KWSSystemTrayWindowImpl::GetStyle()
{
    uint32_t style = 0;
    KWSRunOnGuiThread([&] { style = m_visible ? static_cast<uint32_t>(KWS_STYLE_VISIBLE) : 0u; });
    return style;
}

bool KWSSystemTrayWindowImpl::ModifyStyle(uint32_t remove, uint32_t add)
{
    KWSRunOnGuiThread([&] {
        const bool visible = ((((m_visible ? static_cast<uint32_t>(KWS_STYLE_VISIBLE) : 0u) & ~remove) | add) & KWS_STYLE_VISIBLE) != 0;
        if (visible == m_visible) return;
        m_visible = visible;
        for (const auto& entry : m_icons) Apply(entry.first);
        KWSRaiseWindowEvent(KWS_STATE_VISIBILITY, static_cast<KWSWindow*>(this), GetCaster());
        KWSRaiseWindowEvent(KWS_STATE_STYLE, static_cast<KWSWindow*>(this), GetCaster());
    });
    return true;
}

bool KWSSystemTrayWindowImpl::SetVisible(bool visible)
{
    return visible ? ModifyStyle(0, KWS_STYLE_VISIBLE) : ModifyStyle(KWS_STYLE_VISIBLE, 0);
}

bool KWSSystemTrayWindowImpl::IsVisible() { return (GetStyle() & KWS_STYLE_VISIBLE) != 0; }

uint16_t KWSSystemTrayWindowImpl::AddIcon(const char16_t* tip, KGSImage* image)
{
    uint16_t id = 0xFFFF;
    KWSRunOnGuiThread([&] {
        id = tip == nullptr && image == nullptr ? KWS_PRODUCT_ICON
             : m_system != nullptr             ? m_system->AllocateCommandID()
                                               : 0xFFFF;
        if (id == 0xFFFF) return;
        m_icons.try_emplace(id);
        ModifyIcon(id, tip, image);
    });
    return id;
}

bool KWSSystemTrayWindowImpl::RemoveIcon(uint16_t id)
{
    bool removed = false;
    KWSRunOnGuiThread([&] {
        auto it = m_icons.find(id);
        if (id == KWS_PRODUCT_ICON || it == m_icons.end()) return;
        if (m_system != nullptr) m_system->FreeCommandID(id);
        const bool shown = it->second.shown;
        m_icons.erase(it);
        if (shown) KWSDeleteTrayIcon(GetHandle(), id);
        removed = true;
    });
    return removed;
}

bool KWSSystemTrayWindowImpl::ModifyIcon(uint16_t id, const char16_t* tip, KGSImage* image)
{
    bool done = false;
    KWSRunOnGuiThread([&] {
        auto it = m_icons.find(id);
        if (it == m_icons.end()) return;
        Icon& icon = it->second;
        icon.tip = id == KWS_PRODUCT_ICON ? ProductName() : tip != nullptr ? tip : u"";
        icon.image.Reset();
        KDKPtr<KOSObject> clone;
        if (image != nullptr && image->Clone(&clone) && clone.IsValid())
            clone->QueryInterface(&IID_KGSImage, reinterpret_cast<void**>(&icon.image));
        done = Apply(id);
    });
    return done;
}

// Puts the icon into the notification area, or takes it out, as its image and the window's
// visibility say. The shown flag follows the request whatever the platform answers.
bool KWSSystemTrayWindowImpl::Apply(uint16_t id)
{
    auto it = m_icons.find(id);
    if (it == m_icons.end()) return false;
    Icon& icon = it->second;
    if (icon.image.IsValid() && m_visible) {
        KDKPtr<KGSImage> picture = icon.image.Get();
        if (icon.image->GetWidth() < 16 && icon.image->GetHeight() < 16) {
            KDKPtr<KGSBitmapImage> centred = KWSCreateIconImage(icon.image.Get());
            if (centred.IsValid()) picture = centred.Get();
        }
        HICON handle = KDKCreateIconFromImage(nullptr, picture.Get());
        if (icon.shown) KWSSetTrayTip(GetHandle(), id, handle, icon.tip.c_str());
        else KWSAddTrayIcon(GetHandle(), id, handle, icon.tip.c_str());
        icon.shown = true;
        if (handle != nullptr) DestroyIcon(handle);
    } else if (icon.shown) {
        KWSDeleteTrayIcon(GetHandle(), id);
        icon.shown = false;
    }
    return true;
}

bool KWSSystemTrayWindowImpl::GetIconMenu(uint16_t id, KWSMenuWindow** out)
{
    *out = nullptr;
    bool found = false;
    KWSRunOnGuiThread([&] {
        auto it = m_icons.find(id);
        if (it == m_icons.end()) return;
        found = true;
        if (!it->second.menu.IsValid()) {
            KDKPtr<KWSWindowFactory> factory;
            if (m_system != nullptr &&
                m_system->QueryInterface(&IID_KWSWindowFactory, reinterpret_cast<void**>(&factory))) {
                char16_t name[32];
                const char16_t digits[] = u"0123456789abcdef";
                std::u16string text = u"System Menu 0x";
                for (int shift = 28; shift >= 0; shift -= 4) text += digits[(id >> shift) & 0xF];
                std::copy(text.begin(), text.end(), name);
                name[text.size()] = 0;
                factory->CreateMenuWindow(name, 0x10001000, nullptr, &it->second.menu);
            }
        }
        if (it->second.menu.IsValid()) {
            *out = it->second.menu.Get();
            (*out)->AddRef();
        }
    });
    return found && *out != nullptr;
}

bool KWSSystemTrayWindowImpl::UsesOwnBalloon(uint32_t family, uint32_t major, uint32_t minor)
{
    return family == KOS_OS_FAMILY_9X || (family == KOS_OS_FAMILY_NT && major == 5 && minor == 0);
}

bool KWSSystemTrayWindowImpl::ShowBalloon(uint16_t id, const char16_t* title, const char16_t* text, uint32_t kind,
                                          uint16_t command)
{
    bool done = false;
    KWSRunOnGuiThread([&] {
        if (m_icons.find(id) == m_icons.end()) return;
        m_balloonCommand = command;
        KOS_VERSION version{};
        uint32_t family = KOS_OS_FAMILY_NT;
        if (KDKSystem.IsValid()) {
            family = KDKSystem->GetOSFamily();
            KDKSystem->GetOSVersion(&version);
        }
        if (!UsesOwnBalloon(family, version.major, version.minor)) KWSShowTrayBalloon(kind, GetHandle(), id, title, text);
        else ShowOwnBalloon(kind, title, text);
        done = true;
    });
    return done;
}

// The popup starts at the bottom of the work area, 166 pixels from its right edge.
bool KWSSystemTrayWindowImpl::ShowOwnBalloon(uint32_t kind, const char16_t* title, const char16_t* text)
{
    if (m_balloon != nullptr && IsWindow(m_balloon)) PostMessage(m_balloon, WM_CLOSE, 0, 0);
    RECT work{};
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    HWND popup = kpl::CreateWindowEx(WS_EX_CLIENTEDGE | WS_EX_TOPMOST | WS_EX_DLGMODALFRAME, u"#32770", u"",
                                     WS_POPUP | WS_VISIBLE, work.right - 166, work.bottom, 150, 0, GetHandle(),
                                     nullptr, nullptr, nullptr);
    m_balloon = popup;
    if (popup == nullptr) return true;
    auto record = std::make_unique<OwnBalloon>();
    record->owner = GetHandle();
    record->kind = kind;
    record->title = std::u16string(title != nullptr ? title : u"").substr(0, 255);
    record->text = std::u16string(text != nullptr ? text : u"").substr(0, 255);
    record->previous = reinterpret_cast<WNDPROC>(GetWindowLongPtr(popup, GWLP_WNDPROC));
    Balloons()[popup] = std::move(record);
    SetWindowLongPtr(popup, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BalloonProc));
    SetTimer(popup, kGrowTimer, 50, nullptr);
    return true;
}

uint32_t KWSSystemTrayWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_MOUSEMOVE: {
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof(track);
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = hwnd;
        TrackMouseEvent(&track);
        break;
    }
    case WM_DESTROY:
        for (const auto& entry : m_icons) KWSDeleteTrayIcon(hwnd, entry.first);
        break;
    case WM_DISPLAYCHANGE: {
        KDKPtr<KOSEventCasterControl> caster;
        if (m_system != nullptr && m_system->GetEventCaster(&caster) && caster.IsValid())
            KWSRaiseDisplayEvent(caster.Get());
        break;
    }
    case KWS_MSG_TRAY:
        OnTrayMessage(static_cast<uint16_t>(wParam), lParam);
        break;
    default: break;
    }
    return KWSWindowCoreImpl::PreTranslate(hwnd, message, wParam, lParam, result);
}

void KWSSystemTrayWindowImpl::OnTrayMessage(uint16_t id, LPARAM notice)
{
    auto it = m_icons.find(id);
    if (it == m_icons.end()) return;
    KDKPtr<KWSMenuWindow> menu = it->second.menu.Get();
    switch (static_cast<UINT>(notice)) {
    case WM_LBUTTONUP: KWSRaiseCommandEvent(static_cast<KWSWindow*>(this), id, GetCaster()); break;
    case WM_LBUTTONDBLCLK: {
        const uint16_t item = menu.IsValid() ? menu->GetDefaultItem(0xFFFE) : 0xFFFF;
        if (item != 0xFFFF && item != 0) {
            KWSRaiseCommandEvent(static_cast<KWSWindow*>(this), item, GetCaster());
        } else if (id == KWS_PRODUCT_ICON && m_system != nullptr) {
            KDKPtr<KWSSystemWindow> settings;
            if (m_system->GetSystemWindow(&settings) && settings.IsValid()) {
                KWSWindow* window = settings.Get();
                const bool show = !window->IsVisible();
                window->SetVisible(show);
                if (show) window->BringToForeground();
            }
        }
        break;
    }
    case WM_RBUTTONUP:
        if (menu.IsValid()) {
            POINT cursor{};
            GetCursorPos(&cursor);
            KWSPopupMenuTracking = true;
            ShowPopupMenu(menu.Get(), static_cast<float>(cursor.x), static_cast<float>(cursor.y));
            KWSPopupMenuTracking = false;
        }
        break;
    case NIN_BALLOONUSERCLICK:
        KWSRaiseCommandEvent(static_cast<KWSWindow*>(this), m_balloonCommand, GetCaster());
        break;
    default: break;
    }
}

// The settings window takes the shut-down request and this window's commands (its icons' menus
// and clicks) from here.
void KWSSystemTrayWindowImpl::OnExternalEvent(KOSEvent* event)
{
    KDKPtr<KWSSystemWindow> settings;
    if (m_system != nullptr && m_system->GetSystemWindow(&settings) && settings.IsValid()) {
        if (auto* impl = dynamic_cast<KWSSystemWindowImpl*>(settings.Get())) impl->OnTrayEvent(event);
    }
    const uint32_t code = event->GetData()->code;
    const bool systemEvent = KOSEventTypeOf(code) == (KWSValues().systemEventType & 0xFFF);
    if (!systemEvent || KOSEventGroupOf(code) != 0 || KOSEventCodeOf(code) != KOS_SYSTEM_EVENT_SHUTDOWN_REQUESTED)
        return;
    KWSWindowManager* manager = KWSModule().manager;
    KDKPtr<KOSList> windows;
    KDKPtr<KOSEnumeration> items;
    if (manager == nullptr || !manager->GetWindows(0, 0, &windows, KWS_WINDOWS_ALL) || !windows.IsValid() ||
        !windows->GetEnumeration(&items) || !items.IsValid())
        return;
    const std::u16string product = ProductName();
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        KDKPtr<KWSWindow> window;
        if (!items->GetNextElement(&item) || item == nullptr ||
            !item->QueryInterface(&IID_KWSWindow, reinterpret_cast<void**>(&window)))
            continue;
        KDKPtr<KWSWindow> parent;
        if (!window->IsVisible() && !window->GetParent(&parent)) window->SetText(product.c_str());
    }
}
