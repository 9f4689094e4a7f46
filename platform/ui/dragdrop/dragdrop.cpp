// Drag and drop: the registered drop targets, the drag loop and the media drags carry.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "../ui_internal.h"
#include "dragdrop_internal.h"
#include "kpl/error.h"
#include "kpl/gdi.h"
#include "kpl/input.h"
#include "kpl/metafile.h"

namespace kpl {
namespace dnd {
namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<HWND, std::shared_ptr<DropTarget>> targets;
};

Registry& R()
{
    static auto* registry = new Registry;
    return *registry;
}

// The top-level X window of a window of this process, 0 when it has none (headless).
uint32_t TopLevelXWindow(HWND hwnd)
{
    std::lock_guard lk(ui::S().lock);
    ui::Window* w = ui::FindLocked(hwnd);
    ui::Window* top = w ? ui::TopLevelOf(w) : nullptr;
    return top ? top->backendId : 0;
}

} // namespace

std::shared_ptr<DropTarget> TargetAt(HWND hwnd, HWND* owner)
{
    std::vector<std::shared_ptr<DropTarget>> gone; // released outside the lock
    std::shared_ptr<DropTarget> found;
    {
        std::lock_guard lk(R().lock);
        for (auto it = R().targets.begin(); it != R().targets.end();) {
            if (!IsWindow(it->first)) {
                gone.push_back(std::move(it->second));
                it = R().targets.erase(it);
            } else {
                ++it;
            }
        }
        for (HWND h = hwnd; h && h != GetDesktopWindow(); h = GetAncestor(h, GA_PARENT)) {
            auto it = R().targets.find(h);
            if (it != R().targets.end()) {
                found = it->second;
                if (owner) *owner = h;
                break;
            }
        }
    }
    return found;
}

} // namespace dnd

namespace {

// ---- The drag loop ----------------------------------------------------------------------------

constexpr const char16_t* kTrackerClass = u"KplDragTracker";
thread_local bool t_captureLost = false;

LRESULT TrackerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lParam) != hwnd) t_captureLost = true;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// A hidden window of the dragging thread that holds the capture while the drag runs.
HWND MakeTracker()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEX wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = TrackerProc;
        wc.hInstance = GetModuleHandle(nullptr);
        wc.lpszClassName = kTrackerClass;
        RegisterClassEx(&wc);
    });
    return CreateWindowEx(0, kTrackerClass, u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandle(nullptr),
                          nullptr);
}

// The buttons and modifiers as a key state reader tells them: GetKeyState as of the last input
// message this thread retrieved, GetAsyncKeyState as they are now.
DWORD KeyStateBits(short (*read)(int))
{
    DWORD keys = 0;
    if (read(VK_LBUTTON) & 0x8000) keys |= MK_LBUTTON;
    if (read(VK_RBUTTON) & 0x8000) keys |= MK_RBUTTON;
    if (read(VK_MBUTTON) & 0x8000) keys |= MK_MBUTTON;
    if (read(VK_SHIFT) & 0x8000) keys |= MK_SHIFT;
    if (read(VK_CONTROL) & 0x8000) keys |= MK_CONTROL;
    return keys;
}

class Drag {
public:
    Drag(std::shared_ptr<DragData> data, DropSource* source, DWORD allowed)
        : m_data(std::move(data)), m_source(source), m_allowed(allowed)
    {
    }

    // The pointer or the keys changed: the target under the pointer hears of it, the source
    // gets the effect as feedback.
    // The keys and point a drop is made with.
    void Note(DWORD keys, POINT pt)
    {
        m_keys = keys;
        m_pt = pt;
    }

    void Step(DWORD keys, POINT pt)
    {
        Note(keys, pt);
        HWND owner = nullptr;
        const HWND under = WindowFromPoint(pt);
        std::shared_ptr<DropTarget> target = under ? dnd::TargetAt(under, &owner) : nullptr;
        dnd::Xdnd* xdnd = under ? nullptr : dnd::TheXdnd();
        std::unique_ptr<dnd::ForeignTarget> foreign = xdnd ? xdnd->TargetUnder(pt) : nullptr;
        const bool same = target ? (target == m_target && owner == m_owner)
                                 : (foreign && m_foreign && foreign->Window() == m_foreign->Window());
        if (!same) {
            Leave();
            m_target = std::move(target);
            m_owner = owner;
            if (m_target) {
                DWORD effect = m_allowed;
                m_target->DragEnter(m_data, m_keys, m_pt, &effect);
                m_effect = effect & m_allowed;
            } else if (foreign) {
                m_foreign = std::move(foreign);
                m_foreign->Enter(m_keys, m_pt, m_allowed);
                m_effect = m_foreign->Over(m_keys, m_pt, m_allowed) & m_allowed;
            }
        } else if (m_target) {
            DWORD effect = m_allowed;
            m_target->DragOver(m_keys, m_pt, &effect);
            m_effect = effect & m_allowed;
        } else if (m_foreign) {
            m_effect = m_foreign->Over(m_keys, m_pt, m_allowed) & m_allowed;
        }
        if (m_source->GiveFeedback(m_effect) == DRAGDROP_S_USEDEFAULTCURSORS)
            SetCursor(LoadCursor(nullptr, MAKEINTRESOURCE(m_effect ? IDC_ARROW : IDC_NO)));
    }

