#include "KWSWindowIcons.h"

#include "KWSModuleHelpers.h"
#include "KWSWindowUtils.h"
#include "kgs/KGSImage.h"
#include "kpl/icon.h"
#include "kpl/input.h"

using namespace kpl;

namespace {

// Puts `icon` on the window in the slot `which` and destroys the icon it replaces.
void Replace(HWND hwnd, HICON& slot, WPARAM which, HICON icon)
{
    SendMessage(hwnd, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    if (slot != nullptr) DestroyIcon(slot);
    slot = icon;
}

} // namespace

bool KWSWindowSetIcon(HWND hwnd, KWSWindowImages& images, KGSImage* image)
{
    if (hwnd == nullptr) return false;
    if (image == nullptr) {
        if (images.smallIcon != nullptr) Replace(hwnd, images.smallIcon, ICON_SMALL, nullptr);
        if (images.bigIcon != nullptr) Replace(hwnd, images.bigIcon, ICON_BIG, nullptr);
        return true;
    }
    const uint32_t width = image->GetWidth(), height = image->GetHeight();
    const bool small = width == 16 && height == 16, big = width == 32 && height == 32;
    if (!small && !big) return false;
    HICON icon = KDKCreateIconFromImage(nullptr, image);
    if (icon == nullptr) return false;
    if (small)
        Replace(hwnd, images.smallIcon, ICON_SMALL, icon);
    else
        Replace(hwnd, images.bigIcon, ICON_BIG, icon);
    return true;
}

bool KWSWindowSetCursor(HWND hwnd, KWSWindowImages& images, KGSImage* image, float hotSpotX, float hotSpotY)
{
    if (hwnd == nullptr) return false;
    if (image == nullptr) {
        if (GetFocus() == hwnd) SetCursor(LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW)));
        if (images.cursor != nullptr) DestroyCursor(images.cursor);
        images.cursor = nullptr;
        return true;
    }
    KOS_POINTF hotSpot{hotSpotX, hotSpotY};
    HCURSOR cursor = KDKCreateIconFromImage(&hotSpot, image);
    if (cursor == nullptr) return false;
    HCURSOR old = images.cursor;
    images.cursor = cursor;
    if (KWSIsMouseOver(hwnd)) SetCursor(cursor);
    if (old != nullptr) DestroyCursor(old);
    return true;
}

bool KWSWindowShowCursor(HWND hwnd, const KWSWindowImages& images, LPARAM lParam)
{
    if (images.cursor == nullptr || static_cast<LRESULT>(lParam & 0xFFFF) != HTCLIENT || !KWSIsMouseOver(hwnd))
        return false;
    SetCursor(images.cursor);
    return true;
}

void KWSWindowDropImages(KWSWindowImages& images)
{
    if (images.smallIcon != nullptr) DestroyIcon(images.smallIcon);
    if (images.bigIcon != nullptr) DestroyIcon(images.bigIcon);
    if (images.cursor != nullptr) DestroyCursor(images.cursor);
    images = KWSWindowImages{};
}
