#include "KCSPenImpl.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "KCSEventUtil.h"
#include "KCSMessageDevice.h"
#include "KCSModuleState.h"
#include "KCSRegistryUtil.h"
#include "kcs/KCSDeviceEvents.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"
#include "kpl/format.h"

namespace {

constexpr uint32_t kUserStyle = 0x3;
const char16_t* const kKindNames[] = {u"Generic", u"Stylus", u"Eraser"};

class PenRelease final : public KOSEventTriggerCallback {
public:
    explicit PenRelease(KCSPen* pen) : m_pen(pen) {}
    void OnTriggered() override
    {
        m_pen->Release();
        delete this;
    }

private:
    KCSPen* m_pen;
};

std::u16string TableText(const std::u16string& name)
{
    const char16_t* text = KDKGetString(name.c_str());
    return text != nullptr ? text : u"";
}

bool EnglishLocale()
{
    KDKPtr<KOSString> locale;
    return KDKSystem.IsValid() && KDKSystem->GetLocale(&locale) && locale.IsValid() &&
           std::u16string(locale->GetBuffer()) == u"en_us";
}

} // namespace

// ---- KCSPenCoreImpl -----------------------------------------------------------------------------

KCSPenCoreImpl::KCSPenCoreImpl(uint32_t kind, uint32_t penId, uint32_t ownerId, uint32_t style, KGSImage* icon)
    : m_kind(kind), m_penId(penId), m_ownerId(ownerId), m_style(style), m_icon(icon)
{
}

bool KCSPenCoreImpl::Register(const std::u16string& keySuffix, const std::u16string& name)
{
    KCSPenManagerImpl* manager = KCSModule().penManager;
    if (manager == nullptr || !KDKEventFactory.IsValid() ||
        !KDKEventFactory->CreateEventSource(Pen(), nullptr, &m_source))
        return false;
    m_name = name;
    m_keyName = kpl::Format(u"0x%08X", m_penId) + keySuffix + kpl::Format(u"-0x%08X", m_ownerId);
    if ((m_style.load() & KCS_PEN_STYLE_PERSISTENT) != 0) {
        KDKPtr<KOSRegistry> key =
            KCSOpenKey(std::u16string(u"KCS\\Pen\\") + kKindNames[m_kind] + u"\\" + m_keyName, false);
        if (key.IsValid()) LoadValues(key.Get());
    }
    const int32_t before = m_refCount.load();
    manager->RegisterPen(this);
    m_moduleRefs = m_refCount.load() - before;
    return true;
}

uint32_t KCSPenCoreImpl::ReleaseCore()
{
    const int32_t left = --m_refCount;
    if (left == 0) {
        delete this;
        return 0;
    }
    int32_t moduleRefs = m_moduleRefs.load();
    if (moduleRefs != 0 && left == moduleRefs && m_moduleRefs.compare_exchange_strong(moduleRefs, 0)) {
        ++m_refCount;
        if (KCSModule().systemProcess) Save();
        if (KCSModule().penManager != nullptr) KCSModule().penManager->RemovePen(this);
        return ReleaseCore();
    }
    return static_cast<uint32_t>(left);
}

void KCSPenCoreImpl::Save()
{
    if ((m_style.load() & KCS_PEN_STYLE_PERSISTENT) == 0) return;
    KDKPtr<KOSRegistry> key = KCSOpenKey(std::u16string(u"KCS\\Pen\\") + kKindNames[m_kind] + u"\\" + m_keyName, true);
    if (key.IsValid()) SaveValues(key.Get());
}

void KCSPenCoreImpl::SaveValues(KOSRegistry* key) { KCSWriteU32(key, u"Style", m_style.load()); }

void KCSPenCoreImpl::LoadValues(KOSRegistry* key)
{
    uint32_t stored = 0;
    if (KCSReadU32(key, u"Style", stored)) m_style = (stored & ~kUserStyle) | (m_style.load() & kUserStyle);
}

void KCSPenCoreImpl::Notify(uint32_t groupAndCode)
{
    KCSCast(m_source.Get(), KCSPenNotice(m_source.Get(), KCSEventCode(KCSModule().penEventType, groupAndCode), Pen()));
}

// ---- KCSPenObject -------------------------------------------------------------------------------

