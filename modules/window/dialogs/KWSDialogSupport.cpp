#include "KWSDialogSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "KWSLayoutCoreImpl.h"
#include "KWSWindowCoreImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kpl/controls.h"

using namespace kpl;

KWSDialogTemplate KWSBuildDialogTemplate(DWORD style, DWORD exStyle, int16_t x, int16_t y, int16_t cx, int16_t cy,
                                         std::u16string_view title)
{
    KWSDialogTemplate made;
    const size_t bytes = KWSDialogTemplate::SizeFor(title.size());
    made.storage.assign((bytes + 3) / 4, 0);
    auto* base = reinterpret_cast<unsigned char*>(made.storage.data());
    DLGTEMPLATE header{style, exStyle, 0, x, y, cx, cy};
    static_assert(sizeof(DLGTEMPLATE) == 18);
    std::memcpy(base, &header, sizeof(header));
    // Menu (18) and class (20) stay 0: none, and the system dialog class; the title follows at
    // 22 with its terminator, which the zeroed storage already holds.
    if (!title.empty()) std::memcpy(base + 22, title.data(), title.size() * sizeof(char16_t));
    return made;
}

int16_t KWSDialogUnitField(float value)
{
    if (std::isnan(value)) return 0;
    const double clamped = std::clamp(static_cast<double>(value), static_cast<double>(std::numeric_limits<int32_t>::min()),
                                      static_cast<double>(std::numeric_limits<int32_t>::max()));
    return static_cast<int16_t>(static_cast<int32_t>(clamped)); // the low 16 bits
}

bool KWSIsTabStopKind(uint32_t type)
{
    switch (type) {
    case KWS_TYPE_DIALOG:
    case KWS_TYPE_EDIT:
    case KWS_TYPE_PASSWORD_EDIT:
    case KWS_TYPE_PUSH_BUTTON:
    case KWS_TYPE_CHECK_BOX:
    case KWS_TYPE_RADIO_BUTTON:
    case KWS_TYPE_TOGGLE_BUTTON:
    case KWS_TYPE_SLIDER:
    case KWS_TYPE_SCROLL_BAR:
    case 0x50003: // attached scroll bar
    case KWS_TYPE_LIST:
    case KWS_TYPE_DROP_DOWN:
    case KWS_TYPE_COMBO_BOX:
    case KWS_TYPE_GRID:
    case KWS_TYPE_TREE:
    case KWS_TYPE_TAB:
        return true;
    default:
        return false;
    }
}

void KWSApplyTabStop(KWSWindow* child, KWSTabOrder change)
{
    if (child == nullptr) return;
    const uint32_t type = child->GetType();
    KWSWindowCoreImpl* core = KWSWindowCoreImpl::FromWindow(child);
    if (!KWSIsTabStopKind(type) || core == nullptr || core->GetHandle() == nullptr) return;
    const HWND outer = core->GetHandle();
    const bool enter = change == KWSTabOrder::Enter;
    const auto style = static_cast<DWORD>(GetWindowLong(outer, GWL_STYLE));
    SetWindowLong(outer, GWL_STYLE, static_cast<LONG>(enter ? style | WS_TABSTOP : style & ~WS_TABSTOP));
    if (type == KWS_TYPE_DIALOG || type == KWS_TYPE_TAB) {
        const auto ex = static_cast<DWORD>(GetWindowLong(outer, GWL_EXSTYLE));
        SetWindowLong(outer, GWL_EXSTYLE,
                      static_cast<LONG>(enter ? ex | WS_EX_CONTROLPARENT : ex & ~WS_EX_CONTROLPARENT));
    }
}

namespace {

bool IsDefaultButtonKind(uint32_t type) { return type == KWS_TYPE_PUSH_BUTTON || type == KWS_TYPE_TOGGLE_BUTTON; }

} // namespace

KDKPtr<KWSWindow> KWSFindDefaultButton(KWSWindow* dialog, uint16_t command)
{
    const uint32_t count = dialog->GetElementCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KWSWindow> element;
        if (!dialog->GetElementAt(i, &element) || !element.IsValid() || !IsDefaultButtonKind(element->GetType()))
            continue;
        KWSWindowCoreImpl* core = KWSWindowCoreImpl::FromWindow(element.Get());
        if (core == nullptr || core->GetWindowHandle() == nullptr) continue;
        if (static_cast<uint16_t>(GetDlgCtrlID(core->GetWindowHandle()) & 0xFFFF) == command) return element;
    }
    return {};
}

bool KWSMakeDefaultButton(KWSWindow* button)
{
    if (button == nullptr || !IsDefaultButtonKind(button->GetType())) return false;
    KWSWindowCoreImpl* core = KWSWindowCoreImpl::FromWindow(button);
    if (core == nullptr || core->GetWindowHandle() == nullptr) return false;
    const HWND hwnd = core->GetWindowHandle();
    const auto style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    SendMessage(hwnd, BM_SETSTYLE, style | BS_DEFPUSHBUTTON, TRUE);
    button->SetFocus();
    return true;
}

bool KWSBeginDialogActivity() { return !KDKSystem.IsValid() || KDKSystem->BeginActivity(); }

void KWSEndDialogActivity()
{
    if (KDKSystem.IsValid()) KDKSystem->EndActivity();
}

kpl::HWND KWSDialogOwnerHandle(KWSWindow* owner)
{
    KWSWindowCoreImpl* core = owner != nullptr ? KWSWindowCoreImpl::FromWindow(owner) : nullptr;
    return core != nullptr ? core->GetHandle() : nullptr;
}

void KWSRedrawOwnerNow(kpl::HWND owner)
{
    if (owner == nullptr || !kpl::IsWindow(owner)) return;
    kpl::RedrawWindow(KWSTopVisibleAncestor(owner), nullptr, nullptr,
                      kpl::RDW_UPDATENOW | kpl::RDW_ALLCHILDREN | kpl::RDW_INTERNALPAINT);
}

HWND KWSCreateDialogBox(DWORD exStyle, const char16_t* title, DWORD style, int x, int y, int width, int height,
                        HWND parent, KWSLayoutCoreImpl* creator)
{
    // The template holds at most 1023 characters of the title. Its position and size fields take
    // the low 16 bits of the pixel values, which the dialog box reads as dialog units.
    std::u16string_view text = title != nullptr ? std::u16string_view(title) : std::u16string_view();
    text = text.substr(0, 1023);
    const KWSDialogTemplate dialogTemplate =
        KWSBuildDialogTemplate(style, exStyle, static_cast<int16_t>(x), static_cast<int16_t>(y),
                               static_cast<int16_t>(width), static_cast<int16_t>(height), text);
    return CreateDialogIndirectParam(nullptr, dialogTemplate.Get(), parent, &KWSLayoutCoreImpl::DialogProc,
                                     reinterpret_cast<LPARAM>(creator));
}
