#include "KWSSystemWindowImpl.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "KWSDialogSupport.h"
#include "KWSModuleHelpers.h"
#include "KWSModuleState.h"
#include "KWSModuleValues.h"
#include "KWSWindowEventRaise.h"
#include "KWSWindowUtils.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKString.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSSystem.h"
#include "kws/KWSSystemTrayWindow.h"
#include "kws/KWSWindowFactory.h"

using namespace kpl;

namespace {

constexpr uint32_t kPlacement = 0x22; // centred both ways
constexpr float kWidth = 460, kHeight = 490;
constexpr uint32_t kFrameColour = 0xFFA7BAE4;
constexpr uint32_t kButtonFaceIndex = 13;

std::u16string Expand(const char16_t* text)
{
    KDKPtr<KOSString> expanded;
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->ExpandString(text, &expanded) && expanded.IsValid())
        return std::u16string(expanded->GetBuffer(), expanded->GetLength());
    return text;
}

std::u16string Text(KOSString* string)
{
    return string != nullptr ? std::u16string(string->GetBuffer(), string->GetLength()) : std::u16string();
}

KWS_LAYOUT_PROPERTIES Properties(uint32_t flags)
{
    KWS_LAYOUT_PROPERTIES p{};
    p.flags = flags;
    return p;
}

// The 16 x 16 picture of the window's small icon: a blue panel with two sliders.
std::vector<uint32_t> IconPixels()
{
    std::vector<uint32_t> pixels(16 * 16, 0);
    for (int y = 1; y < 15; ++y) {
        for (int x = 1; x < 15; ++x) {
            const bool edge = x == 1 || y == 1 || x == 14 || y == 14;
            const bool track = (y == 5 || y == 10) && x >= 3 && x <= 12;
            const bool knob = (y >= 4 && y <= 6 && x >= 9 && x <= 10) || (y >= 9 && y <= 11 && x >= 5 && x <= 6);
            pixels[static_cast<size_t>(y * 16 + x)] = knob    ? 0xFFFFFFFF
                                                      : track ? 0xFFBFD4F2
                                                      : edge  ? 0xFF1F4E96
                                                              : 0xFF3A78C9;
        }
    }
    return pixels;
}

} // namespace

// Hands every event of the window's caster and of the system on to the window.
class KWSSystemWindowImpl::Listener final : public KOSEventListenerCallback {
public:
    explicit Listener(KWSSystemWindowImpl* window) : m_window(window) {}
    void OnEvent(KOSEvent* event) override { m_window->HandleEvent(event); }

private:
    KWSSystemWindowImpl* m_window; // not counted: the window removes the listener before it goes
};

KWSSystemWindowImpl::KWSSystemWindowImpl(KWSWindowSystem* system) : m_system(system)
{
    InitLayout(kPlacement);
    const std::u16string caption = Expand(u"%PRODUCT%") + u" " + Expand(u"%SETTINGS%");
    if (!Create(Self(), KWS_STYLE_CAPTION | KWS_STYLE_SYSTEM_MENU, KWS_TYPE_SETTINGS, caption.c_str(), 0, 0, kWidth,
                kHeight, kPlacement, nullptr, false, u"#32770", 0, WS_EX_CONTROLPARENT, 0))
        return;
    AttachRoot(Self());
    // The dialog box read its template's numbers as dialog units: give it its pixel bounds.
    float x = 0, y = 0;
    KWSPlaceWindow(kPlacement, nullptr, 2, &x, &y, kWidth, kHeight);
    CoreSetBounds(x, y, kWidth, kHeight);
    AddTrayIcon(nullptr, nullptr); // the product icon, 254
    Build();

    m_callback = new Listener(this);
    if (KDKEventFactory.IsValid() && KDKEventFactory->CreateEventListener(m_callback, false, &m_listener) &&
        m_listener.IsValid()) {
        if (KDKSystem.IsValid()) KDKSystem->AddListener(m_listener.Get());
        CoreAddListener(m_listener.Get());
    }
    KDKPtr<KGSBitmapImage> icon;
    const std::vector<uint32_t> pixels = IconPixels();
    if (KGSGraphicsFactory* graphics = KWSGraphicsFactory();
        graphics != nullptr && graphics->CreateBitmapImage(16, 16, pixels.data(), &icon) && icon.IsValid())
        KWSWindowSetIcon(GetHandle(), CoreImages(), icon.Get());
}

