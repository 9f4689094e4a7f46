#include "KCSControlPanelCoreImpl.h"

#include <cmath>
#include <cstdio>

#include "KCSControlPanelManagerImpl.h"
#include "KCSPanelPlacement.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kos/KOSObjectFactory.h"
#include "kpl/text.h"

namespace {

constexpr uint32_t kPanelRelationship = KCS_REL_REGION | KCS_REL_INPUT | KCS_REL_EXCLUSIVE;
constexpr uint32_t kAnyDevice = 0xFFFFFFFF;

template <class T>
KDKPtr<T> CloneOf(T* object)
{
    KDKPtr<T> copy;
    KOSObject* made = nullptr;
    if (object != nullptr && object->Clone(&made) && made != nullptr) copy.Attach(static_cast<T*>(made));
    return copy;
}

bool NewString(const std::u16string& text, KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(text.c_str(), out) && *out != nullptr;
}

KOSRECT BoundsOf(KOSShape* shape)
{
    KOSRECT r{};
    if (shape != nullptr) shape->GetBounds(&r);
    return r;
}

// The pen value handed to handlers: 0 for a generic pen, the stylus id, the eraser width's
// ceiling, −1 for anything else.
int32_t PenValue(KCSPen* pen)
{
    if (pen == nullptr) return -1;
    switch (pen->GetKind()) {
    case 0:
        return 0;
    case 1: {
        KDKPtr<KCSStylus> stylus;
        if (pen->QueryInterface(&IID_KCSStylus, reinterpret_cast<void**>(&stylus)) && stylus.IsValid())
            return static_cast<int32_t>(stylus->GetStylusID());
        return -1;
    }
    case 2: {
        KDKPtr<KCSEraser> eraser;
        if (pen->QueryInterface(&IID_KCSEraser, reinterpret_cast<void**>(&eraser)) && eraser.IsValid())
            return static_cast<int32_t>(std::ceil(eraser->GetWidth()));
        return -1;
    }
    default:
        return -1;
    }
}

} // namespace

KCSControlPanelCoreImpl::KCSControlPanelCoreImpl(KCSControlPanelManagerImpl* manager, const char16_t* systemName,
                                                 const char16_t* displayName, uint32_t style, KGSImage* display,
                                                 KGSImage* icon, KOSShape* form, KCSControlPanelCallback* handler)
    : KCSPanelRefCounted(0), m_manager(manager), m_systemName(systemName != nullptr ? systemName : u""),
      m_displayName(displayName != nullptr ? displayName : u""), m_style(style), m_display(CloneOf(display)),
      m_icon(CloneOf(icon)), m_form(CloneOf(form)), m_handler(handler)
{
    if (!KDKEventFactory.IsValid()) return;
    KDKEventFactory->CreateEventListener(this, false, &m_listener);
    KDKEventFactory->GetEventHost(&m_host);
    m_deviceEventType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE);
}

bool KCSControlPanelCoreImpl::IsComplete() const
{
    return m_display.IsValid() && m_icon.IsValid() && m_form.IsValid() && m_listener.IsValid() && m_host.IsValid();
}

void KCSControlPanelCoreImpl::DetachManager() { m_manager = nullptr; }

KCSControlPanelCoreImpl::~KCSControlPanelCoreImpl() = default;

void KCSControlPanelCoreImpl::OnLastRelease()
{
    if (m_manager != nullptr) m_manager->ForgetPanel(m_systemName);
    for (;;) {
        uint32_t id = KCS_NO_INSTANCE;
        {
            std::lock_guard lock(m_lock);
            if (m_instances.empty()) break;
            id = m_instances.begin()->first;
        }
        RemoveInstance(id);
    }
}

