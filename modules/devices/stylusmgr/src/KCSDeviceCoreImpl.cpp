#include "KCSDeviceCoreImpl.h"

#include <cmath>

#include "KCSDeviceFactoryImpl.h"
#include "KCSDeviceManagerImpl.h"
#include "KCSEventUtil.h"
#include "KCSModuleState.h"
#include "KCSRegistryUtil.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"
#include "kgs/KGSGraphics.h"
#include "kpl/format.h"

namespace {

constexpr uint32_t kGuardStyle = KCS_STYLE_DIRECT;
constexpr uint32_t kNoParentProduct = 0xFFFFFFFF;

KDKPtr<KOSString> MakeString(const std::u16string& text)
{
    KDKPtr<KOSString> s;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateString(text.c_str(), &s);
    return s;
}

template <class T>
bool CloneInto(KOSObject* object, T** out)
{
    *out = nullptr;
    KDKPtr<KOSObject> copy;
    if (object == nullptr || !object->Clone(&copy) || !copy.IsValid()) return false;
    *out = static_cast<T*>(copy.Get());
    (*out)->AddRef();
    return true;
}

KCSDeviceCoreImpl* CoreOf(KCSDevice* device)
{
    void* core = nullptr;
    if (device == nullptr || !device->QueryInterface(&IID_KCSDeviceCore, &core)) return nullptr;
    return static_cast<KCSDeviceCoreImpl*>(core);
}

// A copy of the transform, or null for none.
KDKPtr<KOSTransform> CopyOf(KOSTransform* transform)
{
    KDKPtr<KOSTransform> copy;
    if (transform != nullptr) CloneInto(transform, &copy);
    return copy;
}

} // namespace

KCSDeviceCoreImpl::KCSDeviceCoreImpl(uint32_t deviceId, uint32_t style, uint32_t netId, const char16_t* name,
                                     const char16_t* description, KCSDeviceClass* deviceClass)
    : m_class(deviceClass), m_deviceId(deviceId), m_style(style), m_netId(netId),
      m_name(name != nullptr ? name : u""), m_description(description != nullptr ? description : u"")
{
    if (KCSModule().deviceManager != nullptr) m_lock = KCSModule().deviceManager->DeviceLock();
}

KCSDeviceCoreImpl::~KCSDeviceCoreImpl() = default;

uint32_t KCSDeviceCoreImpl::AddRef() { return static_cast<uint32_t>(++m_refCount); }

uint32_t KCSDeviceCoreImpl::Release()
{
    const int32_t left = --m_refCount;
    if (left == 0) {
        delete this;
        return 0;
    }
    int32_t moduleRefs = m_moduleRefs.load();
    if (moduleRefs != 0 && left == moduleRefs && m_moduleRefs.compare_exchange_strong(moduleRefs, 0)) {
        // No user outside the module is left: the device is saved and leaves the manager, which
        // lets its references go once the device-removed event has been delivered.
        AddRef();
        if (KCSModule().systemProcess) Save();
        if (KCSModule().deviceManager != nullptr) KCSModule().deviceManager->RemoveDevice(this);
        return Release();
    }
    return static_cast<uint32_t>(left);
}

bool KCSDeviceCoreImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KCSDeviceCore) {
        *out = this;
        return true;
    }
    if (*id == IID_KOSInterface || *id == IID_KCSDevice || (*id == IID_KCSSimpleDevice && m_class.IsValid())) {
        *out = static_cast<KCSSimpleDevice*>(this);
        AddRef();
        return true;
    }
    return false;
}