void KWSSystemWindowImpl::Build()
{
    KDKPtr<KWSWindowFactory> factory;
    if (m_system == nullptr || !m_system->QueryInterface(&IID_KWSWindowFactory, reinterpret_cast<void**>(&factory)))
        return;
    KWSWindow* self = Self();

    factory->CreateGridWindow(u"System Properties", 0, 0, 0, 0, 0x1042, 0, self, nullptr, 0.0f, &m_pageList);
    KWS_LAYOUT_PROPERTIES list = Properties(KWS_LAYOUT_SIZE | KWS_LAYOUT_MIN_SIZE);
    list.widthUnit = KWS_UNIT_CHAR;
    list.width = 30;
    list.minHeightUnit = KWS_UNIT_CHAR;
    list.minHeight = 30;
    Place(m_pageList.Get(), self, KWS_POSITION_INSIDE, list);

    factory->CreateGroupBoxWindow(u"System Property Group", 0, 0, 0, 0, 0, 0, self, u"", &m_propertyGroup);
    KWS_LAYOUT_PROPERTIES group = Properties(KWS_LAYOUT_SIZE | KWS_LAYOUT_MIN_SIZE | KWS_LAYOUT_SAME_HEIGHT);
    group.minWidthUnit = KWS_UNIT_CHAR;
    group.minWidth = 70;
    group.sameHeight = m_pageList.Get();
    Place(m_propertyGroup.Get(), m_pageList.Get(), KWS_POSITION_AFTER, group);

    KDKPtr<KWSWindow> buttonGroup; // only a layout container: not kept
    factory->CreateGroupBoxWindow(u"BUTTON_GROUP", 0, 0, 0, 0, 0, 0, self, u"", &buttonGroup);
    KWS_LAYOUT_PROPERTIES row = Properties(KWS_LAYOUT_SIZE | KWS_LAYOUT_HORIZONTAL);
    row.horizontalObject = m_propertyGroup.Get();
    row.horizontalAlign = KWS_ALIGN_RIGHT;
    Place(buttonGroup.Get(), m_propertyGroup.Get(), KWS_POSITION_BELOW, row);

    const char16_t* const labels[5] = {u"%OK%", u"%CANCEL%", u"%APPLY%", u"%HELP%", u"%ABOUT%"};
    for (uint16_t i = 0; i < 5; ++i) {
        const std::u16string label = Expand(labels[i]);
        factory->CreateButtonWindow(label.c_str(), 0, 0, 0, 0, 0x1002, 0, self, static_cast<uint16_t>(i + 1),
                                    label.c_str(), &m_buttons[i]);
        Place(m_buttons[i].Get(), i == 0 ? buttonGroup.Get() : m_buttons[i - 1].Get(),
              i == 0 ? KWS_POSITION_INSIDE : KWS_POSITION_AFTER, Properties(KWS_LAYOUT_SIZE));
    }
}

bool KWSSystemWindowImpl::Place(KWSWindow* child, KWSWindow* relativeTo, uint32_t position,
                                const KWS_LAYOUT_PROPERTIES& properties)
{
    if (child == nullptr) return false;
    KWSApplyTabStop(child, KWSTabOrder::Enter);
    return _AddWindow(child, relativeTo, position, &properties);
}

KWSSystemWindowImpl::~KWSSystemWindowImpl()
{
    Shutdown();
    delete m_callback;
}

void KWSSystemWindowImpl::Shutdown()
{
    if (m_listener.IsValid()) {
        CoreRemoveListener(m_listener.Get());
        if (KDKSystem.IsValid()) KDKSystem->RemoveListener(m_listener.Get());
        m_listener.Reset();
    }
    if (GetHandle() != nullptr && IsWindow(GetHandle())) DestroyWindow(GetHandle());
}

bool KWSSystemWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSSystemWindow || *id == IID_KWSWindow || *id == IID_KOSEventCaster || *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KWSSystemWindow*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KWSSystemWindowImpl::SetVisible(bool visible)
{
    if (m_shuttingDown) return false;
    return CoreSetVisible(visible);
}

HWND KWSSystemWindowImpl::CreateWindowEx(DWORD exStyle, const char16_t* className, const char16_t* title, DWORD style,
                                         int x, int y, int width, int height, HWND parent)
{
    if (className == nullptr || std::u16string_view(className) != u"#32770")
        return KWSLayoutCoreImpl::CreateWindowEx(exStyle, className, title, style, x, y, width, height, parent);
    return KWSCreateDialogBox(exStyle, title, style, x, y, width, height, parent, this);
}

// ---- Pages -------------------------------------------------------------------------------------

