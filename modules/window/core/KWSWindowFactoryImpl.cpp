#include "KWSWindowFactoryImpl.h"

#include "KWSButtonWindowImpl.h"
#include "KWSComboBoxWindowImpl.h"
#include "KWSGridWindowImpl.h"
#include "KWSEditWindowImpl.h"
#include "KWSImageWindowImpl.h"
#include "KWSProgressWindowImpl.h"
#include "KWSScrollBarWindowImpl.h"
#include "KWSScrollWindowImpl.h"
#include "KWSSliderWindowImpl.h"
#include "KWSTabWindowImpl.h"
#include "KWSTreeWindowImpl.h"
#include "KWSLayoutWindowImpl.h"
#include "KWSListWindowImpl.h"
#include "KWSMenuWindowImpl.h"
#include "KWSModuleState.h"
#include "KWSTextWindowImpl.h"
#include "KWSToolBarWindowImpl.h"
#include "KWSWindowCoreImpl.h"
#include "KWSWindowImpl.h"

KWSWindowFactoryImpl::KWSWindowFactoryImpl()
{
    m_started = KWSWindowCoreImpl::InitWindowSystem();
    KWSLoadEditMenuResources(this);
}

KWSWindowFactoryImpl::~KWSWindowFactoryImpl()
{
    KWSFreeEditMenuResources();
    if (m_started) KWSWindowCoreImpl::ExitWindowSystem();
}

uint32_t KWSWindowFactoryImpl::AddRef() { return ++m_refCount; }

uint32_t KWSWindowFactoryImpl::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KWSWindowFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KOSInterface || *id == IID_KWSWindowFactory) {
        *out = static_cast<KWSWindowFactory*>(this);
    } else if (*id == IID_KWSWindowSystem) {
        *out = static_cast<KWSWindowSystem*>(this);
    } else {
        *out = nullptr;
        return false;
    }
    AddRef();
    return true;
}

bool KWSWindowFactoryImpl::CreateWindow(const char16_t* name, float x, float y, float width, float height,
                                        uint32_t style, uint32_t placement, KWSWindow* parent, KWSWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread([&] { *out = new KWSWindowImpl(name, x, y, width, height, style, placement, parent); });
    return *out != nullptr;
}

bool KWSWindowFactoryImpl::CreateLayoutWindow(const char16_t* name, float x, float y, float width, float height,
                                              uint32_t style, uint32_t placement, KWSWindow* parent,
                                              KWSLayoutWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread(
        [&] { *out = new KWSLayoutWindowImpl(name, x, y, width, height, style, placement, parent); });
    return *out != nullptr;
}

// ---- Controls ----------------------------------------------------------------------------------

bool KWSWindowFactoryImpl::CreateTextWindow(const char16_t* name, float x, float y, float width, float height,
                                            uint32_t style, uint32_t placement, KWSWindow* parent,
                                            const char16_t* text, KWSWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread(
        [&] { *out = new KWSTextWindowImpl(name, x, y, width, height, style, placement, parent, text); });
    return *out != nullptr;
}

namespace {

KWSWindow* MakeEdit(KWSEditWindowImpl::Kind kind, const char16_t* name, float x, float y, float width, float height,
                    uint32_t style, uint32_t placement, KWSWindow* parent, const char16_t* text, char16_t passwordChar)
{
    KWSWindow* made = nullptr;
    KWSRunOnGuiThread([&] {
        made = new KWSEditWindowImpl(kind, name, x, y, width, height, style, placement, parent, text, passwordChar);
    });
    return made;
}

} // namespace

bool KWSWindowFactoryImpl::CreateEditWindow(const char16_t* name, float x, float y, float width, float height,
                                            uint32_t style, uint32_t placement, KWSWindow* parent,
                                            const char16_t* text, KWSWindow** out)
{
    *out = MakeEdit(KWSEditWindowImpl::Kind::SingleLine, name, x, y, width, height, style, placement, parent, text, 0);
    return *out != nullptr;
}

bool KWSWindowFactoryImpl::CreateMultiLineEditWindow(const char16_t* name, float x, float y, float width,
                                                     float height, uint32_t style, uint32_t placement,
                                                     KWSWindow* parent, const char16_t* text, KWSWindow** out)
{
    *out = MakeEdit(KWSEditWindowImpl::Kind::MultiLine, name, x, y, width, height, style, placement, parent, text, 0);
    return *out != nullptr;
}

bool KWSWindowFactoryImpl::CreatePasswordEditWindow(const char16_t* name, float x, float y, float width,
                                                    float height, uint32_t style, uint32_t placement,
                                                    KWSWindow* parent, const char16_t* text, uint16_t passwordChar,
                                                    KWSWindow** out)
{
    *out = MakeEdit(KWSEditWindowImpl::Kind::Password, name, x, y, width, height, style, placement, parent, text,
                    static_cast<char16_t>(passwordChar));
    return *out != nullptr;
}

