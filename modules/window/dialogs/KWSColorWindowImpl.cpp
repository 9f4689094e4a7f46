#include "KWSColorWindowImpl.h"

#include <cstring>

#include "KWSDialogSupport.h"
#include "KWSModuleValues.h"
#include "KWSWindowEventRaise.h"
#include "kdk/KDKCore.h"
#include "kos/KOSRegistry.h"
#include "kpl/commdlg.h"

using namespace kpl;

namespace {

constexpr const char16_t* kPaletteKey = u"Color Palette";
constexpr COLORREF kWhite = 0x00FFFFFF;

} // namespace

KDKPtr<KOSRegistry> KWSOpenWindowSettings()
{
    KDKPtr<KOSRegistry> registry;
    if (!KDKSystem.IsValid() || !KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_USER, &registry) || !registry.IsValid())
        return {};
    if (!registry->Open(KOS_REGISTRY_SECTION_SYSTEM, u"KWS") && !registry->Create(KOS_REGISTRY_SECTION_SYSTEM, u"KWS"))
        return {};
    return registry;
}

std::u16string KWSCustomColorName(int index)
{
    std::u16string name = u"Custom Color ";
    name += index < 10 ? u' ' : static_cast<char16_t>(u'0' + index / 10 % 10);
    name += static_cast<char16_t>(u'0' + index % 10);
    return name;
}

std::array<COLORREF, 16>& KWSColorWindowImpl::CustomColors()
{
    static std::array<COLORREF, 16> colours = [] {
        std::array<COLORREF, 16> white;
        white.fill(kWhite);
        return white;
    }();
    return colours;
}

bool& KWSColorWindowImpl::CustomColorsLoaded()
{
    static bool loaded = false;
    return loaded;
}

KWSColorWindowImpl::KWSColorWindowImpl(uint32_t colour) : KWSWindowBase(KWS_CORE_NATIVE_TEXT), m_colour(colour)
{
    if (!CustomColorsLoaded()) LoadCustomColors();
    Register(KWS_TYPE_COLOR_DIALOG, static_cast<KWSWindow*>(this));
}

// A value shorter than four bytes leaves its entry white rather than reading past its end.
void KWSColorWindowImpl::LoadCustomColors()
{
    for (int i = 0; i < 16; ++i) {
        COLORREF& entry = CustomColors()[static_cast<size_t>(i)];
        entry = kWhite;
        KDKPtr<KOSRegistry> settings = KWSOpenWindowSettings();
        if (!settings.IsValid() || !settings->OpenChild(kPaletteKey)) continue;
        KDKPtr<KOSObject> value;
        KDKPtr<KOSData> data;
        if (!settings->GetValue(KWSCustomColorName(i).c_str(), &value) || !value.IsValid() ||
            !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || !data.IsValid())
            continue;
        if (data->GetSize() >= sizeof(COLORREF) && data->GetBuffer() != nullptr)
            std::memcpy(&entry, data->GetBuffer(), sizeof(COLORREF));
    }
    CustomColorsLoaded() = true;
}

void KWSColorWindowImpl::SaveCustomColors()
{
    KDKPtr<KOSRegistry> settings = KWSOpenWindowSettings();
    if (!settings.IsValid() || !KDKObjectFactory.IsValid()) return;
    if (!settings->OpenChild(kPaletteKey) && !settings->CreateChild(kPaletteKey)) return;
    for (int i = 0; i < 16; ++i) {
        const COLORREF entry = CustomColors()[static_cast<size_t>(i)];
        KDKPtr<KOSData> data;
        if (KDKObjectFactory->CreateData(&entry, sizeof(entry), true, &data) && data.IsValid())
            settings->SetValue(KWSCustomColorName(i).c_str(), data.Get());
    }
}

bool KWSColorWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSColorWindow || *id == IID_KWSModalWindow || *id == IID_KWSWindow || *id == IID_KOSEventCaster ||
        *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KWSColorWindow*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

uint32_t KWSColorWindowImpl::DoModal(KWSWindow* owner)
{
    return KWSDoModalOnGuiThread<KWSColorWindow>(this, owner);
}

void KWSColorWindowImpl::SetColor(uint32_t colour)
{
    std::lock_guard lock(m_lock);
    m_colour = colour;
}

uint32_t KWSColorWindowImpl::GetColor()
{
    std::lock_guard lock(m_lock);
    return m_colour;
}

uint32_t KWSColorWindowImpl::RunModal(KWSWindow* owner)
{
    if (!KWSBeginDialogActivity()) return 0;
    const HWND ownerHandle = KWSDialogOwnerHandle(owner);
    const uint32_t start = GetColor();
    CHOOSECOLORW choose{};
    choose.lStructSize = sizeof(choose);
    choose.hwndOwner = ownerHandle;
    choose.rgbResult = RGB(static_cast<BYTE>(start >> 16), static_cast<BYTE>(start >> 8), static_cast<BYTE>(start));
    choose.lpCustColors = CustomColors().data();
    choose.Flags = CC_RGBINIT | CC_ENABLEHOOK | CC_ANYCOLOR;
    choose.lCustData = reinterpret_cast<LPARAM>(this);
    choose.lpfnHook = &KWSColorWindowImpl::HookProc;
    uint32_t result = 0;
    if (ChooseColorW(&choose)) {
        SetColor(0xFF000000u | (static_cast<uint32_t>(GetRValue(choose.rgbResult)) << 16) |
                 (static_cast<uint32_t>(GetGValue(choose.rgbResult)) << 8) | GetBValue(choose.rgbResult));
        result = 1;
    }
    SaveCustomColors(); // also after a cancel: the user may have changed custom colours
    KWSEndDialogActivity();
    KWSRedrawOwnerNow(ownerHandle);
    return result;
}

UINT_PTR KWSColorWindowImpl::HookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<KWSColorWindowImpl*>(reinterpret_cast<const CHOOSECOLORW*>(lParam)->lCustData);
        if (self != nullptr && self->Subclass(dialog)) {
            self->PlaceWindow(0x22);
            KWSRaiseWindowEvent(KWS_STATE_DIALOG_INITIALISED, static_cast<KWSWindow*>(self), self->GetCaster());
        }
    }
    return 0;
}

uint32_t KWSColorWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_CLOSE || message == WM_COMMAND) return KWS_PRE_DEFAULT;
    return KWSWindowCoreImpl::PreTranslate(hwnd, message, wParam, lParam, result);
}

bool KWSCreateColorWindow(uint32_t colour, KWSColorWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread([&] { *out = new KWSColorWindowImpl(colour); });
    return *out != nullptr;
}
