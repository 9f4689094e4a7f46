#include "KVMVoteViewDisplays.h"

#include "KVMVoteViewResultDisplays.h"

#include <new>

#include "KVMVoteViewFunctions.h"
#include "KVMVoteViewModule.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKMediaFunctions.h"
#include "kgs/KGSGraphics.h"
#include "kos/KOSString.h"

namespace {

constexpr uint8_t kKeySpace = 75;
constexpr uint32_t kWhite = 0xFFFFFFFF, kGrey = 0xFF808080;
constexpr uint32_t kStartColour = 0xFF28A03C, kStopColour = 0xFFC82828;
constexpr float kButtonWidth = 360, kButtonHeight = 80;

} // namespace

bool KVMCreateVoteDisplay(const GUID* type, KMSMultimediaPlayer** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (type == nullptr) return false;
    if (*type == KVM_DISPLAY_SELF_PACED) *out = new (std::nothrow) KVMSelfPacedDisplay();
    else if (*type == KVM_DISPLAY_QUESTION_RESULT) *out = new (std::nothrow) KVMQuestionResultDisplay();
    else if (*type == KVM_DISPLAY_SESSION_RESULT) *out = new (std::nothrow) KVMSessionResultDisplay();
    return *out != nullptr;
}

std::u16string KVMChangedProperty(KOSEvent* event)
{
    const uint32_t multimedia = KVMVoteView().multimediaEventType;
    if (event == nullptr || event->GetType() != KOSMakeEventCode(multimedia, 2, 1)) return {};
    const auto* record = static_cast<const KMS_PROPERTY_EVENT_DATA*>(event->GetData());
    if (record == nullptr || record->size < sizeof(KMS_PROPERTY_EVENT_DATA)) return {};
    auto* what = record->whatAccessor != nullptr ? static_cast<KOSString*>(record->whatAccessor(record->what, 1)) : nullptr;
    auto* name = record->nameAccessor != nullptr ? static_cast<KOSString*>(record->nameAccessor(record->name, 1)) : nullptr;
    if (what == nullptr || name == nullptr || std::u16string_view(what->GetBuffer()) != u"KMS_PROPERTY_CHANGED") return {};
    return name->GetBuffer();
}

// ---- The shared player --------------------------------------------------------------------------

KVMVoteDisplay::KVMVoteDisplay(KMS_SIZE natural) : m_size(natural)
{
    if (KDKEventFactory.IsValid()) KDKEventFactory->CreateEventSource(nullptr, nullptr, &m_source);
}

uint32_t KVMVoteDisplay::Release()
{
    const uint32_t n = --m_refCount;
    if (n == 0) delete this;
    return n;
}

bool KVMVoteDisplay::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KMSMultimediaPlayer && *id != IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KMSMultimediaPlayer*>(this);
    return true;
}

bool KVMVoteDisplay::SetSize(KMS_SIZE size)
{
    if (!(size.width >= 0) || !(size.height >= 0)) return false;
    m_size = size;
    return true;
}

bool KVMVoteDisplay::ModifyFlags(uint32_t set, uint32_t clear)
{
    m_flags = (m_flags | set) & ~clear;
    return true;
}

std::u16string KVMVoteDisplay::Property(const char16_t* name) const
{
    const auto found = m_properties.find(name);
    return found != m_properties.end() ? found->second : std::u16string();
}

bool KVMVoteDisplay::SetProperty(const char16_t* name, const char16_t* value)
{
    if (name == nullptr) return false;
    m_properties[name] = value != nullptr ? value : u"";
    return true;
}

bool KVMVoteDisplay::GetProperty(const char16_t* name, KOSString** value)
{
    if (value == nullptr) return false;
    *value = nullptr;
    if (name == nullptr || !KDKObjectFactory.IsValid()) return false;
    const auto found = m_properties.find(name);
    return found != m_properties.end() && KDKObjectFactory->CreateString(found->second.c_str(), value);
}

bool KVMVoteDisplay::GetEventSource(KOSEventSource** out)
{
    if (out == nullptr) return false;
    *out = m_source.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

void KVMVoteDisplay::RaisePropertyChanged(const char16_t* name) { KVMRaisePropertyChanged(this, m_source.Get(), name); }

// ---- Self-paced test ----------------------------------------------------------------------------

KVMSelfPacedDisplay::KVMSelfPacedDisplay() : KVMVoteDisplay({kWidth, kHeight})
{
    m_properties[u"MM_VOTE_QUESTION_MODE"] = u"START";
}

bool KVMSelfPacedDisplay::IsDeviceShown() const { return Property(u"MM_VOTE_DEVICE_CONNECTED") == u"TRUE"; }

bool KVMSelfPacedDisplay::IsRunningShown() const { return Property(u"MM_VOTE_QUESTION_MODE") == u"POLLING"; }

KOSRECT KVMSelfPacedDisplay::GetButtonRect() const
{
    const float left = (m_size.width - kButtonWidth) * 0.5f, top = (m_size.height - kButtonHeight) * 0.5f;
    return {left, top, left + kButtonWidth, top + kButtonHeight};
}

void KVMSelfPacedDisplay::Draw(KGSGraphics* graphics)
{
    if (graphics == nullptr) return;
    graphics->FillRectangle(0, 0, m_size.width, m_size.height, kWhite);
    const KDKString font = KDKGetDefaultFontName();
    graphics->SetSmoothing(true);
    if (!IsDeviceShown()) {
        graphics->DrawText(KVMString(u"STR_SELF_PACED_NO_DEVICE").c_str(), 0, 0, m_size.width, m_size.height,
                           font.GetBuffer(), 18, 0, 0, KGS_ALIGN_HCENTER | KGS_ALIGN_VCENTER, kGrey);
        return;
    }
    const bool running = IsRunningShown();
    const KOSRECT button = GetButtonRect();
    graphics->FillRectangle(button.left, button.top, button.right, button.bottom,
                            running ? kStopColour : kStartColour);
    graphics->DrawText(KVMString(running ? u"STR_SELF_PACED_STOP" : u"STR_SELF_PACED_START").c_str(), button.left,
                       button.top, button.right, button.bottom, font.GetBuffer(), 22, 0, 0,
                       KGS_ALIGN_HCENTER | KGS_ALIGN_VCENTER, kWhite);
}

void KVMSelfPacedDisplay::OnMouseUp(uint8_t key, float x, float y)
{
    if (key != KMS_KEY_LEFT_BUTTON || !IsDeviceShown()) return;
    const KOSRECT button = GetButtonRect();
    if (x >= button.left && x < button.right && y >= button.top && y < button.bottom)
        RaisePropertyChanged(u"MM_QUESTION_CHANGE_MODE");
}

void KVMSelfPacedDisplay::OnKeyDown(uint8_t key)
{
    if (key == kKeySpace && IsDeviceShown()) RaisePropertyChanged(u"MM_QUESTION_CHANGE_MODE");
}