size_t KWSSystemWindowImpl::SortedIndex(const std::vector<std::u16string>& rows, std::u16string_view name)
{
    // Plain ordinal order: a name stops before the first row greater than it, so a prefix goes
    // before the longer rows it begins and a repeated name after its equals.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (name < std::u16string_view(rows[i])) return i;
    }
    return rows.size();
}

bool KWSSystemWindowImpl::AddPage(const char16_t* name, KGSImage* image, KWSWindow* page)
{
    if (page == nullptr) return false;
    return Marshal(false, [&] { return AddPageNow(name, image, page); });
}

bool KWSSystemWindowImpl::AddPageNow(const char16_t* name, KGSImage* image, KWSWindow* page)
{
    std::u16string shown = name != nullptr ? name : u"";
    KDKPtr<KOSString> text;
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(shown.c_str(), &text) && text.IsValid()) {
        KDKRemoveProductName(KDKRoot.Get(), text.Get());
        shown = Text(text.Get());
    }
    if (!m_pageList.IsValid() || !m_propertyGroup.IsValid() || m_system == nullptr) return false;
    const uint16_t id = m_system->AllocateCommandID();
    m_pages[id] = page;

    std::vector<std::u16string> rows;
    const uint16_t count = m_pageList->GetItemCount();
    for (uint16_t i = 0; i < count; ++i) {
        KDKPtr<KOSString> row;
        m_pageList->GetItemText(m_pageList->GetItemID(i), &row);
        rows.push_back(Text(row.Get()));
    }
    const size_t at = SortedIndex(rows, shown);
    if (at < rows.size()) m_pageList->InsertItem(static_cast<uint16_t>(at), id, shown.c_str(), image);
    else m_pageList->AddItem(id, shown.c_str(), image);

    float width = 0, height = 0;
    page->GetSize(&width, &height);
    KWS_LAYOUT_PROPERTIES inside = Properties(KWS_LAYOUT_SIZE | KWS_LAYOUT_MIN_SIZE);
    inside.widthUnit = inside.heightUnit = KWS_UNIT_PERCENT;
    inside.width = inside.height = 100;
    inside.minWidthUnit = inside.minHeightUnit = KWS_UNIT_PIXEL;
    inside.minWidth = width;
    inside.minHeight = height;
    Place(page, m_propertyGroup.Get(), KWS_POSITION_INSIDE, inside);

    // The first page lays the window out whatever its size (a page may not know its size yet);
    // a larger page than the area lays it out again.
    if (!m_laidOut || m_areaWidth < width || m_areaHeight < height) {
        m_laidOut = true;
        // The layout shows every window it places: the pages hidden before stay hidden, or they
        // would all lie on top of each other in the page area.
        std::vector<KWSWindow*> hidden;
        for (const auto& [pageId, added] : m_pages)
            if (!added->IsVisible()) hidden.push_back(added.Get());
        KWSLayoutCoreImpl::UpdateLayout(true);
        for (KWSWindow* other : hidden) other->SetVisible(false);
        page->GetPosition(&m_areaX, &m_areaY);
        page->GetSize(&m_areaWidth, &m_areaHeight);
        // Every page now has the area's size: their own layouts follow it.
        for (const auto& [pageId, added] : m_pages) LayOutPageContent(added.Get());
    } else {
        page->SetBounds(m_areaX, m_areaY, m_areaWidth, m_areaHeight);
        LayOutPageContent(page);
    }

    if (m_pageList->GetSelectedItem() == KWS_NO_ITEM) {
        m_pageList->SetSelectedItem(m_pageList->GetItemID(0));
        ShowPageNow(page);
    }
    return true;
}

// A page built from a layout was laid out at the size it had when it was made (often none at
// all); its windows are placed again for the page area it was given, so that widths in percent
// of the page fill it.
void KWSSystemWindowImpl::LayOutPageContent(KWSWindow* page)
{
    KDKPtr<KWSLayoutWindow> layout;
    if (page->QueryInterface(&IID_KWSLayoutWindow, reinterpret_cast<void**>(&layout)) && layout.IsValid())
        layout->UpdateLayout(false);
}

bool KWSSystemWindowImpl::RemovePage(KWSWindow* page)
{
    Marshal(false, [&] {
        auto it = std::find_if(m_pages.begin(), m_pages.end(), [&](const auto& entry) { return entry.second.Get() == page; });
        if (it == m_pages.end()) return true;
        const uint16_t id = it->first;
        KDKPtr<KWSWindow> held = std::move(it->second);
        if (m_pageList.IsValid()) m_pageList->RemoveItem(id);
        m_pages.erase(it);
        if (m_system != nullptr) m_system->FreeCommandID(id);
        KWSApplyTabStop(held.Get(), KWSTabOrder::Leave);
        KWSLayoutCoreImpl::RemoveWindow(held.Get());
        return true;
    });
    return true;
}

