#include "KSASinglePageSupport.h"

#include "kdk/KDKModule.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSScrollWindow.h"
#include "kws/KWSWindowFactory.h"

bool KSACreateScrollWindow(const char16_t* layout, uint32_t style, KWSWindow* parent, KWSWindow** out)
{
    *out = nullptr;
    KWSScrollWindow* made = nullptr;
    if (!KDKWindowFactory.IsValid() ||
        !KDKWindowFactory->CreateScrollWindow(layout, 0, 0, 0, 0, style, 0, parent, &made) || made == nullptr)
        return false;
    *out = made; // the scroll window's reference passes to its window face
    return true;
}

void KSASetScrollContent(KWSWindow* scrollWindow, KWSWindow* content)
{
    KDKPtr<KWSScrollWindow> scroll;
    if (scrollWindow != nullptr) scrollWindow->QueryInterface(&IID_KWSScrollWindow, reinterpret_cast<void**>(&scroll));
    if (scroll.IsValid()) scroll->SetContent(content, 0x11);
}

KDKPtr<KWSRangeWindow> KSAScrollBar(KWSWindow* scrollWindow, uint32_t which)
{
    KDKPtr<KWSRangeWindow> bar;
    if (scrollWindow != nullptr) scrollWindow->GetScrollBar(which, &bar);
    return bar;
}

KOS_POINTF KSAScrollBarPositions(KWSWindow* scrollWindow, float missing)
{
    KOS_POINTF out{missing, missing};
    KDKPtr<KWSRangeWindow> h = KSAScrollBar(scrollWindow, KDK_SCROLL_BAR_HORIZONTAL);
    KDKPtr<KWSRangeWindow> v = KSAScrollBar(scrollWindow, KWS_SCROLL_BAR_VERTICAL);
    if (h.IsValid() && h->IsVisible()) out.x = static_cast<float>(h->GetRangePosition());
    if (v.IsValid() && v->IsVisible()) out.y = static_cast<float>(v->GetRangePosition());
    return out;
}

void KSASetScrollBarPositions(KWSWindow* scrollWindow, int32_t x, int32_t y)
{
    KDKPtr<KWSRangeWindow> h = KSAScrollBar(scrollWindow, KDK_SCROLL_BAR_HORIZONTAL);
    KDKPtr<KWSRangeWindow> v = KSAScrollBar(scrollWindow, KWS_SCROLL_BAR_VERTICAL);
    if (h.IsValid() && h->IsVisible()) h->SetRangePosition(x);
    if (v.IsValid() && v->IsVisible()) v->SetRangePosition(y);
}
