#include "KWSDialogWindowImpl.h"

#include <string_view>

#include "KWSDialogSupport.h"

using namespace kpl;

KWSDialogWindowImpl::KWSDialogWindowImpl(const char16_t* text, float x, float y, float width, float height,
                                         uint32_t style, uint32_t placement, KWSWindow* parent)
{
    InitLayout(placement);
    if (Create(this, style, KWS_TYPE_DIALOG, text, x, y, width, height, placement, parent, false, kDialogClass, 0,
               WS_EX_CONTROLPARENT, 0))
        AttachRoot(this);
}

bool KWSDialogWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSDialogWindow) {
        AddRef();
        *out = static_cast<KWSDialogWindow*>(this);
        return true;
    }
    return KWSLayoutWindowBase::QueryInterface(id, out);
}

bool KWSDialogWindowImpl::AddWindow(KWSWindow* window, KWSWindow* positionWindow, uint32_t position,
                                    const KWS_LAYOUT_PROPERTIES* properties)
{
    return Marshal(false, [&] {
        KWSApplyTabStop(window, KWSTabOrder::Enter);
        return _AddWindow(window, positionWindow, position, properties);
    });
}

bool KWSDialogWindowImpl::RemoveWindow(KWSWindow* window)
{
    return Marshal(false, [&] {
        KWSApplyTabStop(window, KWSTabOrder::Leave);
        return KWSLayoutCoreImpl::RemoveWindow(window);
    });
}

bool KWSDialogWindowImpl::SetDefaultButton(uint16_t command)
{
    return Marshal(false, [&] { return KWSMakeDefaultButton(KWSFindDefaultButton(this, command).Get()); });
}

bool KWSDialogWindowImpl::SetDefaultButtonByName(const char16_t* name)
{
    return Marshal(false, [&] {
        KDKPtr<KWSWindow> button;
        return name != nullptr && GetElement(name, true, &button) && KWSMakeDefaultButton(button.Get());
    });
}

uint32_t KWSDialogWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_DESTROY && hwnd == GetHandle()) KWSLayoutCoreImpl::RemoveAllWindows();
    return KWSLayoutCoreImpl::PreTranslate(hwnd, message, wParam, lParam, result);
}

HWND KWSDialogWindowImpl::CreateWindowEx(DWORD exStyle, const char16_t* className, const char16_t* title, DWORD style,
                                         int x, int y, int width, int height, HWND parent)
{
    if (className == nullptr || std::u16string_view(className) != kDialogClass)
        return KWSLayoutCoreImpl::CreateWindowEx(exStyle, className, title, style, x, y, width, height, parent);
    return KWSCreateDialogBox(exStyle, title, style, x, y, width, height, parent, this);
}

bool KWSCreateDialogWindow(const char16_t* text, float x, float y, float width, float height, uint32_t style,
                           uint32_t placement, KWSWindow* parent, KWSDialogWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread([&] { *out = new KWSDialogWindowImpl(text, x, y, width, height, style, placement, parent); });
    return *out != nullptr;
}