    void Leave()
    {
        if (m_target) m_target->DragLeave();
        if (m_foreign) m_foreign->Leave();
        m_target.reset();
        m_foreign.reset();
        m_owner = nullptr;
        m_effect = DROPEFFECT_NONE;
    }

    // The effect the target took; a target that refused, or none, hears DragLeave instead.
    DWORD Drop()
    {
        DWORD taken = DROPEFFECT_NONE;
        if (m_foreign) {
            // Another program's answer to the last position may still be on its way: the target
            // waits for it, then drops or leaves.
            taken = m_foreign->Drop() & m_allowed;
            m_foreign.reset();
        } else if (m_effect == DROPEFFECT_NONE) {
            Leave();
        } else if (m_target) {
            DWORD effect = m_allowed;
            m_target->Drop(m_data, m_keys, m_pt, &effect);
            taken = effect & m_allowed;
            m_target.reset();
        }
        return taken;
    }

private:
    std::shared_ptr<DragData> m_data;
    DropSource* m_source;
    DWORD m_allowed;
    DWORD m_keys = 0;
    POINT m_pt{};
    std::shared_ptr<DropTarget> m_target;
    HWND m_owner = nullptr;
    std::unique_ptr<dnd::ForeignTarget> m_foreign;
    DWORD m_effect = DROPEFFECT_NONE;
};

bool IsKeyMessage(UINT message)
{
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

// A block copy of a global block.
HGLOBAL CopyBlock(HGLOBAL source, UINT flags)
{
    const void* bytes = GlobalLock(source);
    if (!bytes) return nullptr;
    const size_t size = GlobalSize(source);
    HGLOBAL copy = GlobalAlloc(flags & (GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE), size);
    if (copy && size) std::memcpy(GlobalLock(copy), bytes, size);
    if (copy) GlobalUnlock(copy);
    GlobalUnlock(source);
    return copy;
}

HBITMAP CopyBitmap(HBITMAP source)
{
    BITMAP info{};
    if (!GetObjectW(source, sizeof(info), &info) || !info.bmBits || info.bmBitsPixel != 32 || info.bmWidth <= 0 ||
        info.bmHeight == 0)
        return nullptr;
    const LONG height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = info.bmWidth;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP copy = CreateDIBSection(nullptr, &bi, 0, &bits, nullptr, 0);
    if (!copy || !bits) return nullptr;
    BITMAP made{};
    GetObjectW(copy, sizeof(made), &made);
    const size_t row = static_cast<size_t>(info.bmWidth) * 4;
    for (LONG y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * static_cast<size_t>(made.bmWidthBytes),
                    static_cast<const uint8_t*>(info.bmBits) + static_cast<size_t>(y) * static_cast<size_t>(info.bmWidthBytes),
                    row);
    return copy;
}

} // namespace

void* OleDuplicateData(void* source, UINT format, UINT flags)
{
    if (!source) return nullptr;
    switch (MediumOfFormat(format)) {
    case TYMED_GDI: return CopyBitmap(static_cast<HBITMAP>(source));
    case TYMED_ENHMF: return CopyEnhMetaFile(static_cast<HENHMETAFILE>(source), nullptr);
    default: return CopyBlock(static_cast<HGLOBAL>(source), flags);
    }
}

void ReleaseStgMedium(STGMEDIUM* medium)
{
    if (!medium || !medium->handle) return;
    switch (medium->tymed) {
    case TYMED_GDI: DeleteObject(static_cast<HBITMAP>(medium->handle)); break;
    case TYMED_ENHMF: DeleteEnhMetaFile(static_cast<HENHMETAFILE>(medium->handle)); break;
    case TYMED_HGLOBAL: GlobalFree(static_cast<HGLOBAL>(medium->handle)); break;
    default: assert(false && "ReleaseStgMedium: unknown medium"); break;
    }
    medium->tymed = TYMED_NULL;
    medium->handle = nullptr;
}