bool KCSControlPanelCoreImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && (*id == IID_KOSInterface || *id == IID_KCSControlPanel)) {
        AddRef();
        *out = static_cast<KCSControlPanel*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KCSControlPanelCoreImpl::GetSystemName(KOSString** out) { return NewString(m_systemName, out); }

bool KCSControlPanelCoreImpl::GetName(KOSString** out) { return NewString(m_displayName, out); }

bool KCSControlPanelCoreImpl::GetDisplayImage(KGSImage** out)
{
    *out = m_display.Get();
    return true;
}

bool KCSControlPanelCoreImpl::GetIcon(KGSImage** out)
{
    *out = m_icon.Get();
    return true;
}

bool KCSControlPanelCoreImpl::GetFormShape(KOSShape** out)
{
    KDKPtr<KOSShape> copy = CloneOf(m_form.Get());
    *out = copy.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

bool KCSControlPanelCoreImpl::AddRegion(const char16_t* name, KOSShape* shape)
{
    KDKPtr<KOSShape> copy = CloneOf(shape);
    std::lock_guard lock(m_lock);
    m_regions.push_back({name != nullptr ? name : u"", copy});
    return true;
}

bool KCSControlPanelCoreImpl::RemoveRegion(const char16_t* name)
{
    std::lock_guard lock(m_lock);
    for (auto it = m_regions.begin(); it != m_regions.end(); ++it)
        if (name != nullptr && it->name == name) {
            m_regions.erase(it);
            break;
        }
    return true;
}

bool KCSControlPanelCoreImpl::GetRegionShape(const char16_t* name, KOSShape** out)
{
    *out = nullptr;
    KDKPtr<KOSShape> copy;
    {
        std::lock_guard lock(m_lock);
        for (const Region& region : m_regions)
            if (name != nullptr && region.name == name) {
                copy = CloneOf(region.shape.Get());
                break;
            }
    }
    if (!copy.IsValid()) return false;
    *out = copy.Get();
    (*out)->AddRef();
    return true;
}

uint32_t KCSControlPanelCoreImpl::GetRegionCount()
{
    std::lock_guard lock(m_lock);
    return static_cast<uint32_t>(m_regions.size());
}

bool KCSControlPanelCoreImpl::GetRegionName(uint32_t index, KOSString** out)
{
    std::u16string name;
    {
        std::lock_guard lock(m_lock);
        if (index >= m_regions.size()) {
            *out = nullptr;
            return false;
        }
        name = m_regions[index].name;
    }
    return NewString(name, out);
}

KCSControlPanelCoreImpl::DeviceKey KCSControlPanelCoreImpl::KeyOf(KCSDevice* device)
{
    uint32_t product = 0;
    KDKPtr<KCSDeviceClass> deviceClass;
    if (device->GetDeviceClass(&deviceClass) && deviceClass.IsValid()) product = deviceClass->GetProductID();
    return {product, device->GetNetID(), device->GetDeviceID()};
}

uint32_t KCSControlPanelCoreImpl::PlaceOnDevice(KCSDevice* device, float x1, float y1, float x2, float y2)
{
    if (device == nullptr || !KDKDeviceFactory.IsValid() || !KDKGeometryFactory.IsValid()) return KCS_NO_INSTANCE;
    // A form or rectangle without extent has no map onto the device: nothing is placed, and the
    // instance already there stays.
    const std::optional<KCSPanelMap> map = KCSMakePanelMap(BoundsOf(m_form.Get()), {x1, y1, x2, y2});
    if (!map) return KCS_NO_INSTANCE;
    RemoveFromDevice(device);
    const DeviceKey key = KeyOf(device);
    {
        std::lock_guard lock(m_lock);
        m_placements.erase(key);
    }
    KDKPtr<KOSShape> shape = CloneOf(m_form.Get());
    KDKPtr<KCSDevice> child;
    if (!KDKDeviceFactory->CreateVirtualDevice(m_systemName.c_str(), u"Control Panel", shape.Get(), kAnyDevice, 0, 0,
                                               &child) ||
        !child.IsValid())
        return KCS_NO_INSTANCE;
    double matrix[6];
    map->GetMatrix(matrix);
    KDKPtr<KOSTransform> transform;
    if (!KDKGeometryFactory->CreateFromMatrix(matrix, &transform) ||
        !child->SetParent(device, static_cast<int32_t>(kPanelRelationship), transform.Get()))
        return KCS_NO_INSTANCE;
    uint32_t id = 0;
    {
        std::lock_guard lock(m_lock);
        id = m_nextInstance++;
        m_instances[id] = child;
        m_instanceByDevice[child->GetUniqueID()] = id;
    }
    KDKPtr<KOSEventSource> source;
    if (child->GetEventSource(&source) && source.IsValid() && m_host.IsValid())
        m_host->AddListener(source.Get(), m_listener.Get());
    {
        std::lock_guard lock(m_lock);
        m_placements[key] = {x1, y1, x2, y2};
    }
    if (m_handler != nullptr) m_handler->OnInstanceAdded(id);
    return id;
}

bool KCSControlPanelCoreImpl::RestorePlacement(KCSDevice* device)
{
    if (device == nullptr) return false;
    const DeviceKey key = KeyOf(device);
    KOSRECT r{};
    bool found = false;
    {
        std::lock_guard lock(m_lock);
        auto it = m_placements.find(key);
        if (it == m_placements.end()) it = m_placements.find({std::get<0>(key), kAnyDevice, kAnyDevice});
        if (it != m_placements.end()) {
            r = it->second;
            found = true;
        }
    }
    if (found) PlaceOnDevice(device, r.left, r.top, r.right, r.bottom);
    return false;
}

void KCSControlPanelCoreImpl::SetDefaultPlacement(uint32_t productId, float x1, float y1, float x2, float y2)
{
    std::lock_guard lock(m_lock);
    m_placements[{productId, kAnyDevice, kAnyDevice}] = {x1, y1, x2, y2};
}

bool KCSControlPanelCoreImpl::RemoveFromDevice(KCSDevice* device)
{
    std::lock_guard lock(m_lock);
    const uint32_t id = GetInstanceId(device, 0);
    if (device != nullptr && id != KCS_NO_INSTANCE) RemoveInstance(id);
    return true;
}

bool KCSControlPanelCoreImpl::RemoveInstance(uint32_t instanceId)
{
    KDKPtr<KCSDevice> child;
    {
        std::lock_guard lock(m_lock);
        auto it = m_instances.find(instanceId);
        if (it == m_instances.end()) return false;
        child = it->second;
        m_instances.erase(it);
        m_instanceByDevice.erase(child->GetUniqueID());
    }
    KDKPtr<KOSEventSource> source;
    if (child->GetEventSource(&source) && source.IsValid() && m_host.IsValid())
        m_host->RemoveListener(source.Get(), m_listener.Get());
    // The virtual device leaves its parent, so no input reaches it any more.
    child->SetParent(nullptr, 0, nullptr);
    if (m_handler != nullptr) m_handler->OnInstanceRemoved(instanceId);
    return true;
}

std::vector<uint32_t> KCSControlPanelCoreImpl::InstancesOn(KCSDevice* device)
{
    std::vector<uint32_t> ids;
    const uint32_t unique = device != nullptr ? device->GetUniqueID() : 0;
    for (const auto& [id, child] : m_instances) {
        if (device != nullptr) {
            KDKPtr<KCSDevice> parent;
            if (!child->GetParent(&parent) || !parent.IsValid() || parent->GetUniqueID() != unique) continue;
        }
        ids.push_back(id);
    }
    return ids;
}

uint32_t KCSControlPanelCoreImpl::GetInstanceCount(KCSDevice* device)
{
    std::lock_guard lock(m_lock);
    return static_cast<uint32_t>(InstancesOn(device).size());
}

uint32_t KCSControlPanelCoreImpl::GetInstanceId(KCSDevice* device, uint32_t index)
{
    std::lock_guard lock(m_lock);
    const std::vector<uint32_t> ids = InstancesOn(device);
    return index < ids.size() ? ids[index] : KCS_NO_INSTANCE;
}

void KCSControlPanelCoreImpl::OnEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event != nullptr ? event->GetData() : nullptr;
    if (data == nullptr || KOSEventTypeOf(data->code) != (m_deviceEventType & 0xFFF) ||
        KOSEventGroupOf(data->code) != 2 || KOSEventCodeOf(data->code) > 2 || data->size < sizeof(KCS_INPUT_EVENT_DATA))
        return;
    const auto* input = static_cast<const KCS_INPUT_EVENT_DATA*>(data);
    auto* source = input->deviceAccessor != nullptr ? static_cast<KCSDevice*>(input->deviceAccessor(input->device, 1))
                                                    : input->device;
    auto* pen = input->penAccessor != nullptr ? static_cast<KCSPen*>(input->penAccessor(input->pen, 1)) : input->pen;
    uint32_t instance = KCS_NO_INSTANCE;
    std::u16string hit;
    KOSRECT hitBounds{};
    {
        std::lock_guard lock(m_lock);
        if (source != nullptr) {
            const auto it = m_instanceByDevice.find(source->GetUniqueID());
            if (it != m_instanceByDevice.end()) instance = it->second;
        }
        for (const Region& region : m_regions)
            if (region.shape.IsValid() && region.shape->Contains(input->x, input->y)) {
                hit = region.name;
                hitBounds = BoundsOf(region.shape.Get());
                break;
            }
    }
    std::fprintf(stderr, "***Current Point [%f,%f] \n", input->x, input->y);
    if (hit.empty() || m_handler == nullptr) return;
    const int32_t value = PenValue(pen);
    switch (KOSEventCodeOf(data->code)) {
    case 0:
        m_handler->OnRegionDown(instance, hit.c_str(), value, input->x, input->y, input->flags);
        break;
    case 1:
        m_handler->OnRegionUp(instance, hit.c_str(), value, input->x, input->y, input->flags);
        break;
    default:
        std::fprintf(stderr, "In %s:{[%f,%f],[%f,%f]} Current Point [%f,%f] \n", kpl::ToUtf8(hit.c_str()).c_str(),
                     hitBounds.left, hitBounds.top, hitBounds.right, hitBounds.bottom, input->x, input->y);
        m_handler->OnRegionMove(instance, hit.c_str(), value, input->x, input->y, input->flags);
        break;
    }
}
