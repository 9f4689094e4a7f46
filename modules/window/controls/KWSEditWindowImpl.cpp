#include "KWSEditWindowImpl.h"

#include <algorithm>

#include "KWSWindowFactoryImpl.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/controls.h"
#include "kpl/gdiplus.h"
#include "kws/KWSMenuWindow.h"

using namespace kpl;

namespace {

KWSEditMenuResources* g_editMenu = nullptr;

constexpr DWORD kMultiLineStyle = WS_VSCROLL | ES_WANTRETURN | ES_AUTOVSCROLL | ES_MULTILINE; // 0x201044
constexpr uint32_t kMenuStyle = 0x10001002;

} // namespace

KWSEditMenuResources* KWSEditMenu() { return g_editMenu; }

void KWSLoadEditMenuResources(KWSWindowFactoryImpl* factory)
{
    if (g_editMenu != nullptr) return;
    static const char16_t* const texts[KWSEditMenuResources::CommandCount] = {
        u"%SELECT_ALL%", u"%CUT%", u"%COPY%", u"%PASTE%", u"%DELETE%", u"%UNDO%", u"%REDO%", u"%FONT%...",
        u"%ALIGN_PARAGRAPH%", u"%ALIGN_LEFT%", u"%ALIGN_CENTER%", u"%ALIGN_RIGHT%"};
    static const char16_t* const images[KWSEditMenuResources::PictureCount] = {
        u"IMAGE_CUT_SMALL", u"IMAGE_COPY_SMALL", u"IMAGE_PASTE_SMALL", u"IMAGE_DELETE_SMALL", u"IMAGE_UNDO_SMALL",
        u"IMAGE_REDO_SMALL", u"IMAGE_ALIGN_PARAGRAPH_LEFT_SMALL", u"IMAGE_ALIGN_PARAGRAPH_CENTER_SMALL",
        u"IMAGE_ALIGN_PARAGRAPH_RIGHT_SMALL", u"IMAGE_FONT_SMALL"};
    auto* set = new KWSEditMenuResources;
    set->factory = factory;
    for (int i = 0; i < KWSEditMenuResources::CommandCount; ++i) {
        set->ids[i] = factory->AllocateCommandID();
        if (KDKObjectFactory.IsValid()) KDKObjectFactory->ExpandString(texts[i], &set->texts[i]);
    }
    if (KGSGraphicsFactory* graphics = KWSGraphicsFactory()) {
        for (int i = 0; i < KWSEditMenuResources::PictureCount; ++i) graphics->GetSharedImage(images[i], &set->images[i]);
    }
    g_editMenu = set;
}

void KWSFreeEditMenuResources()
{
    KWSEditMenuResources* set = std::exchange(g_editMenu, nullptr);
    if (set == nullptr) return;
    for (uint16_t id : set->ids) set->factory->FreeCommandID(id);
    delete set;
}

KWSEditWindowImpl::KWSEditWindowImpl(Kind kind, const char16_t* name, float x, float y, float width, float height,
                                     uint32_t style, uint32_t placement, KWSWindow* parent, const char16_t* text,
                                     char16_t passwordChar)
    : m_multiLine(kind == Kind::MultiLine)
{
    m_controlClass = WC_EDIT;
    Create(this, style, kind == Kind::Password ? KWS_TYPE_PASSWORD_EDIT : KWS_TYPE_EDIT, name, x, y, width, height,
           placement, parent, false, WC_EDIT, m_multiLine ? kMultiLineStyle : ES_AUTOHSCROLL, 0, 0);
    SetWindowText(text);
    Marshal(false, [&] {
        const HWND hwnd = GetWindowHandle();
        SetTimer(hwnd, EDIT_SELECTION_TIMER_ID, 200, nullptr);
        // Characters outside ASCII are shown as they are.
        if (kind == Kind::Password) SendMessage(hwnd, EM_SETPASSWORDCHAR, passwordChar, 0);
        return true;
    });
}

bool KWSEditWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSEditWindow || *id == IID_KWSTextWindow) {
        AddRef();
        *out = static_cast<KWSEditWindow*>(this);
        return true;
    }
    return KWSWindowBase::QueryInterface(id, out);
}