HRESULT RegisterDragDrop(HWND hwnd, std::shared_ptr<DropTarget> target)
{
    if (!target) return E_INVALIDARG;
    dnd::TargetAt(nullptr, nullptr); // lets go of the targets of destroyed windows
    if (!IsWindow(hwnd) || ui::IsRemote(hwnd) || ui::IsDesktopHwnd(hwnd)) return DRAGDROP_E_INVALIDHWND;
    {
        std::lock_guard lk(dnd::R().lock);
        if (!dnd::R().targets.emplace(hwnd, std::move(target)).second) return DRAGDROP_E_ALREADYREGISTERED;
    }
    if (dnd::Xdnd* x = dnd::TheXdnd())
        if (const uint32_t xwindow = dnd::TopLevelXWindow(hwnd)) x->SetAware(xwindow, true);
    return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd)
{
    std::shared_ptr<DropTarget> target;
    bool othersOnTop = false;
    const uint32_t xwindow = dnd::TopLevelXWindow(hwnd);
    {
        std::lock_guard lk(dnd::R().lock);
        auto it = dnd::R().targets.find(hwnd);
        if (it == dnd::R().targets.end()) return DRAGDROP_E_NOTREGISTERED;
        target = std::move(it->second);
        dnd::R().targets.erase(it);
        for (const auto& [h, t] : dnd::R().targets)
            if (xwindow && dnd::TopLevelXWindow(h) == xwindow) othersOnTop = true;
    }
    if (xwindow && !othersOnTop)
        if (dnd::Xdnd* x = dnd::TheXdnd()) x->SetAware(xwindow, false);
    return S_OK;
}

HRESULT DoDragDrop(std::shared_ptr<DragData> data, DropSource* source, DWORD allowed, DWORD* effect)
{
    if (effect) *effect = DROPEFFECT_NONE;
    if (!data || !source || !effect) return E_INVALIDARG;
    const HWND tracker = MakeTracker();
    if (!tracker) return E_UNEXPECTED;
    dnd::Xdnd* xdnd = dnd::TheXdnd();
    if (xdnd) xdnd->BeginSource(data);
    t_captureLost = false;
    SetCapture(tracker);

    Drag drag(data, source, allowed);
    // The buttons down as of the message that began the drag, or now: a program that reads its
    // input late finds the moves and the release that end the drag in its queue, and they are
    // taken in turn, so that it drops where the button came up.
    DWORD keys = KeyStateBits(GetKeyState) | KeyStateBits(GetAsyncKeyState);
    POINT pt{};
    GetCursorPos(&pt);
    HRESULT hr = source->QueryContinueDrag(false, keys);
    if (hr == S_OK) drag.Step(keys, pt);
    constexpr DWORD kButtons = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;
    while (hr == S_OK) {
        MSG msg;
        // With nothing queued, buttons up now that the messages still hold down were released
        // where no message of this thread tells it (before the tracker took the pointer): the
        // drag goes on from the state now.
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            const DWORD now = KeyStateBits(GetAsyncKeyState);
            if ((keys & kButtons & ~now) != 0) {
                keys = now;
                GetCursorPos(&pt);
                hr = source->QueryContinueDrag(false, keys);
                if (hr == S_OK) drag.Step(keys, pt);
                else drag.Note(keys, pt);
                continue;
            }
        }
        const BOOL got = GetMessage(&msg, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam)); // for the loop outside
            hr = DRAGDROP_S_CANCEL;
            break;
        }
        bool escape = false;
        if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) {
            // The buttons and modifiers as of this message; the point is the message's.
            keys = LOWORD(msg.wParam) & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL);
            pt = msg.pt;
        } else if (IsKeyMessage(msg.message)) {
            const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
            if (down && msg.wParam == VK_ESCAPE) escape = true;
            const DWORD modifier = msg.wParam == VK_SHIFT ? MK_SHIFT : msg.wParam == VK_CONTROL ? MK_CONTROL : 0;
            keys = down ? (keys | modifier) : (keys & ~modifier);
        } else {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
            if (t_captureLost) {
                hr = DRAGDROP_S_CANCEL;
                break;
            }
            continue;
        }
        hr = source->QueryContinueDrag(escape, keys);
        if (hr == S_OK) drag.Step(keys, pt);
        else drag.Note(keys, pt);
    }

    if (hr == DRAGDROP_S_DROP) {
        *effect = drag.Drop();
        if (*effect == DROPEFFECT_NONE) hr = DRAGDROP_S_CANCEL;
    } else {
        drag.Leave();
        hr = DRAGDROP_S_CANCEL;
    }
    if (GetCapture() == tracker) ReleaseCapture();
    DestroyWindow(tracker);
    if (xdnd) xdnd->EndSource();
    return hr;
}

} // namespace kpl

namespace kpl::dnd {

Xdnd* TheXdnd()
{
    static Xdnd* xdnd = []() -> Xdnd* {
        if (ui::TheBackend().Kind() != DisplayBackend::X11) return nullptr;
        return MakeXdnd().release(); // lives as long as the process
    }();
    return xdnd;
}

} // namespace kpl::dnd