namespace {

template <class Range>
bool MakeRange(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement,
               KWSWindow* parent, int32_t minimum, int32_t maximum, int32_t position, KWSRangeWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread(
        [&] { *out = new Range(name, x, y, width, height, style, placement, parent, minimum, maximum, position); });
    return *out != nullptr;
}

} // namespace

bool KWSWindowFactoryImpl::CreateImageWindow(const char16_t* name, float x, float y, float width, float height,
                                             uint32_t style, uint32_t placement, KWSWindow* parent, KGSImage* image,
                                             KWSWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread(
        [&] { *out = new KWSImageWindowImpl(name, x, y, width, height, style, placement, parent, image); });
    return *out != nullptr;
}

bool KWSWindowFactoryImpl::CreateProgressWindow(const char16_t* name, float x, float y, float width, float height,
                                                uint32_t style, uint32_t placement, KWSWindow* parent,
                                                int32_t minimum, int32_t maximum, int32_t position,
                                                KWSRangeWindow** out)
{
    return MakeRange<KWSProgressWindowImpl>(name, x, y, width, height, style, placement, parent, minimum, maximum,
                                            position, out);
}

bool KWSWindowFactoryImpl::CreateScrollBarWindow(const char16_t* name, float x, float y, float width, float height,
                                                 uint32_t style, uint32_t placement, KWSWindow* parent,
                                                 int32_t minimum, int32_t maximum, int32_t position,
                                                 KWSRangeWindow** out)
{
    return MakeRange<KWSScrollBarWindowImpl>(name, x, y, width, height, style, placement, parent, minimum, maximum,
                                             position, out);
}

bool KWSWindowFactoryImpl::CreateSliderWindow(const char16_t* name, float x, float y, float width, float height,
                                              uint32_t style, uint32_t placement, KWSWindow* parent,
                                              int32_t minimum, int32_t maximum, int32_t position,
                                              KWSRangeWindow** out)
{
    return MakeRange<KWSSliderWindowImpl>(name, x, y, width, height, style, placement, parent, minimum, maximum,
                                          position, out);
}

namespace {

KWSWindow* MakeButton(uint32_t kind, const char16_t* name, float x, float y, float width, float height,
                      uint32_t style, uint32_t placement, KWSWindow* parent, uint16_t command, const char16_t* text,
                      KGSImage* normal = nullptr, KGSImage* pressed = nullptr, KGSImage* checked = nullptr,
                      KGSImage* highlighted = nullptr)
{
    KWSWindow* made = nullptr;
    KWSRunOnGuiThread([&] {
        made = new KWSButtonWindowImpl(kind, name, x, y, width, height, style, placement, parent, command, text,
                                       normal, pressed, checked, highlighted);
    });
    return made;
}

} // namespace

bool KWSWindowFactoryImpl::CreateButtonWindow(const char16_t* name, float x, float y, float width, float height,
                                              uint32_t style, uint32_t placement, KWSWindow* parent, uint16_t command,
                                              const char16_t* text, KWSWindow** out)
{
    *out = MakeButton(KWS_TYPE_PUSH_BUTTON, name, x, y, width, height, style, placement, parent, command, text);
    return *out != nullptr;
}

bool KWSWindowFactoryImpl::CreateCheckBoxWindow(const char16_t* name, float x, float y, float width, float height,
                                                uint32_t style, uint32_t placement, KWSWindow* parent,
                                                uint16_t command, const char16_t* text, KWSWindow** out)
{
    *out = MakeButton(KWS_TYPE_CHECK_BOX, name, x, y, width, height, style, placement, parent, command, text);
    return *out != nullptr;
}

bool KWSWindowFactoryImpl::CreateRadioButtonWindow(const char16_t* name, float x, float y, float width, float height,
                                                   uint32_t style, uint32_t placement, KWSWindow* parent,
                                                   uint16_t command, const char16_t* text, KWSWindow** out)
{
    *out = MakeButton(KWS_TYPE_RADIO_BUTTON, name, x, y, width, height, style, placement, parent, command, text);
    return *out != nullptr;
}

bool KWSWindowFactoryImpl::CreateToggleButtonWindow(const char16_t* name, float x, float y, float width,
                                                    float height, uint32_t style, uint32_t placement,
                                                    KWSWindow* parent, uint16_t command, const char16_t* text,
                                                    KGSImage* normal, KGSImage* pressed, KGSImage* checked,
                                                    KGSImage* highlighted, KWSWindow** out)
{
    *out = MakeButton(KWS_TYPE_TOGGLE_BUTTON, name, x, y, width, height, style, placement, parent, command, text,
                      normal, pressed, checked, highlighted);
    return *out != nullptr;
}