template <class Interface>
bool KCSPenObject<Interface>::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    const bool answers = *id == IID_KOSInterface || *id == IID_KCSPen ||
                         (m_kind == KCS_PEN_STYLUS && *id == IID_KCSStylus) ||
                         (m_kind == KCS_PEN_ERASER && *id == IID_KCSEraser);
    if (!answers) return false;
    *out = static_cast<Interface*>(this);
    AddRef();
    return true;
}

template <class Interface>
bool KCSPenObject<Interface>::GetName(KOSString** out)
{
    *out = nullptr;
    return !m_name.empty() && KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(m_name.c_str(), out);
}

template <class Interface>
bool KCSPenObject<Interface>::GetIcon(KGSImage** out)
{
    *out = m_icon.Get();
    return *out != nullptr;
}

template <class Interface>
bool KCSPenObject<Interface>::ModifyStyle(uint32_t remove, uint32_t add)
{
    if (((remove | add) & (KCS_PEN_STYLE_DIRECT | KCS_PEN_STYLE_PERSISTENT)) != 0) return false;
    const uint32_t old = m_style.load();
    const uint32_t updated = (old | (add & kUserStyle)) & ~(remove & kUserStyle);
    if (updated != old) {
        m_style.exchange(updated);
        Notify(KCS_PEN_NOTICE_STYLE);
    }
    return true;
}

template <class Interface>
bool KCSPenObject<Interface>::GetEventSource(KOSEventSource** out)
{
    *out = m_source.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

template class KCSPenObject<KCSPen>;
template class KCSPenObject<KCSStylus>;
template class KCSPenObject<KCSEraser>;

// ---- The three kinds ----------------------------------------------------------------------------

KCSPenImpl* KCSPenImpl::Create(uint32_t penId, uint32_t ownerId, uint32_t style, KGSImage* icon)
{
    auto* pen = new KCSPenImpl(KCS_PEN_GENERIC, penId, ownerId, style, icon);
    if (!pen->Register(u"", TableText(u"STR_PEN"))) {
        pen->Release();
        return nullptr;
    }
    return pen;
}

KCSStylusImpl* KCSStylusImpl::Create(uint32_t penId, uint32_t ownerId, uint32_t style, KGSImage* icon,
                                     uint32_t stylusId, uint32_t color, float width)
{
    auto* stylus = new KCSStylusImpl(KCS_PEN_STYLUS, penId, ownerId, style, icon);
    stylus->m_stylusId = stylusId;
    stylus->m_width = width;
    stylus->m_defaultWidth = width;
    stylus->m_color = color;
    stylus->m_defaultColor = color;
    std::u16string name = TableText(kpl::Format(u"STR_STYLUS_0X%08X", stylusId));
    if (name.empty()) name = kpl::Format(u"0x%08X", stylusId);
    name += u" " + TableText(u"STR_STYLUS");
    if (!stylus->Register(kpl::Format(u"-0x%08X", stylusId), name)) {
        stylus->Release();
        return nullptr;
    }
    return stylus;
}

bool KCSStylusImpl::SetColor(uint32_t color)
{
    if (m_color.exchange(color) != color) Notify(KCS_PEN_NOTICE_COLOR);
    return true;
}

bool KCSStylusImpl::SetWidth(float width)
{
    if (m_width.exchange(width) != width) Notify(KCS_PEN_NOTICE_WIDTH);
    return true;
}

bool KCSStylusImpl::RestoreDefaults()
{
    SetColor(m_defaultColor);
    SetWidth(m_defaultWidth);
    return true;
}

void KCSStylusImpl::SaveValues(KOSRegistry* key)
{
    const float width = m_width.load();
    KCSWriteBytes(key, u"Width", &width, sizeof width);
    KCSWriteU32(key, u"Color", m_color.load());
    KCSPenCoreImpl::SaveValues(key);
}

void KCSStylusImpl::LoadValues(KOSRegistry* key)
{
    KCSPenCoreImpl::LoadValues(key);
    std::vector<uint8_t> bytes;
    if (KCSReadBytes(key, u"Width", bytes) && bytes.size() == sizeof(float)) {
        float width;
        std::memcpy(&width, bytes.data(), sizeof width);
        m_width = width;
    }
    uint32_t color = 0;
    if (KCSReadU32(key, u"Color", color)) m_color = color;
}

KCSEraserImpl* KCSEraserImpl::Create(uint32_t penId, uint32_t ownerId, uint32_t style, KGSImage* icon, float width)
{
    auto* eraser = new KCSEraserImpl(KCS_PEN_ERASER, penId, ownerId, style, icon);
    eraser->m_width = width;
    const double shown = EnglishLocale() ? width * 2.54 : width;
    std::u16string name = TableText(kpl::Format(u"STR_ERAESR_%.2f", static_cast<double>(width)));
    if (name.empty()) name = kpl::Format(u"%.2f", shown);
    name += u" " + TableText(u"STR_ERASER");
    if (!eraser->Register(kpl::Format(u"-0x%08X", std::bit_cast<uint32_t>(width)), name)) {
        eraser->Release();
        return nullptr;
    }
    return eraser;
}

// ---- KCSPenManagerImpl --------------------------------------------------------------------------

KCSPenManagerImpl* KCSPenManagerImpl::Create()
{
    auto* manager = new KCSPenManagerImpl;
    if (!KDKThreadFactory.IsValid() || !KDKEventFactory.IsValid() ||
        !KDKThreadFactory->CreateThreadSync(&manager->m_lock) ||
        !KDKEventFactory->CreateEventSource(nullptr, nullptr, &manager->m_source) ||
        !KDKEventFactory->CreateEventListener(manager, false, &manager->m_listener)) {
        manager->Release();
        return nullptr;
    }
    // As the device manager: removal events queue behind the pen's own events in the host.
    if (KDKEventFactory->GetEventHost(&manager->m_host))
        manager->m_host->AddListener(manager->m_source.Get(), manager->m_listener.Get());
    return manager;
}

KCSPenManagerImpl::~KCSPenManagerImpl() { Shutdown(); }

uint32_t KCSPenManagerImpl::Release()
{
    const int32_t left = --m_refCount;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
}

bool KCSPenManagerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOSInterface && *id != IID_KCSPenManager)) return false;
    *out = static_cast<KCSPenManager*>(this);
    AddRef();
    return true;
}