bool KWSSystemWindowImpl::ShowPage(KWSWindow* page)
{
    Marshal(false, [&] { return ShowPageNow(page); });
    return true;
}

bool KWSSystemWindowImpl::ShowPageNow(KWSWindow* page)
{
    auto it = std::find_if(m_pages.begin(), m_pages.end(), [&](const auto& entry) { return entry.second.Get() == page; });
    if (it == m_pages.end() || page->IsVisible()) return true;
    for (const auto& [id, other] : m_pages) {
        if (other.Get() != page) other->SetVisible(false);
    }
    page->SetVisible(true);
    if (m_pageList.IsValid()) m_pageList->SetSelectedItem(it->first);
    return true;
}

bool KWSSystemWindowImpl::SetApplyEnabled(bool enabled)
{
    return m_buttons[2].IsValid() && m_buttons[2]->SetEnabled(enabled);
}

bool KWSSystemWindowImpl::IsApplyEnabled() { return m_buttons[2].IsValid() && m_buttons[2]->IsEnabled(); }

// ---- The notification-area icon ----------------------------------------------------------------

KDKPtr<KWSSystemTrayWindow> KWSSystemWindowImpl::Tray()
{
    KDKPtr<KWSSystemTrayWindow> tray;
    if (m_system != nullptr) m_system->GetSystemTrayWindow(&tray);
    return tray;
}

uint16_t KWSSystemWindowImpl::AddTrayIcon(const char16_t* tip, KGSImage* image)
{
    KDKPtr<KWSSystemTrayWindow> tray = Tray();
    return tray.IsValid() ? tray->AddIcon(tip, image) : KWS_NO_ITEM;
}

bool KWSSystemWindowImpl::RemoveTrayIcon(uint16_t id)
{
    KDKPtr<KWSSystemTrayWindow> tray = Tray();
    return tray.IsValid() && tray->RemoveIcon(id);
}

bool KWSSystemWindowImpl::ModifyTrayIcon(uint16_t id, const char16_t* tip, KGSImage* image)
{
    KDKPtr<KWSSystemTrayWindow> tray = Tray();
    if (!tray.IsValid()) return false;
    const bool done = tray->ModifyIcon(id, tip, image);
    // The product icon's picture decides whether this process's icons are shown at all.
    if (id == KWS_PRODUCT_ICON) tray->SetVisible(image != nullptr);
    return done;
}

bool KWSSystemWindowImpl::GetTrayIconMenu(uint16_t id, KWSMenuWindow** out)
{
    *out = nullptr;
    KDKPtr<KWSSystemTrayWindow> tray = Tray();
    return tray.IsValid() && tray->GetIconMenu(id, out);
}

bool KWSSystemWindowImpl::ShowTrayBalloon(const char16_t* title, const char16_t* text, uint32_t kind, uint16_t command)
{
    KDKPtr<KWSSystemTrayWindow> tray = Tray();
    return tray.IsValid() && tray->ShowBalloon(KWS_PRODUCT_ICON, title, text, kind, command);
}

// ---- Events ------------------------------------------------------------------------------------

bool KWSSystemWindowImpl::IsShutdownRequest(uint32_t code) const
{
    return KWSValues().systemEventType != 0 && KOSEventTypeOf(code) == (KWSValues().systemEventType & 0xFFF) &&
           KOSEventGroupOf(code) == 0 && KOSEventCodeOf(code) == KOS_SYSTEM_EVENT_SHUTDOWN_REQUESTED;
}

void KWSSystemWindowImpl::OnShutdownRequest()
{
    m_shuttingDown = true;
    CoreSetVisible(false);
}

void KWSSystemWindowImpl::OnTrayEvent(KOSEvent* event)
{
    const auto* data = static_cast<const KWS_WINDOW_EVENT_DATA*>(event->GetData());
    if (IsShutdownRequest(data->code)) {
        OnShutdownRequest();
    } else if (data->code == KWSWindowEventCode(KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND)) {
        KWSRaiseCommandEvent(Self(), static_cast<const KWS_COMMAND_EVENT_DATA*>(data)->command, GetCaster());
    }
}