bool KWSWindowFactoryImpl::CreateGroupBoxWindow(const char16_t* name, float x, float y, float width, float height,
                                                uint32_t style, uint32_t placement, KWSWindow* parent,
                                                const char16_t* text, KWSWindow** out)
{
    *out = MakeButton(KWS_TYPE_GROUP_BOX, name, x, y, width, height, style, placement, parent, 0xFFFF, text);
    return *out != nullptr;
}

bool KWSWindowFactoryImpl::CreateListWindow(const char16_t* name, float x, float y, float width, float height,
                                            uint32_t style, uint32_t placement, KWSWindow* parent,
                                            KWSListWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread([&] { *out = new KWSListWindowImpl(name, x, y, width, height, style, placement, parent); });
    return *out != nullptr;
}

bool KWSWindowFactoryImpl::CreateDropDownWindow(const char16_t* name, float x, float y, float width, float height,
                                                uint32_t style, uint32_t placement, KWSWindow* parent,
                                                KWSListWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread([&] {
        auto* made = new KWSComboBoxWindowImpl(KWS_TYPE_DROP_DOWN, name, x, y, width, height, style, placement, parent,
                                               nullptr);
        *out = made->ListView();
    });
    return *out != nullptr;
}

bool KWSWindowFactoryImpl::CreateComboBoxWindow(const char16_t* name, float x, float y, float width, float height,
                                                uint32_t style, uint32_t placement, KWSWindow* parent,
                                                const char16_t* text, KWSComboBoxWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread([&] {
        *out = new KWSComboBoxWindowImpl(KWS_TYPE_COMBO_BOX, name, x, y, width, height, style, placement, parent, text);
    });
    return *out != nullptr;
}

bool KWSWindowFactoryImpl::CreateGridWindow(const char16_t* name, float x, float y, float width, float height,
                                            uint32_t style, uint32_t placement, KWSWindow* parent,
                                            const char16_t* title, float firstColumnWidth, KWSGridWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread([&] {
        *out = new KWSGridWindowImpl(name, x, y, width, height, style, placement, parent, title, firstColumnWidth);
    });
    return *out != nullptr;
}

bool KWSWindowFactoryImpl::CreateMenuWindow(const char16_t* name, uint32_t style, KWSWindow* owner,
                                            KWSMenuWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread([&] { *out = new KWSMenuWindowImpl(name, style, owner); });
    return *out != nullptr;
}

bool KWSWindowFactoryImpl::CreateToolBarWindow(const char16_t* name, uint32_t style, float x, float y,
                                               uint32_t dockState, KWSWindow* owner, uint32_t allowed,
                                               KWSToolBarWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread(
        [&] { *out = new KWSToolBarWindowImpl(name, style, x, y, dockState, allowed, owner); });
    return *out != nullptr;
}

bool KWSWindowFactoryImpl::CreateTreeWindow(const char16_t* name, float x, float y, float width, float height,
                                            uint32_t style, uint32_t placement, KWSWindow* parent,
                                            KWSTreeWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread([&] { *out = new KWSTreeWindowImpl(name, x, y, width, height, style, placement, parent); });
    return *out != nullptr;
}

bool KWSWindowFactoryImpl::CreateTabWindow(const char16_t* name, float x, float y, float width, float height,
                                           uint32_t style, uint32_t placement, KWSWindow* parent, KWSTabWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread([&] { *out = new KWSTabWindowImpl(name, x, y, width, height, style, placement, parent); });
    return *out != nullptr;
}

// ---- Frames and views --------------------------------------------------------------------------

bool KWSWindowFactoryImpl::CreateScrollWindow(const char16_t* name, float x, float y, float width, float height,
                                              uint32_t style, uint32_t placement, KWSWindow* parent,
                                              KWSScrollWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread(
        [&] { *out = new KWSScrollWindowImpl(false, name, x, y, width, height, style, placement, parent); });
    return *out != nullptr;
}

bool KWSWindowFactoryImpl::CreateVirtualScrollWindow(const char16_t* name, float x, float y, float width,
                                                     float height, uint32_t style, uint32_t placement,
                                                     KWSWindow* parent, float virtualWidth, float virtualHeight,
                                                     KWSVirtualScrollWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread([&] {
        *out = (new KWSScrollWindowImpl(true, name, x, y, width, height, style, placement, parent, virtualWidth,
                                        virtualHeight))
                   ->VirtualFace();
    });
    return *out != nullptr;
}