bool KCSPenManagerImpl::GetPens(uint32_t include, uint32_t exclude, KOSList** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out)) return false;
    KDKThreadSyncLock lock(m_lock.Get());
    for (KCSPenCoreImpl* pen : m_pens) {
        const uint32_t style = pen->Pen()->GetStyle();
        if ((style & include) == include && (style & exclude) == 0) (*out)->AddTail(pen->Pen());
    }
    return true;
}

bool KCSPenManagerImpl::GetEventSource(KOSEventSource** out)
{
    *out = m_source.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

void KCSPenManagerImpl::RegisterPen(KCSPenCoreImpl* pen)
{
    {
        KDKThreadSyncLock lock(m_lock.Get());
        pen->SetUniqueID(m_nextUniqueId++);
        pen->AddRefCore();
        m_pens.push_back(pen);
        if (m_host.IsValid()) m_host->AddListener(pen->Source(), m_listener.Get());
    }
    KCSCast(m_source.Get(),
            KCSPenNotice(m_source.Get(), KCSEventCode(KCSModule().penEventType, KCS_PEN_ADDED), pen->Pen()));
}

void KCSPenManagerImpl::RemovePen(KCSPenCoreImpl* pen)
{
    {
        KDKThreadSyncLock lock(m_lock.Get());
        auto found = std::find(m_pens.begin(), m_pens.end(), pen);
        if (found == m_pens.end()) return;
        m_pens.erase(found);
    }
    if (m_host.IsValid()) m_host->RemoveListener(pen->Source(), m_listener.Get());
    const KCS_PEN_NOTICE_DATA record =
        KCSPenNotice(m_source.Get(), KCSEventCode(KCSModule().penEventType, KCS_PEN_REMOVED), pen->Pen());
    auto* trigger = new PenRelease(pen->Pen()); // takes over the list's reference
    KDKPtr<KOSEvent> event;
    if (!KDKEventFactory->CreateTriggerEvent(&record, trigger, &event)) {
        trigger->OnTriggered();
        return;
    }
    m_source->Cast(event.Get());
}

KCSPen* KCSPenManagerImpl::FindPen(uint32_t kind, uint32_t penId, uint32_t ownerId, uint32_t stylusId, float width)
{
    for (KCSPenCoreImpl* core : m_pens) {
        KCSPen* pen = core->Pen();
        if (pen->GetKind() != kind || pen->GetPenID() != penId || pen->GetOwnerID() != ownerId) continue;
        if (kind == KCS_PEN_STYLUS && static_cast<KCSStylus*>(pen)->GetStylusID() != stylusId) continue;
        if (kind == KCS_PEN_ERASER && static_cast<KCSEraser*>(pen)->GetWidth() != width) continue;
        pen->AddRef();
        return pen;
    }
    return nullptr;
}

void KCSPenManagerImpl::OnEvent(KOSEvent* event)
{
    const uint32_t code = event->GetType();
    if (KOSEventTypeOf(code) != (KCSModule().penEventType & 0xFFF) || KOSEventGroupOf(code) != 1) return;
    KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr || data->context == m_source.Get() || data->size < sizeof(KCS_PEN_NOTICE_DATA)) return;
    KCSPen* pen = static_cast<KCS_PEN_NOTICE_DATA*>(data)->pen;
    if (KCSMessageDevice* mirror = KCSModule().messageDevice) mirror->ForwardPenEvent(event);
    KCSCast(m_source.Get(), KCSPenNotice(m_source.Get(), code, pen));
    // The pen lives while its event is delivered; the lock is not taken here, since the
    // factory holds it while it registers a pen with the event host.
    if (auto* core = dynamic_cast<KCSPenCoreImpl*>(pen); core != nullptr && KCSModule().systemProcess) core->Save();
}