bool KCSDeviceCoreImpl::GetName(KOSString** out)
{
    KDKThreadSyncLock lock(Lock());
    KDKPtr<KOSString> text = MakeString(m_name);
    *out = text.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

void KCSDeviceCoreImpl::SetName(const char16_t* name)
{
    KDKThreadSyncLock lock(Lock());
    m_name = name != nullptr ? name : u"";
    Notify(KCS_NOTICE_NAME);
}

bool KCSDeviceCoreImpl::GetDescription(KOSString** out)
{
    KDKThreadSyncLock lock(Lock());
    KDKPtr<KOSString> text = MakeString(m_description);
    *out = text.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

void KCSDeviceCoreImpl::SetDescription(const char16_t* description)
{
    KDKThreadSyncLock lock(Lock());
    m_description = description != nullptr ? description : u"";
    Notify(KCS_NOTICE_DESCRIPTION);
}

uint32_t KCSDeviceCoreImpl::GetStyle()
{
    KDKThreadSyncLock lock(Lock());
    return m_style;
}

bool KCSDeviceCoreImpl::ModifyStyle(uint32_t remove, uint32_t add)
{
    if (remove == 0xFFFFFFFF && add == 0xFFFFFFFF) {
        // Outside the lock: re-reading the link may make the parent, which registers it with the
        // event host, whose thread takes the device lock while it delivers.
        KDKPtr<KOSRegistry> key = KCSOpenKey(RegistryPath(), false);
        KDKPtr<KOSRegistry> parentKey = KCSChildKey(key.Get(), u"Parent", false);
        if (parentKey.IsValid() && ReadParentLink(parentKey.Get(), true)) Notify(KCS_NOTICE_PLACEMENT);
    }
    KDKThreadSyncLock lock(Lock());
    if (((remove | add) & kGuardStyle) != 0) return false;
    static constexpr uint32_t kBits[] = {KCS_STYLE_ANYWHERE, KCS_STYLE_OFFERED, KCS_STYLE_CHANGEABLE,
                                         KCS_STYLE_PERSISTENT};
    for (uint32_t bit : kBits)
        if ((add & bit) != 0 && (m_style & bit) == 0) {
            m_style |= bit;
            Notify(KCS_NOTICE_STYLE);
        }
    for (uint32_t bit : kBits)
        if ((remove & bit) != 0 && (m_style & bit) != 0) {
            m_style &= ~bit;
            Notify(KCS_NOTICE_STYLE);
        }
    return true;
}

bool KCSDeviceCoreImpl::GetDeviceClass(KCSDeviceClass** out)
{
    *out = m_class.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KCSDeviceCoreImpl::Connect(KOSInterface* extended)
{
    bool announce = false;
    {
        KDKThreadSyncLock lock(Lock());
        if (!m_class.IsValid() && (m_parent != nullptr || !m_children.empty())) return false;
        m_extended = extended;
        ++m_connections;
        if ((m_style & KCS_STYLE_CONNECTED) == 0) {
            m_style |= KCS_STYLE_CONNECTED;
            if (m_parent != nullptr) m_parent->UpdateConnected();
            announce = true;
        }
    }
    if (announce) {
        Notify(KCS_NOTICE_STYLE);
        Notify(KCS_NOTICE_CONNECTION);
    }
    return true;
}

bool KCSDeviceCoreImpl::Disconnect()
{
    bool announce = false;
    {
        KDKThreadSyncLock lock(Lock());
        if (!m_class.IsValid() && (m_parent != nullptr || !m_children.empty())) return false;
        if (--m_connections != 0) return false;
        m_extended.Release();
        if ((m_style & KCS_STYLE_CONNECTED) != 0) {
            m_style &= ~KCS_STYLE_CONNECTED;
            if (m_parent != nullptr) m_parent->UpdateConnected();
            announce = true;
        }
    }
    if (announce) {
        Notify(KCS_NOTICE_STYLE);
        Notify(KCS_NOTICE_CONNECTION);
    }
    return true;
}

bool KCSDeviceCoreImpl::IsConnected() { return (GetStyle() & KCS_STYLE_CONNECTED) != 0; }

bool KCSDeviceCoreImpl::QueryDeviceInterface(const GUID* id, void** out)
{
    KDKPtr<KOSInterface> extended;
    {
        KDKThreadSyncLock lock(Lock());
        extended = m_extended.Get();
    }
    if (out != nullptr) *out = nullptr;
    return extended.IsValid() && extended->QueryInterface(id, out);
}

bool KCSDeviceCoreImpl::UpdateConnected()
{
    if (m_class.IsValid()) return false;
    bool connected = false;
    if (m_parent != nullptr && (m_relationship & KCS_REL_REGION) != 0 &&
        (m_parent->m_style & KCS_STYLE_CONNECTED) != 0) {
        connected = true;
    } else {
        for (KCSDeviceCoreImpl* child : m_children)
            if ((child->m_relationship & KCS_REL_REGION) == 0 && (child->m_style & KCS_STYLE_CONNECTED) != 0)
                connected = true;
    }
    if (connected == ((m_style & KCS_STYLE_CONNECTED) != 0)) return false;
    m_style ^= KCS_STYLE_CONNECTED;
    Notify(KCS_NOTICE_STYLE);
    Notify(KCS_NOTICE_CONNECTION);
    return true;
}

bool KCSDeviceCoreImpl::SetShape(KOSShape* shape)
{
    KDKThreadSyncLock lock(Lock());
    if (shape == nullptr) return true;
    if (m_shape.IsValid() && m_shape->Compare(shape) == 0) return true;
    KDKPtr<KOSShape> copy;
    if (!CloneInto(shape, &copy)) return true;
    m_shape = copy;
    Notify(KCS_NOTICE_SHAPE);
    UpdateSurfaceTransform();
    return true;
}

bool KCSDeviceCoreImpl::GetShape(KOSShape** out)
{
    KDKThreadSyncLock lock(Lock());
    return CloneInto(m_shape.Get(), out);
}

bool KCSDeviceCoreImpl::HasParent()
{
    KDKThreadSyncLock lock(Lock());
    return m_parent != nullptr;
}

bool KCSDeviceCoreImpl::GetParent(KCSDevice** out)
{
    KDKThreadSyncLock lock(Lock());
    *out = m_parent;
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KCSDeviceCoreImpl::Accepts(KCSDeviceCoreImpl* parent) const
{
    // A real device goes only under a virtual one; a virtual device under a real one only as
    // a region of it.
    if (parent->m_class.IsValid()) return !m_class.IsValid() && (m_relationship & KCS_REL_REGION) != 0;
    return true;
}

bool KCSDeviceCoreImpl::SetParent(KCSDevice* parentDevice, int32_t relationship, KOSTransform* transform)
{
    KCSDeviceCoreImpl* parent = CoreOf(parentDevice);
    KDKPtr<KCSDevice> changedParent; // the new parent, told once the lock is let go
    // The old parent's device reference goes last, outside the lock: it may be the last user's,
    // and a device that leaves the manager takes the manager's locks.
    KDKPtr<KCSDevice> oldHold;
    bool parentChanged = false;
    {
        KDKThreadSyncLock lock(Lock());
        const bool save = relationship == -1;
        const uint32_t wanted = relationship == -1 ? 0 : static_cast<uint32_t>(relationship);
        const bool hadParent = m_parent != nullptr;
        KCSDeviceCoreImpl* old = m_parent;
        if (old != nullptr) {
            std::erase(old->m_children, this);
            m_transform.Release();
            m_relationship = 0;
            m_parent = nullptr;
            old->UpdateConnected();
            old->Notify(KCS_NOTICE_CHILDREN);
            parentChanged = true;
        }
        oldHold.Attach(old);
        if (parent != nullptr) {
            const uint32_t previous = m_relationship;
            m_relationship = wanted;
            const bool accepted = parent != this && Accepts(parent);
            m_relationship = previous;
            if (!accepted) {
                UpdateConnected();
                if (save && KCSModule().systemProcess) Save();
                if (hadParent) Notify(KCS_NOTICE_PLACEMENT);
                return false;
            }
            m_parent = parent;
            parent->m_children.push_back(this);
            parent->AddRef();
            m_transform = CopyOf(transform);
            m_relationship = wanted;
            parentChanged = true;
            changedParent = static_cast<KCSDevice*>(parent);
        }
        UpdateConnected();
        if (parent != nullptr) parent->UpdateConnected();
        if (save && KCSModule().systemProcess) Save();
    }
    if (parentChanged) Notify(KCS_NOTICE_PLACEMENT);
    if (changedParent.IsValid()) CoreOf(changedParent.Get())->Notify(KCS_NOTICE_CHILDREN);
    return true;
}

uint32_t KCSDeviceCoreImpl::GetRelationship()
{
    KDKThreadSyncLock lock(Lock());
    return m_relationship;
}

bool KCSDeviceCoreImpl::SetRelationship(uint32_t relationship)
{
    KDKThreadSyncLock lock(Lock());
    if (m_parent == nullptr) return false;
    const uint32_t previous = m_relationship;
    m_relationship = relationship;
    if (!Accepts(m_parent)) {
        m_relationship = previous;
        return false;
    }
    Notify(KCS_NOTICE_PLACEMENT);
    return true;
}

bool KCSDeviceCoreImpl::GetTransform(KOSTransform** out)
{
    KDKThreadSyncLock lock(Lock());
    return CloneInto(m_transform.Get(), out);
}

bool KCSDeviceCoreImpl::SetTransform(KOSTransform* transform)
{
    {
        KDKThreadSyncLock lock(Lock());
        if (m_parent == nullptr) return false;
        m_transform = CopyOf(transform);
    }
    Notify(KCS_NOTICE_PLACEMENT);
    return true;
}

uint32_t KCSDeviceCoreImpl::GetChildCount()
{
    KDKThreadSyncLock lock(Lock());
    return static_cast<uint32_t>(m_children.size());
}

bool KCSDeviceCoreImpl::GetChildren(KOSArray** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateArray(out)) return false;
    KDKThreadSyncLock lock(Lock());
    for (KCSDeviceCoreImpl* child : m_children) (*out)->Add(static_cast<KCSDevice*>(child));
    return true;
}

void KCSDeviceCoreImpl::Draw(KGSGraphics* graphics, void* context)
{
    if (graphics == nullptr) return;
    KDKThreadSyncLock lock(Lock());
    KGSImage* display = nullptr;
    if (m_class.IsValid()) {
        KDKPtr<KOSShape> form;
        if (!m_class->GetForm(&form) || !m_class->GetDisplayImage(&display) || display == nullptr) return;
        KOSRECT bounds{};
        form->GetBounds(&bounds);
        graphics->Save();
        if (m_surfaceTransform.IsValid()) {
            KDKPtr<KOSTransform> current, combined;
            graphics->GetTransform(&current);
            KDKGeometryFactory->CreateCopy(m_surfaceTransform.Get(), current.Get(), &combined);
            graphics->SetTransform(combined.Get());
        }
        graphics->DrawImageStretched(display, bounds.left, bounds.top, bounds.right, bounds.bottom);
        graphics->Restore();
        return;
    }
    for (KCSDeviceCoreImpl* child : m_children) {
        KDKPtr<KOSTransform> previous;
        graphics->GetTransform(&previous);
        if (child->m_transform.IsValid()) {
            KDKPtr<KOSTransform> combined;
            KDKGeometryFactory->CreateCopy(child->m_transform.Get(), previous.Get(), &combined);
            graphics->SetTransform(combined.Get());
        }
        child->Draw(graphics, context);
        graphics->SetTransform(previous.Get());
    }
}

bool KCSDeviceCoreImpl::GetEventSource(KOSEventSource** out)
{
    *out = m_source.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KCSDeviceCoreImpl::GetMountingStyle(KCSMountingStyle** out)
{
    *out = nullptr;
    return false;
}

void KCSDeviceCoreImpl::Notify(uint32_t groupAndCode)
{
    KCSCast(m_source.Get(), KCSDeviceNotice(m_source.Get(), groupAndCode, this));
}

bool KCSDeviceCoreImpl::CastInput(KCSDeviceCoreImpl* target, uint32_t phase, KCSPen* pen, float x, float y,
                                  uint32_t flags)
{
    if (!target->m_source.IsValid()) return false;
    KCS_INPUT_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KCSEventCode(KCSModule().deviceEventType, KCS_INPUT_DOWN + phase);
    record.context = target->m_source.Get();
    record.accessor = KOSEventAccessor;
    record.device = this;
    record.deviceAccessor = KOSEventAccessor;
    record.pen = pen;
    record.penAccessor = KOSEventAccessor;
    record.x = x;
    record.y = y;
    record.flags = flags;
    return KCSCast(target->m_source.Get(), record);
}

bool KCSDeviceCoreImpl::CastCommand(KCSDeviceCoreImpl* target, uint32_t command)
{
    if (!target->m_source.IsValid()) return false;
    KCS_COMMAND_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KCSEventCode(KCSModule().deviceEventType, KCS_INPUT_COMMAND);
    record.context = target->m_source.Get();
    record.accessor = KOSEventAccessor;
    record.device = this;
    record.deviceAccessor = KOSEventAccessor;
    record.command = command;
    return KCSCast(target->m_source.Get(), record);
}

bool KCSDeviceCoreImpl::FilterEvent(KOSEvent* event)
{
    // A client's devices are mirrors: what reaches them was routed in the system process.
    if (!KCSModule().systemProcess || event == nullptr) return true;
    const uint32_t code = event->GetType();
    if (KOSEventTypeOf(code) != (KCSModule().deviceEventType & 0xFFF)) return true;
    KDKThreadSyncLock lock(Lock());
    const uint32_t groupAndCode = code & 0xFFFF;
    if (groupAndCode >= KCS_INPUT_DOWN && groupAndCode <= KCS_INPUT_MOVE) return HandleInput(event);
    if (groupAndCode == KCS_INPUT_COMMAND) return HandleCommand(event);
    if (groupAndCode >= 0x100 && groupAndCode <= 0x1FF) return HandleNotice(event);
    return true;
}

bool KCSDeviceCoreImpl::HandleInput(KOSEvent* event)
{
    KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr || data->size < sizeof(KCS_INPUT_EVENT_DATA)) return false;
    auto* record = static_cast<KCS_INPUT_EVENT_DATA*>(data);
    KCSDevice* source = record->device;
    const bool fromParent = m_parent != nullptr && source == static_cast<KCSDevice*>(m_parent);
    if (fromParent && (m_relationship & (KCS_REL_REGION | KCS_REL_INPUT)) != (KCS_REL_REGION | KCS_REL_INPUT))
        return false;
    record->device = this;
    record->deviceAccessor = KOSEventAccessor;
    LastState last;
    if (auto found = m_lastState.find(m_uniqueId); found != m_lastState.end()) last = found->second;

    KOS_POINTF point{record->x, record->y};
    if (m_surfaceTransform.IsValid()) m_surfaceTransform->TransformPoint(&point);
    if (fromParent && (m_relationship & KCS_REL_REGION) != 0 && m_transform.IsValid())
        m_transform->InverseTransformPoint(&point);
    const bool inside = (m_style & KCS_STYLE_ANYWHERE) != 0 || (m_shape.IsValid() && m_shape->Contains(point.x, point.y));
    if (!inside && last.flags == 0) return false;

    uint32_t phase = (record->code & 0xFFFF) - KCS_INPUT_DOWN;
    uint32_t flags = inside ? 1 : 0;
    const std::vector<KCSDeviceCoreImpl*> children = m_children;
    for (KCSDeviceCoreImpl* child : children) {
        if (static_cast<KCSDevice*>(child) == source) continue;
        if (CastInput(child, phase, record->pen, point.x, point.y, record->flags)) {
            if (phase != 1) flags |= 2;
            if ((child->m_relationship & KCS_REL_EXCLUSIVE) != 0) flags &= ~1u;
        }
    }
    if ((flags & 1) == 0 && (last.flags & 1) != 0) {
        // The pen leaves the shape: its stroke ends at the last point inside.
        phase = 1;
        point = {last.x, last.y};
        flags |= 1;
    }
    bool result = (flags & 1) != 0;
    if (result) {
        if (phase == 1)
            flags &= ~1u;
        else if (phase == 2 && (last.flags & 1) == 0)
            phase = 0; // the pen enters the shape
    }
    record->code = KCSEventCode(KCSModule().deviceEventType, KCS_INPUT_DOWN + phase);
    record->x = point.x;
    record->y = point.y;
    if (flags != 0)
        m_lastState[m_uniqueId] = {flags, point.x, point.y};
    else
        m_lastState.erase(m_uniqueId);

    if (result && (m_relationship & KCS_REL_REGION) == 0 && (m_relationship & KCS_REL_INPUT) != 0 &&
        m_parent != nullptr && !fromParent) {
        KOS_POINTF up = point;
        if (m_transform.IsValid()) m_transform->TransformPoint(&up);
        CastInput(m_parent, phase, record->pen, up.x, up.y, record->flags);
    }
    return result;
}

bool KCSDeviceCoreImpl::HandleCommand(KOSEvent* event)
{
    KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr || data->size < sizeof(KCS_COMMAND_EVENT_DATA)) return false;
    auto* record = static_cast<KCS_COMMAND_EVENT_DATA*>(data);
    KCSDevice* source = record->device;
    const bool fromParent = m_parent != nullptr && source == static_cast<KCSDevice*>(m_parent);
    if (fromParent &&
        (m_relationship & (KCS_REL_REGION | KCS_REL_COMMANDS)) != (KCS_REL_REGION | KCS_REL_COMMANDS))
        return false;
    record->device = this;
    record->deviceAccessor = KOSEventAccessor;
    const std::vector<KCSDeviceCoreImpl*> children = m_children;
    for (KCSDeviceCoreImpl* child : children)
        if (static_cast<KCSDevice*>(child) != source) CastCommand(child, record->command);
    if ((m_relationship & KCS_REL_REGION) == 0 && (m_relationship & KCS_REL_COMMANDS) != 0 && m_parent != nullptr &&
        !fromParent)
        CastCommand(m_parent, record->command);
    return true;
}

bool KCSDeviceCoreImpl::HandleNotice(KOSEvent* event)
{
    KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr || data->size < sizeof(KCS_DEVICE_NOTICE_DATA)) return false;
    auto* record = static_cast<KCS_DEVICE_NOTICE_DATA*>(data);
    if (m_parent != nullptr && record->device == static_cast<KCSDevice*>(m_parent) &&
        (m_relationship & KCS_REL_REGION) == 0)
        return false;
    record->device = this;
    record->deviceAccessor = KOSEventAccessor;
    return true;
}

std::u16string KCSDeviceCoreImpl::RegistryPath() const { return u"KCS\\Device\\" + m_kindName + u"\\" + m_keyName; }

void KCSDeviceCoreImpl::Save()
{
    KDKThreadSyncLock lock(Lock());
    if (m_keyName.empty()) return;
    if ((m_style & KCS_STYLE_PERSISTENT) == 0) {
        KCSDeleteKey(u"KCS\\Device\\" + m_kindName, m_keyName);
        return;
    }
    KDKPtr<KOSRegistry> key = KCSOpenKey(RegistryPath(), true);
    if (!key.IsValid()) return;
    SaveSettings(key.Get());
    if (m_writeParentLink) {
        KDKPtr<KOSRegistry> parentKey = KCSChildKey(key.Get(), u"Parent", true);
        WriteParentLink(parentKey.Get());
    }
}

void KCSDeviceCoreImpl::WriteParentLink(KOSRegistry* key)
{
    if (key == nullptr) return;
    if (m_parent == nullptr) {
        for (const char16_t* name : {u"ProductID", u"DeviceID", u"NetID", u"Relationship", u"Transform"})
            key->RemoveValue(name);
        return;
    }
    if ((m_parent->m_style & KCS_STYLE_PERSISTENT) == 0) return;
    KCSWriteU32(key, u"ProductID", m_parent->m_class.IsValid() ? m_parent->m_class->GetProductID() : kNoParentProduct);
    KCSWriteU32(key, u"DeviceID", m_parent->m_deviceId);
    KCSWriteU32(key, u"NetID", m_parent->m_netId);
    KCSWriteU32(key, u"Relationship", m_relationship);
    KCSWriteMatrix(key, u"Transform", m_transform.Get());
}

bool KCSDeviceCoreImpl::ReadParentLink(KOSRegistry* key, bool force)
{
    uint32_t productId = 0, deviceId = 0, netId = 0, relationship = 0;
    KDKPtr<KOSTransform> transform = KCSReadMatrix(key, u"Transform");
    const bool complete = KCSReadU32(key, u"ProductID", productId) && KCSReadU32(key, u"DeviceID", deviceId) &&
                          KCSReadU32(key, u"NetID", netId) && KCSReadU32(key, u"Relationship", relationship) &&
                          transform.IsValid();
    if (!complete) {
        if (force && HasParent()) return SetParent(nullptr, -1, nullptr);
        return false;
    }
    if (productId != kNoParentProduct) return false;
    const std::u16string parentKey = kpl::Format(u"0x%08X-0x%08X", deviceId, netId);
    if (!KCSOpenKey(u"KCS\\Device\\Virtual\\" + parentKey, false).IsValid() || KCSModule().deviceFactory == nullptr)
        return false;
    uint32_t style = netId == 0 ? (KCS_STYLE_OFFERED | KCS_STYLE_DIRECT) : KCS_STYLE_OFFERED;
    if ((m_style & KCS_STYLE_PERSISTENT) != 0) style |= KCS_STYLE_PERSISTENT;
    KDKPtr<KCSDevice> parent;
    if (!KCSModule().deviceFactory->CreateVirtualDevice(u"", u"", m_shape.Get(), deviceId, netId, style, &parent) ||
        !parent.IsValid())
        return false;
    if (m_parent != nullptr && m_parent->m_uniqueId == parent->GetUniqueID()) return false;
    return SetParent(parent.Get(), static_cast<int32_t>(relationship), transform.Get());
}

void KCSDeviceCoreImpl::SaveSettings(KOSRegistry* key)
{
    KCSWriteText(key, u"Name", m_name.c_str());
    KCSWriteText(key, u"Description", m_description.c_str());
    KCSWriteU32(key, u"Style", m_style);
    if (StoresShape() && m_shape.IsValid()) {
        KDKPtr<KOSRegistry> shapeKey = KCSChildKey(key, u"Shape", true);
        KCSWriteShape(shapeKey.Get(), m_shape.Get());
    }
}

void KCSDeviceCoreImpl::LoadSettings(KOSRegistry* key)
{
    KCSReadText(key, u"Name", m_name);
    KCSReadText(key, u"Description", m_description);
    KCSReadU32(key, u"Style", m_style);
    if (StoresShape()) {
        KDKPtr<KOSRegistry> shapeKey = KCSChildKey(key, u"Shape", false);
        KDKPtr<KOSShape> shape = KCSReadShape(shapeKey.Get());
        if (shape.IsValid()) m_shape = shape;
    }
}

bool KCSDeviceCoreImpl::Register(KOSShape* shape)
{
    KCSDeviceManagerImpl* manager = KCSModule().deviceManager;
    if (manager == nullptr || !KDKEventFactory.IsValid() || shape == nullptr) return false;
    if (!KDKEventFactory->CreateEventSource(static_cast<KCSDevice*>(this), this, &m_source)) return false;
    if (!CloneInto(shape, &m_shape)) return false;
    m_kindName = m_class.IsValid() ? u"Simple" : u"Virtual";
    m_keyName = KeyPrefix() + kpl::Format(u"0x%08X-0x%08X", m_deviceId, m_netId);

    bool storedParent = false;
    if ((m_style & KCS_STYLE_PERSISTENT) != 0) {
        KDKPtr<KOSRegistry> key = KCSOpenKey(RegistryPath(), false);
        if (key.IsValid()) {
            constexpr uint32_t kKept = KCS_STYLE_OFFERED | KCS_STYLE_CONNECTED | KCS_STYLE_ANYWHERE;
            const uint32_t before = m_style;
            LoadSettings(key.Get());
            m_style = (m_style & ~kKept) | (before & kKept);
            storedParent = KCSChildKey(key.Get(), u"Parent", false).IsValid();
        }
    }
    UpdateSurfaceTransform();
    if (m_name.empty()) {
        KDKPtr<KOSString> className;
        if (m_class.IsValid() && m_class->GetName(&className) && className.IsValid())
            m_name = className->GetBuffer();
        else if (!m_class.IsValid() && KDKGetString(u"STR_VIRTUAL_DEVICE") != nullptr)
            m_name = KDKGetString(u"STR_VIRTUAL_DEVICE");
        m_name += u" ";
        m_name += m_netId != 0 ? kpl::Format(u"(#%08X) (#%08X)", m_deviceId, m_netId) : kpl::Format(u"(#%08X)", m_deviceId);
    }
    if (m_description.empty() && m_class.IsValid()) {
        KDKPtr<KOSString> description;
        if (m_class->GetDescription(&description) && description.IsValid()) m_description = description->GetBuffer();
    }
    if (KCSModule().systemProcess) {
        m_writeParentLink = false;
        Save();
        m_writeParentLink = true;
    }
    m_moduleRefs = manager->RegisterDevice(this);
    if (storedParent) {
        KDKPtr<KOSRegistry> key = KCSOpenKey(RegistryPath(), false);
        KDKPtr<KOSRegistry> parentKey = KCSChildKey(key.Get(), u"Parent", false);
        if (parentKey.IsValid()) ReadParentLink(parentKey.Get(), false);
    }
    return true;
}

KCSDeviceCoreImpl* KCSDeviceImpl::Create(const char16_t* name, const char16_t* description, KOSShape* shape,
                                         uint32_t deviceId, uint32_t netId, uint32_t style)
{
    auto* device = new KCSDeviceImpl(deviceId, style, netId, name, description);
    if (!device->Register(shape)) {
        device->Release();
        return nullptr;
    }
    return device;
}
