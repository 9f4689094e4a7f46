#include "KCESetupManagerCommonImpl.h"

namespace {

constexpr size_t kMaxDisplayText = 1024;

} // namespace

KCESetupManagerCommonImpl::KCESetupManagerCommonImpl(KOSStringTable* strings, KCEMainThreadCall mainThread)
    : m_strings(strings), m_mainThread(std::move(mainThread))
{
    if (m_strings != nullptr) m_strings->AddRef();
}

KCESetupManagerCommonImpl::~KCESetupManagerCommonImpl()
{
    if (m_strings != nullptr) m_strings->Release();
}

uint32_t KCESetupManagerCommonImpl::Release()
{
    const uint32_t n = --m_refCount;
    if (n == 0) delete this;
    return n;
}

bool KCESetupManagerCommonImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KCESetupManager && *id != IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KCESetupManager*>(this);
    return true;
}

std::u16string KCESetupManagerCommonImpl::String(const char16_t* name) const
{
    const char16_t* text = m_strings != nullptr ? m_strings->GetString(name) : nullptr;
    return text != nullptr ? text : name;
}

std::u16string KCESetupManagerCommonImpl::DisplayText(std::u16string_view text) const
{
    std::u16string display = String(u"STR_APPLET_NAME") + u" - " + std::u16string(text) + u"...";
    if (display.size() > kMaxDisplayText - 1) display.resize(kMaxDisplayText - 1);
    return display;
}

bool KCESetupManagerCommonImpl::OnMainThread(const std::function<void()>& work)
{
    if (!m_mainThread) return false;
    return m_mainThread(
        [](void* argument) {
            (*static_cast<const std::function<void()>*>(argument))();
            return true;
        },
        const_cast<std::function<void()>*>(&work));
}

int32_t KCESetupManagerCommonImpl::BeginStep(const char16_t* text)
{
    m_openSteps.fetch_add(1);
    const int32_t step = m_stepSerial.fetch_add(1);
    const std::u16string display = DisplayText(text != nullptr ? text : u"");
    OnMainThread([&] { ShowProgress(display.c_str()); });
    return step;
}

bool KCESetupManagerCommonImpl::EndStep(int32_t step)
{
    OnMainThread([&] { EndStepOnMainThread(step); });
    return true;
}

void KCESetupManagerCommonImpl::EndStepOnMainThread(int32_t step)
{
    const int32_t open = step != -1 ? m_openSteps.fetch_sub(1) - 1 : m_openSteps.load();
    if (open <= 0 && m_finished.load()) {
        SetProgressText(DisplayText(String(u"STR_SETUP_COMPLETE")).c_str());
        HideProgress();
    } else {
        SetProgressText(DisplayText(String(u"STR_SETUP_BUSY")).c_str());
    }
}
