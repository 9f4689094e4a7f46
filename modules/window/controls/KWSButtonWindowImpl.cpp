#include "KWSButtonWindowImpl.h"

#include "KWSWindowEventRaise.h"
#include "KWSWindowUtils.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/controls.h"

using namespace kpl;

namespace {

// System colours the face uses beyond those the layer names.
constexpr int kColorMenuText = 7;
constexpr int kColor3dDarkShadow = 21;
constexpr int kColor3dLight = 22;

uint32_t Argb(int index)
{
    const COLORREF c = GetSysColor(index);
    return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}

// One-pixel frame: `first` on the top and left edges, `second` on the right and bottom edges.
void DrawFrame(KGSGraphics* g, uint32_t first, const RECT& r, uint32_t second)
{
    const auto l = static_cast<float>(r.left), t = static_cast<float>(r.top);
    const auto rr = static_cast<float>(r.right), b = static_cast<float>(r.bottom);
    g->FillRectangle(l, t, rr - 1, t + 1, first);
    g->FillRectangle(l, t, l + 1, b - 1, first);
    g->FillRectangle(rr - 1, t, rr, b, second);
    g->FillRectangle(l, b - 1, rr, b, second);
}

struct KindParameters {
    DWORD style;
    DWORD exStyle;
};

KindParameters ParametersOf(uint32_t kind)
{
    switch (kind) {
    case KWS_TYPE_CHECK_BOX: return {BS_AUTOCHECKBOX, 0};
    case KWS_TYPE_RADIO_BUTTON: return {BS_AUTORADIOBUTTON, 0};
    case KWS_TYPE_TOGGLE_BUTTON: return {BS_OWNERDRAW, 0};
    case KWS_TYPE_GROUP_BOX: return {WS_GROUP | BS_GROUPBOX, WS_EX_TRANSPARENT};
    default: return {BS_PUSHBUTTON, 0};
    }
}

} // namespace

KWSButtonWindowImpl::KWSButtonWindowImpl(uint32_t kind, const char16_t* name, float x, float y, float width,
                                         float height, uint32_t style, uint32_t placement, KWSWindow* parent,
                                         uint16_t command, const char16_t* text, KGSImage* normal,
                                         KGSImage* pressed, KGSImage* checked, KGSImage* highlighted)
    : m_kind(kind), m_toolTipButton((style & KWS_BUTTON_TOOL_TIP) != 0)
{
    m_normal = KWSCopyImage(normal);
    m_pressed = KWSCopyImage(pressed);
    m_checkedImage = KWSCopyImage(checked);
    m_highlighted = KWSCopyImage(highlighted);
    const KindParameters parameters = ParametersOf(kind);
    m_controlClass = WC_BUTTON;
    Create(this, style, kind, name, x, y, width, height, placement, parent, false, WC_BUTTON, parameters.style,
           parameters.exStyle, 0);
    SetWindowText(text);
    if (kind != KWS_TYPE_GROUP_BOX) {
        Marshal(false, [&] {
            SetWindowLongPtr(GetWindowHandle(), GWLP_ID, command);
            return true;
        });
    }
}

KWSButtonWindowImpl::~KWSButtonWindowImpl()
{
    if (m_toolTip != nullptr && IsWindow(m_toolTip)) DestroyWindow(m_toolTip);
}

bool KWSButtonWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if ((*id == IID_KWSButtonWindow && m_kind != KWS_TYPE_GROUP_BOX) || *id == IID_KWSTextWindow) {
        AddRef();
        *out = static_cast<KWSButtonWindow*>(this);
        return true;
    }
    return KWSWindowBase::QueryInterface(id, out);
}

// ---- Texts and tool tips -----------------------------------------------------------------------