void KWSEditWindowImpl::ReadSelection(int32_t* start, int32_t* end)
{
    DWORD from = 0, to = 0;
    const LRESULT packed =
        SendMessage(GetWindowHandle(), EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    const auto a = static_cast<int32_t>(from), b = static_cast<int32_t>(to);
    if (packed == -1 || a == -1 || b == -1 || !IsWindow(GetWindowHandle())) {
        *start = *end = -1;
        return;
    }
    *start = a;
    *end = b;
}

void KWSEditWindowImpl::SetReadOnly(bool readOnly)
{
    Marshal(false, [&] {
        SendMessage(GetWindowHandle(), EM_SETREADONLY, readOnly ? TRUE : FALSE, 0);
        return true;
    });
}

bool KWSEditWindowImpl::SetTextLook(const char16_t* face, float points, bool centred)
{
    return Marshal(false, [&] {
        const HWND hwnd = GetWindowHandle();
        if (hwnd == nullptr) return false;
        if (points > 0) {
            const bool installed = face != nullptr && *face != 0 && gdiplus::IsFontFamilyInstalled(face);
            const gdiplus::Font font{installed ? std::u16string(face) : gdiplus::GenericSansSerifFamily(), points,
                                     gdiplus::FontStyleRegular};
            SendMessage(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(&font), TRUE);
        } else {
            SendMessage(hwnd, WM_SETFONT, 0, TRUE);
        }
        const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
        const DWORD wanted = centred ? (style | ES_CENTER) : (style & ~ES_CENTER);
        if (wanted != style) SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(wanted));
        return true;
    });
}

bool KWSEditWindowImpl::IsReadOnly()
{
    return Marshal(false, [&] { return (GetWindowLongPtr(GetWindowHandle(), GWL_STYLE) & ES_READONLY) != 0; });
}

bool KWSEditWindowImpl::SetTextLimit(int32_t characters)
{
    Marshal(false, [&] {
        SendMessage(GetWindowHandle(), EM_LIMITTEXT, static_cast<WPARAM>(static_cast<uint32_t>(characters)), 0);
        return true;
    });
    return true;
}

int32_t KWSEditWindowImpl::GetTextLimit()
{
    return Marshal(int32_t{0}, [&] { return static_cast<int32_t>(SendMessage(GetWindowHandle(), EM_GETLIMITTEXT, 0, 0)); });
}

void KWSEditWindowImpl::GetSelection(int32_t* start, int32_t* end)
{
    *start = *end = -1;
    Marshal(false, [&] {
        ReadSelection(start, end);
        return true;
    });
}

bool KWSEditWindowImpl::SetSelection(int32_t start, int32_t end)
{
    Marshal(false, [&] {
        SendMessage(GetWindowHandle(), EM_SETSEL, static_cast<WPARAM>(static_cast<intptr_t>(start)),
                    static_cast<LPARAM>(end));
        return true;
    });
    return true;
}

KOSString* KWSEditWindowImpl::GetTextRange(int32_t start, int32_t end)
{
    return KWSShownTextRange(this, start, end);
}

bool KWSEditWindowImpl::ReplaceSelection(const char16_t* text)
{
    Marshal(false, [&] {
        SendMessage(GetWindowHandle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text != nullptr ? text : u""));
        return true;
    });
    return true;
}

void KWSEditWindowImpl::RunMenuCommand(uint16_t id)
{
    const KWSEditMenuResources* set = KWSEditMenu();
    if (set == nullptr) return;
    const HWND hwnd = GetWindowHandle();
    if (id == set->ids[KWSEditMenuResources::SelectAll]) SendMessage(hwnd, EM_SETSEL, 0, -1);
    else if (id == set->ids[KWSEditMenuResources::Cut]) SendMessage(hwnd, WM_CUT, 0, 0);
    else if (id == set->ids[KWSEditMenuResources::Copy]) SendMessage(hwnd, WM_COPY, 0, 0);
    else if (id == set->ids[KWSEditMenuResources::Paste]) SendMessage(hwnd, WM_PASTE, 0, 0);
    else if (id == set->ids[KWSEditMenuResources::Delete]) SendMessage(hwnd, WM_CLEAR, 0, 0);
    else if (id == set->ids[KWSEditMenuResources::Undo]) SendMessage(hwnd, WM_UNDO, 0, 0);
}

