#include "KWSControlHelpers.h"

#include <algorithm>

#include "KWSWindowEventRaise.h"
#include "KWSWindowUtils.h"
#include "kdk/KDKCore.h"

using namespace kpl;

void KWSRaiseControlEvent(uint32_t family, uint8_t code, KWSWindow* window, KOSEventCasterControl* caster)
{
    if (!KDKEventFactory.IsValid() || caster == nullptr) return;
    KWS_WINDOW_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KWSWindowEventCode(family, code);
    record.context = nullptr;
    record.accessor = KOSEventAccessor;
    record.window = window;
    record.windowAccessor = KOSEventAccessor;
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event)) caster->Cast(event.Get());
}

std::u16string KWSReadNativeText(HWND hwnd)
{
    // The length is asked first, so a text of any length is read whole.
    const auto length = static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
    if (length <= 0) return std::u16string();
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    const auto copied = static_cast<int>(
        SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(length) + 1, reinterpret_cast<LPARAM>(text.data())));
    text.resize(static_cast<size_t>(std::clamp(copied, 0, length)));
    return text;
}

bool KWSReadShownText(HWND hwnd, KOSString** out)
{
    if (!KDKObjectFactory.IsValid()) return false;
    const std::u16string text = KWSConvertLineBreaks(KWSReadNativeText(hwnd), false);
    KOSString* made = nullptr;
    if (!KDKObjectFactory->CreateString(text.c_str(), &made) || made == nullptr) return false;
    *out = made;
    return true;
}

void KWSWriteShownText(HWND hwnd, const char16_t* text)
{
    const std::u16string native = KWSConvertLineBreaks(text != nullptr ? text : u"", true);
    SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(native.c_str()));
}

KDKPtr<KGSImage> KWSCopyImage(KGSImage* image)
{
    KDKPtr<KGSImage> copy;
    if (image == nullptr) return copy;
    KOSObject* cloned = nullptr;
    if (!image->Clone(&cloned) || cloned == nullptr) return copy;
    void* face = nullptr;
    if (cloned->QueryInterface(&IID_KGSImage, &face)) copy.Attach(static_cast<KGSImage*>(face));
    cloned->Release();
    return copy;
}

bool KWSHandOutImage(KGSImage* image, KGSImage** out)
{
    KDKPtr<KGSImage> copy = KWSCopyImage(image);
    if (!copy.IsValid()) return false;
    *out = copy.Get();
    (*out)->AddRef(); // the holder gives its own reference back
    return true;
}
