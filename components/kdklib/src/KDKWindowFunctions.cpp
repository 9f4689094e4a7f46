#include "kdk/KDKWindowFunctions.h"

#include <cmath>

#include "kdk/KDKModule.h"
#include "kdk/KDKPtr.h"
#include "kws/KWSMessageWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

KWSWindow* KDKGetRootWindow(KWSWindow* window)
{
    if (window == nullptr) return nullptr;
    window->AddRef();
    KWSWindow* parent = nullptr;
    while (window->GetParent(&parent) && parent != nullptr) {
        window->Release();
        window = parent;
        parent = nullptr;
    }
    return window;
}

uint32_t KDKMessageBox(KWSWindow* parent, const char16_t* title, const char16_t* message, uint32_t style)
{
    if (!KDKWindowFactory.IsValid()) return 0;
    KDKPtr<KWSMessageWindow> box;
    if (!KDKWindowFactory->CreateMessageWindow(title, message, style, &box) || !box.IsValid()) return 0;
    return box->DoModal(parent);
}

uint32_t KDKAskYesNo(KWSWindow* parent, const char16_t* caption, const char16_t* text)
{
    return KDKMessageBox(parent, caption, text, KWS_MESSAGE_YES | KWS_MESSAGE_NO);
}

void KDKCenterWindow(KWSWindow* window)
{
    if (window == nullptr || !KDKWindowSystem.IsValid()) return;
    float width = 0, height = 0;
    window->GetSize(&width, &height);
    const KOSRECT area = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_WORK, KWS_MONITOR_DEFAULT);
    window->SetPosition(area.left + std::trunc((area.right - area.left - width) / 2),
                        area.top + std::trunc((area.bottom - area.top - height) / 2));
}

bool KDKCreateSettingsPage(const char16_t* layout, KDKPtr<KWSSystemWindow>& settingsWindow, KWSDialogWindow*& page)
{
    page = nullptr;
    if (!KDKWindowSystem.IsValid() || !KDKWindowSystem->GetSystemWindow(&settingsWindow) || !settingsWindow.IsValid() ||
        !KDKWindowTable.IsValid() ||
        !KDKWindowTable->CreateDialogWindow(layout, 0, 0, 0, 0, 0, 0, settingsWindow.Get(), &page) || page == nullptr) {
        page = nullptr;
        settingsWindow.Release();
        return false;
    }
    return true;
}