void KCSPenManagerImpl::Flush()
{
    if (m_host.IsValid()) KCSFlushHost(m_source.Get(), KCSModule().penEventType);
}

void KCSPenManagerImpl::Shutdown()
{
    std::vector<KCSPenCoreImpl*> pens;
    {
        KDKThreadSyncLock lock(m_lock.Get());
        pens.swap(m_pens);
    }
    for (KCSPenCoreImpl* pen : pens) {
        if (m_host.IsValid()) m_host->RemoveListener(pen->Source(), m_listener.Get());
        pen->Pen()->Release();
    }
    if (m_host.IsValid()) m_host->RemoveListener(m_source.Get(), m_listener.Get());
    m_host.Release();
}

// ---- KCSPenFactoryImpl --------------------------------------------------------------------------

uint32_t KCSPenFactoryImpl::Release()
{
    const int32_t left = --m_refCount;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
}

bool KCSPenFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOSInterface && *id != IID_KCSPenFactory)) return false;
    *out = static_cast<KCSPenFactory*>(this);
    AddRef();
    return true;
}

bool KCSPenFactoryImpl::CreatePen(uint32_t penId, uint32_t ownerId, uint32_t style, KGSImage* icon, KCSPen** out)
{
    *out = nullptr;
    KCSPenManagerImpl* manager = KCSModule().penManager;
    if (manager == nullptr) return false;
    KDKThreadSyncLock lock(manager->Lock());
    *out = manager->FindPen(KCS_PEN_GENERIC, penId, ownerId, 0, 0);
    if (*out == nullptr) *out = KCSPenImpl::Create(penId, ownerId, style, icon);
    return *out != nullptr;
}

bool KCSPenFactoryImpl::CreateStylus(uint32_t penId, uint32_t ownerId, uint32_t style, KGSImage* icon,
                                     uint32_t stylusId, uint32_t color, float width, KCSStylus** out)
{
    *out = nullptr;
    KCSPenManagerImpl* manager = KCSModule().penManager;
    if (manager == nullptr) return false;
    KDKThreadSyncLock lock(manager->Lock());
    *out = static_cast<KCSStylus*>(manager->FindPen(KCS_PEN_STYLUS, penId, ownerId, stylusId, 0));
    if (*out == nullptr) *out = KCSStylusImpl::Create(penId, ownerId, style, icon, stylusId, color, width);
    return *out != nullptr;
}

bool KCSPenFactoryImpl::CreateEraser(uint32_t penId, uint32_t ownerId, uint32_t style, KGSImage* icon, float width,
                                     KCSEraser** out)
{
    *out = nullptr;
    KCSPenManagerImpl* manager = KCSModule().penManager;
    if (manager == nullptr) return false;
    KDKThreadSyncLock lock(manager->Lock());
    *out = static_cast<KCSEraser*>(manager->FindPen(KCS_PEN_ERASER, penId, ownerId, 0, width));
    if (*out == nullptr) *out = KCSEraserImpl::Create(penId, ownerId, style, icon, width);
    return *out != nullptr;
}
