#include "KWSControlHelpers.h"

#include <algorithm>

#include "KWSWindowEventRaise.h"
#include "KWSWindowUtils.h"
#include "KWSModuleState.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/gdi.h"
#include "kws/KWSTextWindow.h"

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

KOSString* KWSShownTextRange(KWSTextWindow* window, int32_t start, int32_t end)
{
    KDKPtr<KOSString> text;
    if (!window->GetWindowText(&text) || !text.IsValid()) return nullptr;
    const auto length = static_cast<int32_t>(text->GetLength());
    const int32_t from = start == -1 ? 0 : start;
    const int32_t to = end == -1 ? length : end;
    const int32_t first = std::clamp(from, 0, length);
    const int32_t last = std::clamp(to, first, length);
    KOSString* out = nullptr;
    if (!text->SubString(static_cast<uint32_t>(first), static_cast<uint32_t>(last - first), &out)) return nullptr;
    return out;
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

std::vector<uint32_t> KWSImagePixels(KGSImage* image)
{
    std::vector<uint32_t> pixels;
    if (image == nullptr) return pixels;
    const uint32_t width = image->GetWidth(), height = image->GetHeight();
    if (width == 0 || height == 0) return pixels;
    pixels.resize(static_cast<size_t>(width) * height);
    void* face = nullptr;
    if (image->QueryInterface(&IID_KGSBitmapImage, &face)) {
        auto* bitmap = static_cast<KGSBitmapImage*>(face);
        const bool read = bitmap->GetPixels(pixels.data());
        bitmap->Release();
        if (!read) pixels.clear();
        return pixels;
    }
    // Any other kind of image is drawn onto transparent pixels first.
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    KDKPtr<KGSBitmapImage> canvas;
    if (factory == nullptr || !factory->CreateBitmapImage(width, height, nullptr, &canvas)) return {};
    {
        KDKPtr<KGSGraphics> g;
        if (!factory->CreateImageGraphics(canvas.Get(), &g)) return {};
        g->DrawImageAt(image, 0, 0);
    }
    if (!canvas->GetPixels(pixels.data())) pixels.clear();
    return pixels;
}

KDKPtr<KGSImage> KWSCreateGreyImage(KGSImage* image)
{
    KDKPtr<KGSImage> grey;
    std::vector<uint32_t> pixels = KWSImagePixels(image);
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    if (pixels.empty() || factory == nullptr) return grey;
    for (uint32_t& p : pixels) {
        if ((p >> 24) == 0) continue;
        const uint32_t luminance = (((p >> 16) & 0xFF) * 30 + ((p >> 8) & 0xFF) * 59 + (p & 0xFF) * 11) / 100;
        const uint32_t light = 128 + luminance / 2; // half way to white
        p = (p & 0xFF000000u) | light << 16 | light << 8 | light;
    }
    KDKPtr<KGSBitmapImage> made;
    if (factory->CreateBitmapImage(image->GetWidth(), image->GetHeight(), pixels.data(), &made)) grey = made.Get();
    return grey;
}

HICON KWSCreateIconFromImage(KGSImage* image)
{
    const std::vector<uint32_t> pixels = KWSImagePixels(image);
    if (pixels.empty()) return nullptr;
    const auto width = static_cast<LONG>(image->GetWidth()), height = static_cast<LONG>(image->GetHeight());
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* colourBits = nullptr;
    void* maskBits = nullptr;
    HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &colourBits, nullptr, 0);
    HBITMAP mask = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &maskBits, nullptr, 0);
    HICON icon = nullptr;
    if (colour != nullptr && mask != nullptr && colourBits != nullptr && maskBits != nullptr) {
        // Straight alpha, one 32-bit value a pixel; the all-black mask only matters without alpha.
        std::copy(pixels.begin(), pixels.end(), static_cast<uint32_t*>(colourBits));
        std::fill_n(static_cast<uint32_t*>(maskBits), pixels.size(), 0u);
        ICONINFO iconInfo{TRUE, 0, 0, mask, colour};
        icon = CreateIconIndirect(&iconInfo);
    }
    if (colour != nullptr) DeleteObject(colour);
    if (mask != nullptr) DeleteObject(mask);
    return icon;
}

void KWSNativeProcedure::Remember(HWND hwnd, const char16_t* className, const char16_t* controlClass)
{
    if (hwnd == nullptr || className == nullptr || std::u16string_view(className) != controlClass) return;
    m_hwnd = hwnd;
    m_procedure = GetWindowLongPtr(hwnd, GWLP_WNDPROC);
}

void KWSNativeProcedure::Restore()
{
    if (m_hwnd != nullptr && m_procedure != 0 && IsWindow(m_hwnd)) SetWindowLongPtr(m_hwnd, GWLP_WNDPROC, m_procedure);
    m_procedure = 0;
}