void KWSSystemWindowImpl::HandleEvent(KOSEvent* event)
{
    const auto* data = static_cast<const KWS_WINDOW_EVENT_DATA*>(event->GetData());
    if (IsShutdownRequest(data->code)) {
        OnShutdownRequest();
        return;
    }
    if (KOSEventTypeOf(data->code) != KOSEventTypeOf(KWSWindowEventCode(0, 0))) return;
    const uint32_t family = KWSEventFamilyOf(data->code), code = KWSEventCodeOf(data->code);
    KWSWindow* self = Self();
    if (family == KWS_FAMILY_COMMAND && code == KWS_COMMAND_COMMAND) {
        const uint16_t command = static_cast<const KWS_COMMAND_EVENT_DATA*>(data)->command;
        if (data->window == self || command < 1 || command > 5) return;
        KWSRaiseCommandEvent(self, command, GetCaster());
        if (command == 1 || command == 2) CoreSetVisible(false);
        if (command == 1 || command == 3) SetApplyEnabled(false);
    } else if (family == KWS_FAMILY_COMMAND && code == KWS_COMMAND_PAINT && data->window == self) {
        KGSGraphics* g = static_cast<const KWS_PAINT_EVENT_DATA*>(data)->graphics;
        if (g == nullptr) return;
        float width = 0, height = 0;
        CoreGetClientSize(&width, &height);
        g->FillRectangle(0, 0, width, height, m_system != nullptr ? m_system->GetSystemColor(kButtonFaceIndex) : 0);
        if (m_propertyGroup.IsValid()) {
            float x = 0, y = 0, w = 0, h = 0;
            m_propertyGroup->GetPosition(&x, &y);
            m_propertyGroup->GetSize(&w, &h);
            g->DrawRectangle(x - 1, y - 1, x + w, y + h, kFrameColour, 0, 0, 2, false);
        }
    } else if (family == KWS_FAMILY_SELECTION && code == 0 && m_pageList.IsValid() &&
               data->window == static_cast<KWSWindow*>(m_pageList.Get())) {
        const uint16_t id = m_pageList->GetSelectedItem();
        if (auto it = m_pages.find(id); id != KWS_NO_ITEM && it != m_pages.end()) ShowPageNow(it->second.Get());
    } else if (family == KWS_FAMILY_CLOSE && code == 0) {
        if (KWSValues().stopping) return;
        KWSRaiseCommandEvent(self, 2, GetCaster());
        CoreSetVisible(false);
        if (m_pageList.IsValid()) m_pageList->SetFocus();
        if (bool* veto = static_cast<const KWS_CLOSE_EVENT_DATA*>(data)->veto) *veto = true;
    } else if (family == KWS_FAMILY_STATE && code == KWS_STATE_CLIENT_SIZE && m_pageList.IsValid()) {
        float width = 0, height = 0;
        m_pageList->GetClientSize(&width, &height);
        m_pageList->SetColumnWidth(m_pageList->GetColumnID(0), width);
    } else if (family == KWS_FAMILY_STATE && code == KWS_STATE_VISIBILITY && CoreIsVisible()) {
        SetApplyEnabled(false);
    }
}

// ---- Messages ----------------------------------------------------------------------------------

uint32_t KWSSystemWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (!IsHandle(hwnd)) return KWSLayoutCoreImpl::PreTranslate(hwnd, message, wParam, lParam, result);
    switch (message) {
    case WM_ERASEBKGND:
        if (lParam == -1) break;
        *result = 1;
        return KWS_PRE_HANDLED;
    case WM_PAINT: {
        // No back buffer: the listeners draw straight onto the window, also for an empty area.
        PAINTSTRUCT paint{};
        const HDC dc = BeginPaint(hwnd, &paint);
        KGSGraphicsFactory* factory = KWSGraphicsFactory();
        KGS_GRAPHICS_TARGET target{16, 0, hwnd, dc};
        KDKPtr<KGSGraphics> graphics;
        if (dc != nullptr && factory != nullptr && factory->CreateGraphics(&target, &graphics)) {
            const RECT& area = paint.rcPaint;
            KWSRaisePaintEvent(Self(), graphics.Get(), GetCaster(), static_cast<float>(area.left),
                               static_cast<float>(area.top), static_cast<float>(area.right),
                               static_cast<float>(area.bottom));
        }
        graphics.Reset();
        EndPaint(hwnd, &paint);
        *result = 0;
        return KWS_PRE_HANDLED;
    }
    default: break;
    }
    return KWSLayoutCoreImpl::PreTranslate(hwnd, message, wParam, lParam, result);
}