void KWSEditWindowImpl::ShowContextMenu(float x, float y)
{
    KWSEditMenuResources* set = KWSEditMenu();
    if (set == nullptr) return;
    KWSWindowFactoryImpl* factory = set->factory;
    KDKPtr<KWSMenuWindow> menu;
    if (!factory->CreateMenuWindow(u"DEFAULT_MENU", kMenuStyle, this, &menu) || !menu.IsValid()) return;
    const HWND hwnd = GetWindowHandle();
    const bool canUndo = SendMessage(hwnd, EM_CANUNDO, 0, 0) != 0;
    int32_t start = -1, end = -1;
    ReadSelection(&start, &end);
    const bool hasSelection = start != end;
    bool canPaste = false;
    KDKPtr<KWSClipboard> clipboard;
    if (factory->GetClipboard(&clipboard) && clipboard.IsValid()) canPaste = clipboard->IsFormatAvailable(0);
    const uint16_t separators[2] = {factory->AllocateCommandID(), factory->AllocateCommandID()};

    using R = KWSEditMenuResources;
    auto text = [&](int command) { return set->texts[command].IsValid() ? set->texts[command]->GetBuffer() : u""; };
    struct Entry {
        uint16_t id;
        const char16_t* text;
        KGSImage* image;
        bool enabled;
    };
    const Entry entries[] = {
        {set->ids[R::Undo], text(R::Undo), set->images[R::UndoImage].Get(), canUndo},
        {separators[0], nullptr, nullptr, true},
        {set->ids[R::Cut], text(R::Cut), set->images[R::CutImage].Get(), hasSelection},
        {set->ids[R::Copy], text(R::Copy), set->images[R::CopyImage].Get(), hasSelection},
        {set->ids[R::Paste], text(R::Paste), set->images[R::PasteImage].Get(), canPaste},
        {set->ids[R::Delete], text(R::Delete), set->images[R::DeleteImage].Get(), hasSelection},
        {separators[1], nullptr, nullptr, true},
        {set->ids[R::SelectAll], text(R::SelectAll), nullptr, true},
    };
    for (const Entry& e : entries) {
        menu->AddItem(e.id, e.text, e.image);
        menu->SetItemEnabled(e.id, e.enabled);
    }
    ShowPopupMenu(menu.Get(), x, y);
    menu.Release();
    factory->FreeCommandID(separators[0]);
    factory->FreeCommandID(separators[1]);
}

uint32_t KWSEditWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    SeeMessage(hwnd, message);
    switch (message) {
    case WM_DESTROY:
        KillTimer(hwnd, EDIT_SELECTION_TIMER_ID);
        return KWS_PRE_CONTINUE;
    case WM_MOUSEMOVE:
        TrackLeave(hwnd);
        return KWS_PRE_CONTINUE;
    case WM_CONTEXTMENU: {
        POINT point{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                    static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)))};
        if (point.x == -1 && point.y == -1) {
            // The menu key: under the character before the selection's end.
            int32_t start = -1, end = -1;
            ReadSelection(&start, &end);
            const auto at = static_cast<uintptr_t>(
                SendMessage(hwnd, EM_POSFROMCHAR, static_cast<WPARAM>(static_cast<intptr_t>(end - 1)), 0));
            point = POINT{static_cast<int16_t>(LOWORD(at)), static_cast<int16_t>(HIWORD(at))};
        } else {
            ScreenToClient(hwnd, &point);
        }
        ShowContextMenu(static_cast<float>(point.x), static_cast<float>(point.y));
        *result = 0;
        return KWS_PRE_HANDLED;
    }
    case WM_COMMAND:
    case WM_STYLECHANGED: {
        const WORD code = HIWORD(static_cast<uintptr_t>(wParam));
        if (message == WM_COMMAND && code == EN_CHANGE) {
            KWSRaiseControlEvent(KWS_FAMILY_TEXT, 0, this, GetCaster());
        } else if (message == WM_COMMAND && code == 0) {
            RunMenuCommand(LOWORD(static_cast<uintptr_t>(wParam)));
        }
        return KWS_PRE_DEFAULT;
    }
    // WM_SETTEXT of a multi-line control (which announces no change of its own) casts its text
    // event in the window core.
    case WM_TIMER: {
        int32_t start = -1, end = -1;
        ReadSelection(&start, &end);
        if (start != m_lastStart || end != m_lastEnd) {
            m_lastStart = start;
            m_lastEnd = end;
            KWSRaiseControlEvent(KWS_FAMILY_TEXT, 1, this, GetCaster());
        }
        return KWS_PRE_CONTINUE;
    }
    default:
        return KWS_PRE_CONTINUE;
    }
}