void KWSButtonWindowImpl::SetWindowText(const char16_t* text)
{
    if (m_toolTipButton) {
        Marshal(false, [&] {
            MakeToolTip(text);
            return true;
        });
        return;
    }
    if (m_kind == KWS_TYPE_GROUP_BOX) {
        if (text == nullptr) return;
        const std::u16string stripped = KWSStripMenuText(text);
        KWSTextWindowCommon::SetWindowText(stripped.c_str());
        return;
    }
    KWSTextWindowCommon::SetWindowText(text);
}

void KWSButtonWindowImpl::MakeToolTip(const char16_t* text)
{
    KWSWindow* parent = nullptr;
    if (!GetParent(&parent) || parent == nullptr) return;
    const KWSWindowCoreImpl* parentCore = FromWindow(parent);
    const HWND parentHandle = parentCore != nullptr ? parentCore->GetWindowHandle() : nullptr;
    parent->Release();
    if (parentHandle == nullptr) return;
    // Each call makes one more tool-tip window; only the newest is kept to be destroyed with the
    // button, as before.
    const HWND tip = kpl::CreateWindowEx(0, u"tooltips_class32", nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parentHandle,
                                         nullptr, nullptr, nullptr);
    if (tip == nullptr) return;
    m_toolTip = tip;
    SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    std::u16string tipText = text != nullptr ? text : u"";
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = parentHandle;
    info.uId = reinterpret_cast<UINT_PTR>(GetWindowHandle());
    info.lpszText = tipText.data();
    SendMessage(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

// ---- Command id, check state and images --------------------------------------------------------

uint16_t KWSButtonWindowImpl::GetCommandID()
{
    return Marshal<uint16_t>(0, [&] { return static_cast<uint16_t>(GetWindowLongPtr(GetWindowHandle(), GWLP_ID)); });
}

void KWSButtonWindowImpl::SetCommandID(uint16_t command)
{
    Marshal(false, [&] {
        SetWindowLongPtr(GetWindowHandle(), GWLP_ID, command);
        return true;
    });
}

bool KWSButtonWindowImpl::IsCheckedWorker()
{
    switch (m_kind) {
    case KWS_TYPE_CHECK_BOX:
    case KWS_TYPE_RADIO_BUTTON:
        // An indeterminate state counts as not checked.
        return SendMessage(GetWindowHandle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
    case KWS_TYPE_TOGGLE_BUTTON: return m_checked;
    default: return false;
    }
}

bool KWSButtonWindowImpl::IsChecked()
{
    return Marshal(false, [&] { return IsCheckedWorker(); });
}

bool KWSButtonWindowImpl::SetChecked(bool checked)
{
    return Marshal(false, [&] {
        if (checked == IsCheckedWorker()) return false;
        switch (m_kind) {
        case KWS_TYPE_PUSH_BUTTON: return false;
        case KWS_TYPE_CHECK_BOX:
        case KWS_TYPE_RADIO_BUTTON:
            SendMessage(GetWindowHandle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case KWS_TYPE_TOGGLE_BUTTON:
            m_checked = checked;
            InvalidateFace();
            break;
        default: // a group box keeps no state; only asking for true gets here
            break;
        }
        KWSRaiseControlEvent(KWS_FAMILY_CHECK, 0, this, GetCaster());
        return true;
    });
}

bool KWSButtonWindowImpl::GetImage(const KDKPtr<KGSImage>& image, KGSImage** out)
{
    // The images are touched on the GUI thread only.
    return Marshal(false, [&] { return KWSHandOutImage(image.Get(), out); });
}

bool KWSButtonWindowImpl::GetDefaultImage(KGSImage** out) { return GetImage(m_normal, out); }
bool KWSButtonWindowImpl::GetPressedImage(KGSImage** out) { return GetImage(m_pressed, out); }
bool KWSButtonWindowImpl::GetCheckedImage(KGSImage** out) { return GetImage(m_checkedImage, out); }
bool KWSButtonWindowImpl::GetHighlightedImage(KGSImage** out) { return GetImage(m_highlighted, out); }

bool KWSButtonWindowImpl::SetImages(KGSImage* normal, KGSImage* pressed, KGSImage* checked, KGSImage* highlighted)
{
    if (m_kind != KWS_TYPE_TOGGLE_BUTTON || normal == nullptr) return true;
    Marshal(false, [&] {
        m_normal = KWSCopyImage(normal);
        m_pressed = KWSCopyImage(pressed);
        m_checkedImage = KWSCopyImage(checked);
        m_highlighted = KWSCopyImage(highlighted);
        InvalidateFace();
        return true;
    });
    return true;
}

void KWSButtonWindowImpl::InvalidateFace() { InvalidateRect(GetWindowHandle(), nullptr, false); }

// ---- Message hook ------------------------------------------------------------------------------

uint32_t KWSButtonWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    SeeMessage(hwnd, message);
    const bool drawn = m_kind == KWS_TYPE_TOGGLE_BUTTON;
    switch (message) {
    case WM_SETTEXT:
        KWSRaiseControlEvent(KWS_FAMILY_TEXT, 0, this, GetCaster());
        return KWS_PRE_DEFAULT;
    case WM_COMMAND:
        if (((wParam >> 16) & 0xFFFF) == BN_CLICKED) {
            if (m_kind == KWS_TYPE_PUSH_BUTTON || m_kind == KWS_TYPE_TOGGLE_BUTTON) {
                KWSRaiseCommandEvent(this, static_cast<uint16_t>(wParam & 0xFFFF), GetCaster());
            } else {
                KWSRaiseControlEvent(KWS_FAMILY_CHECK, 0, this, GetCaster());
            }
        }
        return KWS_PRE_DEFAULT;
    case WM_DRAWITEM: {
        // The native owner-drawn button asks its parent, whose window procedure sends it back here.
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (!drawn || item == nullptr || item->CtlType != ODT_BUTTON || item->hwndItem != hwnd) {
            return KWS_PRE_CONTINUE;
        }
        DrawFace(item->hDC, item->rcItem, (item->itemState & ODS_DISABLED) != 0,
                 (item->itemState & ODS_SELECTED) != 0);
        *result = TRUE;
        return KWS_PRE_HANDLED;
    }
    case WM_ERASEBKGND:
        if (!drawn) return KWS_PRE_CONTINUE;
        // The face covers the whole button: nothing to erase, so nothing flickers.
        *result = 1;
        return KWS_PRE_HANDLED;
    case WM_MOUSEMOVE:
        TrackLeave(hwnd);
        if (drawn && !m_hover) {
            // Notes: the layer has no hover notification (TME_HOVER); the first move over the
            // button counts as hovering.
            m_hover = true;
            InvalidateFace();
        }
        return KWS_PRE_CONTINUE;
    case WM_MOUSEHOVER:
        if (!m_hover) {
            m_hover = true;
            InvalidateFace();
        }
        return KWS_PRE_CONTINUE;
    case WM_MOUSELEAVE:
        if (m_hover) {
            m_hover = false;
            InvalidateFace();
        }
        return KWS_PRE_CONTINUE;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        if (drawn) InvalidateFace(); // the pressed picture follows the button
        return KWS_PRE_CONTINUE;
    default:
        (void)lParam;
        return KWS_PRE_CONTINUE;
    }
}

// ---- Drawing of a toggle button ----------------------------------------------------------------

KWSButtonWindowImpl::FaceLayout KWSButtonWindowImpl::LayOutFace(const RECT& item, int pictureWidth,
                                                                int pictureHeight, bool onlyDefault, bool labelled)
{
    FaceLayout layout;
    int w = pictureWidth, h = pictureHeight;
    const int itemWidth = item.right - item.left, itemHeight = item.bottom - item.top;
    if (onlyDefault) {
        w = std::min(w + 6, itemWidth);
        h = std::min(h + 6, itemHeight);
    }
    layout.hasPicture = true;
    // Signed centring: a picture larger than its space overhangs equally on both sides.
    const int top = item.top + (itemHeight - h) / 2;
    if (labelled) {
        layout.picture = RECT{item.left + 6, top, item.left + 6 + w, top + h};
        layout.hasLabel = true;
        layout.label = RECT{item.left + w + 12, item.top, item.right, item.bottom};
    } else {
        const int left = item.left + (itemWidth - w) / 2;
        layout.picture = RECT{left, top, left + w, top + h};
    }
    return layout;
}

void KWSButtonWindowImpl::DrawFace(HDC dc, const RECT& item, bool disabled, bool pressedNow)
{
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    if (factory == nullptr) return;
    KGS_GRAPHICS_TARGET target{sizeof(KGS_GRAPHICS_TARGET), 0, nullptr, dc};
    KDKPtr<KGSGraphics> g;
    if (!factory->CreateGraphics(&target, &g) || !g.IsValid()) return;

    const std::u16string label = KWSConvertLineBreaks(KWSReadNativeText(GetWindowHandle()), false);
    const bool checked = m_checked;
    const bool pressed = pressedNow && !checked;
    const bool hover = m_hover && !checked && !pressed;
    const bool stateImages = m_pressed.IsValid() || m_checkedImage.IsValid() || m_highlighted.IsValid();

    FaceLayout layout;
    if (m_normal.IsValid()) {
        layout = LayOutFace(item, static_cast<int>(m_normal->GetWidth()), static_cast<int>(m_normal->GetHeight()),
                            !stateImages, !label.empty());
    }

    const auto l = static_cast<float>(item.left), t = static_cast<float>(item.top);
    const auto r = static_cast<float>(item.right), b = static_cast<float>(item.bottom);
    g->FillRectangle(l, t, r, b, Argb(COLOR_BTNFACE));
    if (!stateImages) {
        // Notes: no visual styles here; the framed face is drawn.
        const RECT inner{item.left + 1, item.top + 1, item.right - 1, item.bottom - 1};
        if (pressed || checked) {
            DrawFrame(g.Get(), Argb(kColor3dDarkShadow), item, Argb(COLOR_BTNHIGHLIGHT));
            DrawFrame(g.Get(), Argb(COLOR_BTNSHADOW), inner, Argb(kColor3dLight));
        } else {
            DrawFrame(g.Get(), Argb(COLOR_BTNHIGHLIGHT), item, Argb(kColor3dDarkShadow));
            DrawFrame(g.Get(), Argb(kColor3dLight), inner, Argb(COLOR_BTNSHADOW));
        }
    }

    if (layout.hasPicture) {
        KGSImage* picture = m_normal.Get();
        KDKPtr<KGSImage> grey;
        int offset = 0;
        if (disabled) {
            grey = KWSCreateGreyImage(m_normal.Get());
            if (grey.IsValid()) picture = grey.Get();
        } else if (hover) {
            if (m_highlighted.IsValid()) picture = m_highlighted.Get();
        } else if (pressed) {
            if (m_pressed.IsValid()) picture = m_pressed.Get();
            else offset = 2;
        } else if (checked) {
            if (m_checkedImage.IsValid()) picture = m_checkedImage.Get();
        }
        const RECT& box = layout.picture;
        const int x = box.left + (box.right - box.left - static_cast<int>(picture->GetWidth())) / 2 + offset;
        const int y = box.top + (box.bottom - box.top - static_cast<int>(picture->GetHeight())) / 2 + offset;
        g->DrawImageAt(picture, static_cast<float>(x), static_cast<float>(y));
    }
    if (layout.hasLabel) {
        const RECT& area = layout.label;
        g->DrawText(label.c_str(), static_cast<float>(area.left), static_cast<float>(area.top),
                    static_cast<float>(area.right), static_cast<float>(area.bottom), u"sans-serif", 9, 0,
                    KGS_TEXT_NO_WRAP, KGS_ALIGN_VCENTER | KGS_ALIGN_LEFT,
                    Argb(disabled ? COLOR_GRAYTEXT : kColorMenuText));
    }
}
