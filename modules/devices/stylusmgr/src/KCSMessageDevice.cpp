#include "KCSMessageDevice.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <new>

#include "KCSDeviceFactoryImpl.h"
#include "KCSDeviceManagerImpl.h"
#include "KCSEventUtil.h"
#include "KCSModuleState.h"
#include "KCSPenImpl.h"
#include "kcs/KCSDeviceClass.h"
#include "kcs/KCSDeviceEvents.h"
#include "kdk/KDKCore.h"

namespace {

constexpr const char16_t* kObjectName = u"KCSMessageDevice";

// A mirrored device's local storage in a client: the figures of the last table or connection
// notice; downloads and clears go to the host as requests, and the results the host sends back
// are cast on this object's source.
class KCSExtendedInterfaces final : public KCSLocalStorage {
public:
    KCSExtendedInterfaces(KCSMessageDevice* owner, KCSDevice* device, const KCS_STORAGE_INFO& info)
        : m_owner(owner), m_device(device), m_info(info)
    {
        KDKEventFactory->CreateEventSource(nullptr, nullptr, &m_source);
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refs); }
    uint32_t Release() override
    {
        const int32_t n = --m_refs;
        if (n == 0) delete this;
        return static_cast<uint32_t>(n);
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (out == nullptr) return false;
        *out = nullptr;
        if (id == nullptr || (*id != IID_KCSLocalStorage && *id != IID_KOSInterface)) return false;
        *out = static_cast<KCSLocalStorage*>(this);
        AddRef();
        return true;
    }
    int32_t GetCapacity() override
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int32_t>(m_info.capacity);
    }
    uint32_t GetStoredSize() override
    {
        std::lock_guard lock(m_mutex);
        return m_info.used;
    }
    // The download runs in the system process: a client can neither drive nor cancel it.
    bool StartDownload() override { return false; }
    bool CancelDownload() override { return false; }
    // Asks the system process for the download, which runs there with its window; the stored
    // strokes and the outcome come back on this object's source.
    bool ShowDownloadWindow(KWSWindow*) override { return Request(0); }
    uint32_t GetDownloadedSize() override { return 0; }
    int32_t GetDownloadRate() override { return 0; }
    bool ClearStorage() override
    {
        std::lock_guard lock(m_mutex);
        if (m_owner == nullptr || !m_owner->SendStorageRequest(m_device, 1)) return false;
        m_info.used = 0;
        return true;
    }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = m_source.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    // The mirror lets go of the device: requests are no longer sent.
    void Detach()
    {
        std::lock_guard lock(m_mutex);
        m_owner = nullptr;
    }

private:
    ~KCSExtendedInterfaces() = default;
    bool Request(uint32_t code)
    {
        std::lock_guard lock(m_mutex);
        return m_owner != nullptr && m_owner->SendStorageRequest(m_device, code);
    }

    std::atomic<int32_t> m_refs{1};
    std::mutex m_mutex;
    KCSMessageDevice* m_owner; // not counted: cleared by Detach before the mirror goes
    KCSDevice* m_device;       // not counted: the capability lives while the mirror holds both
    KCS_STORAGE_INFO m_info;
    KDKPtr<KOSEventSource> m_source;
};

KCS_STORAGE_INFO StorageOf(KCSDevice* device)
{
    KCS_STORAGE_INFO info;
    KDKPtr<KCSLocalStorage> storage;
    if (device != nullptr && device->QueryDeviceInterface(&IID_KCSLocalStorage, reinterpret_cast<void**>(&storage)) &&
        storage.IsValid()) {
        info.hasStorage = 1;
        info.capacity = static_cast<uint32_t>(storage->GetCapacity());
        info.used = storage->GetStoredSize();
    }
    return info;
}

std::u16string TextOf(KOSString* text) { return text != nullptr && text->GetBuffer() != nullptr ? text->GetBuffer() : u""; }

// The device record of a notice about `device`; false for notices that are not sent.
bool DeviceNoticeRecord(uint32_t code, KCSDevice* device, KCSMirrorRecord* rec)
{
    KDKPtr<KOSString> text;
    switch (code) {
    case 0: rec->value = device->GetStyle(); return true;
    case 1:
        device->GetName(&text);
        rec->text = TextOf(text.Get());
        return true;
    case 2:
        device->GetDescription(&text);
        rec->text = TextOf(text.Get());
        return true;
    case 3:
        rec->connected = device->IsConnected();
        rec->storage = StorageOf(device);
        return true;
    case 4: {
        KDKPtr<KOSShape> shape;
        if (!device->GetShape(&shape) || !shape.IsValid()) return false;
        shape->GetBounds(&rec->rect);
        return true;
    }
    case 5: return true;
    case 16: {
        KDKPtr<KCSSimpleDevice> simple;
        KDKPtr<KCSMountingStyle> style;
        if (!device->QueryInterface(&IID_KCSSimpleDevice, reinterpret_cast<void**>(&simple)) ||
            !simple->GetMountingStyle(&style) || !style.IsValid())
            return false;
        if (style->GetName(&text)) rec->text = TextOf(text.Get());
        rec->alignment = style->GetAlignment();
        KDKPtr<KOSTransform> transform;
        rec->matrix = {1, 0, 0, 0, 1, 0};
        if (style->GetTransform(&transform) && transform.IsValid()) transform->GetMatrix(rec->matrix.data());
        KCS_SIZEF size{};
        style->GetMaximumSize(&size);
        rec->maxWidth = size.width, rec->maxHeight = size.height;
        style->GetMinimumSize(&size);
        rec->minWidth = size.width, rec->minHeight = size.height;
        KDKPtr<KOSArray> shapes;
        KDKPtr<KOSShape> current;
        style->GetSurfaceShape(&current);
        if (style->GetSurfaceShapes(&shapes, 0) && shapes.IsValid())
            for (uint32_t i = 0; i < shapes->GetCount(); ++i) {
                KOSInterface* entry = nullptr;
                KOSRECT bounds{};
                if (shapes->GetAt(i, &entry) && entry != nullptr) {
                    auto* shape = static_cast<KOSShape*>(entry);
                    shape->GetBounds(&bounds);
                    if (current.IsValid() && shape->Compare(current.Get()) == 0) rec->shapeIndex = i;
                }
                rec->shapes.push_back(bounds);
            }
        return true;
    }
    default: return false;
    }
}

} // namespace

KCSMessageDevice::KCSMessageDevice(bool host) : m_host(host) {}

KCSMessageDevice::~KCSMessageDevice() = default;

KCSMessageDevice* KCSMessageDevice::Create(bool host, KOSMessageFactory* factory)
{
    if (factory == nullptr) factory = KDKMessageFactory.Get();
    if (factory == nullptr || !KDKEventFactory.IsValid()) return nullptr;
    auto* mirror = new (std::nothrow) KCSMessageDevice(host);
    if (mirror == nullptr) return nullptr;
    const uint32_t ids[] = {0};
    KOSMessageObject* object = nullptr;
    if (!factory->CreateMessageObject(kObjectName, host ? KOS_MESSAGE_OBJECT_HOST : KOS_MESSAGE_OBJECT_CLIENT, mirror,
                                      ids, 1, &object) ||
        object == nullptr) {
        mirror->Release();
        return nullptr;
    }
    mirror->m_object.Attach(object);
    object->GetEventSource(&mirror->m_source);
    return mirror;
}

uint32_t KCSMessageDevice::Release()
{
    const int32_t n = --m_refs;
    if (n == 0) {
        Shutdown();
        delete this;
    }
    return static_cast<uint32_t>(n);
}

bool KCSMessageDevice::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || *id != IID_KOSInterface) return false;
    *out = static_cast<KOSInterface*>(this);
    AddRef();
    return true;
}

void KCSMessageDevice::Shutdown()
{
    m_stopping = true;
    if (m_relay.joinable()) m_relay.join();
    Clear();
}

size_t KCSMessageDevice::Count()
{
    std::lock_guard lock(m_mapLock);
    const size_t n = m_devices.size();
    return n;
}

KCS_DEVICE KCSMessageDevice::KeyOf(KCSDevice* device)
{
    KCS_DEVICE key;
    KDKPtr<KCSDeviceClass> deviceClass;
    if (device->GetDeviceClass(&deviceClass) && deviceClass.IsValid()) key.productId = deviceClass->GetProductID();
    key.deviceId = device->GetDeviceID();
    key.netId = device->GetNetID();
    return key;
}

KCS_PEN_KEY KCSMessageDevice::KeyOf(KCSPen* pen)
{
    KCS_PEN_KEY key{pen->GetKind(), pen->GetOwnerID(), 0};
    if (key.kind == KCS_PEN_STYLUS) {
        KDKPtr<KCSStylus> stylus;
        if (pen->QueryInterface(&IID_KCSStylus, reinterpret_cast<void**>(&stylus))) key.third = stylus->GetStylusID();
    } else if (key.kind == KCS_PEN_ERASER) {
        KDKPtr<KCSEraser> eraser;
        if (pen->QueryInterface(&IID_KCSEraser, reinterpret_cast<void**>(&eraser))) {
            const float width = eraser->GetWidth();
            std::memcpy(&key.third, &width, 4);
        }
    }
    return key;
}

// ---- the device table ----

bool KCSMessageDevice::GetValue(uint32_t id, KOSData** out)
{
    *out = nullptr;
    if (!m_host || id != 0) return false;
    std::vector<KCSDeviceTableEntry> entries;
    m_mapLock.lock();
    for (const auto& [key, device] : m_devices) entries.push_back({key, device->GetStyle(), StorageOf(device)});
    m_mapLock.unlock();
    const std::vector<uint8_t> table = KCSEncodeDeviceTable(entries);
    return KDKObjectFactory->CreateData(table.data(), static_cast<uint32_t>(table.size()), true, out);
}

bool KCSMessageDevice::SetValue(uint32_t id, const void* data, uint32_t size)
{
    if (m_host || id != 0) return false;
    const auto table = KCSDecodeDeviceTable(static_cast<const uint8_t*>(data), size);
    if (!table) return false;
    std::map<KCS_DEVICE, KCSDeviceTableEntry> wanted;
    for (const KCSDeviceTableEntry& e : *table) wanted[e.key] = e;
    m_mapLock.lock();
    std::vector<KCS_DEVICE> additions, removals;
    for (const auto& [key, entry] : wanted)
        if (m_devices.find(key) == m_devices.end()) additions.push_back(key);
    for (const auto& [key, device] : m_devices)
        if (wanted.find(key) == wanted.end()) removals.push_back(key);
    bool virtualChanged = false;
    for (const KCS_DEVICE& key : removals) {
        virtualChanged |= key.productId == 0;
        RemoveMirroredDevice(key);
    }
    for (const KCS_DEVICE& key : additions) {
        KDKPtr<KCSDevice> device;
        if (key.productId != 0 && KCSModule().deviceFactory != nullptr)
            KCSModule().deviceFactory->CreateDevice(key.productId, key.deviceId, key.netId, &device);
        virtualChanged |= key.productId == 0;
        AddMirroredDevice(key, device.Get());
        if (!device.IsValid()) continue;
        const KCSDeviceTableEntry& entry = wanted[key];
        SetCapabilities(device.Get(), entry.storage);
        const uint32_t w = device->GetStyle(), b = entry.style;
        device->ModifyStyle(w & ~b, b & ~w & ~KCS_STYLE_CONNECTED);
        if ((b & KCS_STYLE_CONNECTED) != 0 && (w & KCS_STYLE_CONNECTED) == 0) {
            auto it = m_capabilities.find(device.Get());
            device->Connect(it != m_capabilities.end() ? it->second.Get() : nullptr);
        }
    }
    m_mapLock.unlock();
    if (virtualChanged) ReloadParentLinks();
    return true;
}

void KCSMessageDevice::EditDeviceMap(const std::function<void()>& edit)
{
    // In the host the table is marked changed under the message object's lock, whose outermost
    // release sends it to the clients at once. That lock comes before the map's: the message
    // object holds it while it reads the table.
    KOSMessageObject* object = m_host ? m_object.Get() : nullptr;
    if (object != nullptr) object->Lock();
    m_mapLock.lock();
    edit();
    if (object != nullptr) object->SetValueChanged(0);
    m_mapLock.unlock();
    if (object != nullptr) object->Unlock();
}

void KCSMessageDevice::AddMirroredDevice(const KCS_DEVICE& key, KCSDevice* device)
{
    EditDeviceMap([&] {
        if (!m_host && device != nullptr) device->AddRef();
        m_devices[key] = device;
    });
}

void KCSMessageDevice::RemoveMirroredDevice(const KCS_DEVICE& key)
{
    EditDeviceMap([&] {
        auto it = m_devices.find(key);
        if (it == m_devices.end()) return;
        KCSDevice* device = it->second;
        m_devices.erase(it);
        if (m_host || device == nullptr) return;
        if (device->IsConnected()) device->Disconnect();
        if (auto cap = m_capabilities.find(device); cap != m_capabilities.end()) {
            static_cast<KCSExtendedInterfaces*>(cap->second.Get())->Detach();
            m_capabilities.erase(cap);
        }
        device->Release();
    });
}

void KCSMessageDevice::SetCapabilities(KCSDevice* device, const KCS_STORAGE_INFO& storage)
{
    if (auto cap = m_capabilities.find(device); cap != m_capabilities.end()) {
        static_cast<KCSExtendedInterfaces*>(cap->second.Get())->Detach();
        m_capabilities.erase(cap);
    }
    if (storage.hasStorage == 1) {
        KDKPtr<KCSLocalStorage> extended;
        extended.Attach(new KCSExtendedInterfaces(this, device, storage));
        m_capabilities[device] = extended;
    }
}

void KCSMessageDevice::ReloadParentLinks()
{
    KDKPtr<KOSList> devices;
    if (KCSModule().deviceManager == nullptr || !KCSModule().deviceManager->GetDevices(0, 0, &devices, 0)) return;
    KDKPtr<KOSEnumeration> walk;
    KOSInterface* item = nullptr;
    if (devices->GetEnumeration(&walk))
        while (walk->HasMoreElements() && walk->GetNextElement(&item))
            if (item != nullptr) static_cast<KCSDevice*>(item)->ModifyStyle(0xFFFFFFFF, 0xFFFFFFFF);
}

void KCSMessageDevice::OnDisconnected() { Clear(); }

void KCSMessageDevice::Clear()
{
    m_mapLock.lock();
    std::map<KCS_DEVICE, KCSDevice*> devices;
    devices.swap(m_devices);
    for (auto& [device, cap] : m_capabilities) static_cast<KCSExtendedInterfaces*>(cap.Get())->Detach();
    m_capabilities.clear();
    m_mapLock.unlock();
    if (m_host) return;
    for (auto& [key, device] : devices)
        if (device != nullptr) {
            if (device->IsConnected()) device->Disconnect();
            device->Release();
        }
}

void KCSMessageDevice::DeviceRegistered(KCSDevice* device)
{
    if (m_host && device != nullptr) AddMirroredDevice(KeyOf(device), device);
}

void KCSMessageDevice::DeviceDropped(KCSDevice* device)
{
    if (m_host && device != nullptr) RemoveMirroredDevice(KeyOf(device));
}

// ---- forwarding ----

void KCSMessageDevice::Cast(const KOS_EVENT_DATA* record)
{
    std::vector<uint8_t> copy(reinterpret_cast<const uint8_t*>(record), reinterpret_cast<const uint8_t*>(record) + record->size);
    auto* header = reinterpret_cast<KOS_EVENT_DATA*>(copy.data());
    header->context = m_source.Get();
    header->accessor = KOSEventAccessor;
    KDKPtr<KOSEvent> event;
    if (m_source.IsValid() && KDKEventFactory->CreateEvent(header, &event)) m_source->Cast(event.Get());
}

bool KCSMessageDevice::ForwardPenEvent(KOSEvent* event)
{
    if (!m_host || event == nullptr || event->GetData() == nullptr) return false;
    Cast(event->GetData());
    return true;
}

bool KCSMessageDevice::ForwardDeviceEvent(KOSEvent* event)
{
    if (event == nullptr || event->GetData() == nullptr) return false;
    const uint32_t code = event->GetType() & 0xFFFF;
    if (!m_host && code != KCS_NOTICE_SHAPE) return false;
    Cast(event->GetData());
    return true;
}

bool KCSMessageDevice::SendStorageRequest(KCSDevice* device, uint32_t code)
{
    if (m_host || device == nullptr) return false;
    KCS_DEVICE_NOTICE_DATA record{};
    record.size = sizeof record;
    record.code = KCSEventCode(KCSModule().storageEventType, 0xFF00 | (code & 0xFF));
    record.device = device;
    record.deviceAccessor = KOSEventAccessor;
    Cast(&record);
    return true;
}

bool KCSMessageDevice::CreateNotificationData(KOSEvent* event, KOSData** out)
{
    *out = nullptr;
    const KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr) return false;
    const uint32_t type = KOSEventTypeOf(data->code), group = KOSEventGroupOf(data->code), code = KOSEventCodeOf(data->code);
    const KCSModuleState& state = KCSModule();
    KCSMirrorRecord rec;
    rec.group = group;
    rec.code = code;
    auto setKey = [&](const KCS_DEVICE& key) { rec.key = {key.productId, key.deviceId, key.netId}; };
    if (type == (state.deviceEventType & 0xFFF)) {
        if (group == 0 || data->size < sizeof(KCS_DEVICE_NOTICE_DATA)) return false;
        KCSDevice* device = static_cast<const KCS_DEVICE_NOTICE_DATA*>(data)->device;
        if (device == nullptr) return false;
        rec.kind = KCS_RECORD_DEVICE;
        if (group == 1) {
            if (!DeviceNoticeRecord(code, device, &rec)) return false;
        } else if (group == 2 && code <= 2) {
            if (data->size < sizeof(KCS_INPUT_EVENT_DATA)) return false;
            const auto* input = static_cast<const KCS_INPUT_EVENT_DATA*>(data);
            if (input->pen == nullptr) return false;
            rec.value = input->flags;
            rec.pen = KeyOf(input->pen);
            rec.x = input->x;
            rec.y = input->y;
        } else if (group == 2 && code == 3) {
            if (data->size < sizeof(KCS_COMMAND_EVENT_DATA)) return false;
            rec.value = static_cast<const KCS_COMMAND_EVENT_DATA*>(data)->command;
        } else {
            return false;
        }
        setKey(KeyOf(device));
    } else if (type == (state.penEventType & 0xFFF)) {
        if (group != 1 || data->size < sizeof(KCS_PEN_NOTICE_DATA)) return false;
        KCSPen* pen = static_cast<const KCS_PEN_NOTICE_DATA*>(data)->pen;
        if (pen == nullptr) return false;
        rec.kind = KCS_RECORD_PEN;
        const KCS_PEN_KEY key = KeyOf(pen);
        rec.key = {key.kind, key.ownerId, key.third};
        if (code == 0) {
            rec.value = pen->GetStyle();
        } else if (code == 1 || code == 2) {
            KDKPtr<KCSStylus> stylus;
            if (pen->QueryInterface(&IID_KCSStylus, reinterpret_cast<void**>(&stylus))) {
                if (code == 1) {
                    rec.value = stylus->GetColor();
                } else {
                    const float width = stylus->GetWidth();
                    std::memcpy(&rec.value, &width, 4);
                }
            }
        }
    } else if (type == (state.storageEventType & 0xFFF)) {
        rec.kind = KCS_RECORD_STORAGE;
        if (group == 255) {
            if (data->size < sizeof(KCS_DEVICE_NOTICE_DATA)) return false;
            KCSDevice* device = static_cast<const KCS_DEVICE_NOTICE_DATA*>(data)->device;
            if (device == nullptr) return false;
            setKey(KeyOf(device));
        } else {
            // Relayed results carry the device's key in their last 12 bytes.
            if (data->size < sizeof(KOS_EVENT_DATA) + 12) return false;
            const auto* tail = reinterpret_cast<const uint8_t*>(data) + data->size - 12;
            KCS_DEVICE key;
            std::memcpy(&key, tail, 12);
            setKey(key);
            if (group == 1 && code == 0) {
                rec.value = static_cast<uint32_t>(static_cast<const KCS_STORAGE_BUTTON_DATA*>(data)->command);
            } else if (group == 1 && code == 1) {
                const auto* stroke = static_cast<const KCS_STORAGE_STROKE_DATA*>(data);
                if (stroke->pen == nullptr || data->size < KCSStrokeRecordSize(stroke->count) + 12) return false;
                rec.pen = KeyOf(stroke->pen);
                rec.points.resize(stroke->count);
                std::memcpy(rec.points.data(), stroke->points, sizeof(KOS_POINTF) * stroke->count);
            } else if (!(group == 3 && (code == 1 || code == 2))) {
                return false;
            }
        }
    } else {
        return false;
    }
    const std::vector<uint8_t> bytes = KCSEncodeRecord(rec);
    if (bytes.empty()) return false;
    return KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), true, out);
}

// ---- applying received records ----

KCSDevice* KCSMessageDevice::FindDevice(const std::array<uint32_t, 3>& key)
{
    KDKPtr<KOSList> devices;
    if (KCSModule().deviceManager == nullptr || !KCSModule().deviceManager->GetDevices(0, 0, &devices, 0)) return nullptr;
    KDKPtr<KOSEnumeration> walk;
    KOSInterface* item = nullptr;
    if (devices->GetEnumeration(&walk))
        while (walk->HasMoreElements() && walk->GetNextElement(&item)) {
            auto* device = static_cast<KCSDevice*>(item);
            const KCS_DEVICE k = KeyOf(device);
            if (k.productId == key[0] && k.deviceId == key[1] && k.netId == key[2]) {
                device->AddRef();
                return device;
            }
        }
    return nullptr;
}

KDKPtr<KCSPen> KCSMessageDevice::FindPen(const KCS_PEN_KEY& key)
{
    KDKPtr<KCSPen> found;
    KDKPtr<KOSList> pens;
    if (KCSModule().penManager == nullptr || !KCSModule().penManager->GetPens(0, 0, &pens, 0)) return found;
    KDKPtr<KOSEnumeration> walk;
    KOSInterface* item = nullptr;
    if (pens->GetEnumeration(&walk))
        while (!found.IsValid() && walk->HasMoreElements() && walk->GetNextElement(&item)) {
            auto* pen = static_cast<KCSPen*>(item);
            if (KCSPenKeyMatches(key, KeyOf(pen))) found = pen;
        }
    return found;
}

bool KCSMessageDevice::CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out)
{
    *out = nullptr;
    const auto rec = KCSDecodeRecord(static_cast<const uint8_t*>(data), size);
    if (!rec) return false;
    if (rec->kind == KCS_RECORD_DEVICE) {
        ApplyDevice(*rec);
    } else if (rec->kind == KCS_RECORD_PEN && rec->group == 1) {
        const KDKPtr<KCSPen> pen = FindPen({rec->key[0], rec->key[1], rec->key[2]});
        if (!pen.IsValid()) return false;
        KDKPtr<KCSStylus> stylus;
        if (rec->code == 0) {
            const uint32_t local = pen->GetStyle();
            pen->ModifyStyle(local & ~rec->value, rec->value & ~local);
        } else if (pen->QueryInterface(&IID_KCSStylus, reinterpret_cast<void**>(&stylus))) {
            if (rec->code == 1) {
                stylus->SetColor(rec->value);
            } else if (rec->code == 2) {
                float width;
                std::memcpy(&width, &rec->value, 4);
                stylus->SetWidth(width);
            }
        }
    } else if (rec->kind == KCS_RECORD_STORAGE) {
        ApplyStorage(*rec);
    }
    return false;
}

void KCSMessageDevice::ApplyDevice(const KCSMirrorRecord& rec)
{
    KDKPtr<KCSDevice> device;
    device.Attach(FindDevice(rec.key));
    if (!device.IsValid()) return;
    const uint32_t gc = rec.group << 8 | rec.code;
    switch (gc) {
    case KCS_NOTICE_STYLE: {
        const uint32_t w = device->GetStyle();
        device->ModifyStyle(w & ~rec.value, rec.value & ~w);
        break;
    }
    case KCS_NOTICE_NAME: device->SetName(rec.text.c_str()); break;
    case KCS_NOTICE_DESCRIPTION: device->SetDescription(rec.text.c_str()); break;
    case KCS_NOTICE_CONNECTION: {
        KDKPtr<KCSLocalStorage> cap;
        m_mapLock.lock();
        SetCapabilities(device.Get(), rec.storage);
        if (auto it = m_capabilities.find(device.Get()); it != m_capabilities.end()) cap = it->second;
        m_mapLock.unlock();
        if (rec.connected)
            device->Connect(cap.Get());
        else
            device->Disconnect();
        break;
    }
    case KCS_NOTICE_SHAPE: {
        KDKPtr<KOSShape> shape;
        if (KDKGeometryFactory->CreateRectShape(rec.rect.left, rec.rect.top, rec.rect.right, rec.rect.bottom, nullptr, &shape))
            device->SetShape(shape.Get());
        break;
    }
    case KCS_NOTICE_PLACEMENT: ReloadParentLinks(); break;
    case KCS_NOTICE_MOUNTING_STYLE: {
        KDKPtr<KOSTransform> transform;
        KDKPtr<KOSArray> shapes;
        KDKPtr<KCSMountingStyle> style;
        KDKPtr<KCSSimpleDevice> simple;
        if (!KDKGeometryFactory->CreateFromMatrix(rec.matrix.data(), &transform) || !KDKObjectFactory->CreateArray(&shapes) ||
            KCSModule().deviceFactory == nullptr)
            break;
        for (const KOSRECT& r : rec.shapes) {
            KDKPtr<KOSShape> shape;
            if (KDKGeometryFactory->CreateRectShape(r.left, r.top, r.right, r.bottom, nullptr, &shape)) shapes->Add(shape.Get());
        }
        if (KCSModule().deviceFactory->CreateMountingStyle(rec.text.c_str(), rec.alignment, transform.Get(), shapes.Get(),
                                                           static_cast<int32_t>(rec.shapeIndex), rec.minWidth,
                                                           rec.minHeight, rec.maxWidth, rec.maxHeight, &style, 0) &&
            device->QueryInterface(&IID_KCSSimpleDevice, reinterpret_cast<void**>(&simple)))
            simple->SetMountingStyle(style.Get());
        break;
    }
    case KCS_INPUT_DOWN:
    case KCS_INPUT_UP:
    case KCS_INPUT_MOVE: {
        const KDKPtr<KCSPen> pen = FindPen(rec.pen);
        KDKPtr<KOSEventSource> source;
        if (!pen.IsValid() || !device->GetEventSource(&source)) break;
        KCS_INPUT_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = KCSEventCode(KCSModule().deviceEventType, gc);
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        record.device = device.Get();
        record.deviceAccessor = KOSEventAccessor;
        record.pen = pen.Get();
        record.penAccessor = KOSEventAccessor;
        record.x = rec.x;
        record.y = rec.y;
        record.flags = rec.value;
        KCSCast(source.Get(), record);
        break;
    }
    case KCS_INPUT_COMMAND: {
        KDKPtr<KOSEventSource> source;
        if (!device->GetEventSource(&source)) break;
        KCS_COMMAND_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = KCSEventCode(KCSModule().deviceEventType, gc);
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        record.device = device.Get();
        record.deviceAccessor = KOSEventAccessor;
        record.command = rec.value;
        KCSCast(source.Get(), record);
        break;
    }
    default: break;
    }
}

void KCSMessageDevice::ApplyStorage(const KCSMirrorRecord& rec)
{
    KDKPtr<KCSDevice> device;
    device.Attach(FindDevice(rec.key));
    if (!device.IsValid()) return;
    if (rec.group == 255) {
        if (!m_host) return;
        if (rec.code == 0) {
            // The download runs on a thread of its own, so the bus keeps moving meanwhile.
            if (m_relaying.exchange(true)) return;
            if (m_relay.joinable()) m_relay.join();
            m_relay = std::thread([this, device, key = KeyOf(device.Get())] {
                RelayDownload(device, key);
                m_relaying = false;
            });
        } else if (rec.code == 1) {
            KDKPtr<KCSLocalStorage> storage;
            if (device->QueryDeviceInterface(&IID_KCSLocalStorage, reinterpret_cast<void**>(&storage)) && storage.IsValid())
                storage->ClearStorage();
        }
        return;
    }
    // Results for a client: re-cast on the mirrored device's storage.
    KDKPtr<KCSLocalStorage> storage;
    KDKPtr<KOSEventSource> source;
    if (!device->QueryDeviceInterface(&IID_KCSLocalStorage, reinterpret_cast<void**>(&storage)) || !storage.IsValid() ||
        !storage->GetEventSource(&source))
        return;
    const uint32_t code = KCSEventCode(KCSModule().storageEventType, rec.group << 8 | rec.code);
    if (rec.group == 1 && rec.code == 0) {
        KCS_STORAGE_BUTTON_DATA record{};
        record.size = sizeof record;
        record.code = code;
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        record.command = static_cast<int32_t>(rec.value);
        KCSCast(source.Get(), record);
    } else if (rec.group == 1 && rec.code == 1) {
        const KDKPtr<KCSPen> pen = FindPen(rec.pen);
        if (!pen.IsValid()) return;
        const auto n = static_cast<uint32_t>(rec.points.size());
        std::vector<uint8_t> buffer(KCSStrokeRecordSize(std::max<uint32_t>(n, 1)));
        auto* record = reinterpret_cast<KCS_STORAGE_STROKE_DATA*>(buffer.data());
        record->size = static_cast<uint32_t>(buffer.size());
        record->code = code;
        record->context = source.Get();
        record->accessor = KOSEventAccessor;
        record->pen = pen.Get();
        record->penAccessor = KOSEventAccessor;
        record->count = n;
        if (n > 0) std::memcpy(reinterpret_cast<uint8_t*>(record->points), rec.points.data(), sizeof(KOS_POINTF) * n);
        KCSCast(source.Get(), *record);
    } else if (rec.group == 3) {
        KCSCast(source.Get(), KOS_EVENT_DATA{sizeof(KOS_EVENT_DATA), code, source.Get(), KOSEventAccessor});
    }
}

void KCSMessageDevice::RelayDownload(KDKPtr<KCSDevice> device, KCS_DEVICE key)
{
    KDKPtr<KCSLocalStorage> storage;
    KDKPtr<KOSEventSource> source;
    KDKPtr<KOSEventQueue> queue;
    if (!device->QueryDeviceInterface(&IID_KCSLocalStorage, reinterpret_cast<void**>(&storage)) || !storage.IsValid() ||
        !storage->GetEventSource(&source) || !KDKEventFactory->CreateEventQueue(&queue) || !source->AddQueue(queue.Get()))
        return;
    // The record with the device's key appended, for the clients.
    auto relay = [&](const KOS_EVENT_DATA* data) {
        std::vector<uint8_t> copy(reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + data->size);
        copy.resize(copy.size() + 12);
        std::memcpy(copy.data() + data->size, &key, 12);
        reinterpret_cast<KOS_EVENT_DATA*>(copy.data())->size = static_cast<uint32_t>(copy.size());
        Cast(reinterpret_cast<const KOS_EVENT_DATA*>(copy.data()));
    };
    // Without a download dialog the download runs until its outcome: failed, or decoded. It also
    // ends when the device's link goes, when the download goes quiet for the idle limit, and when
    // the mirror shuts down; the clients are then told that it failed.
    const uint32_t type = KCSModule().storageEventType & 0xFFF;
    bool ended = !storage->StartDownload();
    bool failed = ended;
    auto last = std::chrono::steady_clock::now();
    while (!ended) {
        KDKPtr<KOSEvent> event;
        if (!queue->Peek(&event) || !event.IsValid()) {
            if (m_stopping || !device->IsConnected() || std::chrono::steady_clock::now() - last > m_relayIdleLimit.load()) {
                storage->CancelDownload();
                failed = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        event.Release();
        if (!queue->WaitPop(&event) || !event.IsValid()) continue;
        last = std::chrono::steady_clock::now();
        const KOS_EVENT_DATA* data = event->GetData();
        if (data == nullptr || KOSEventTypeOf(data->code) != type) continue;
        const uint32_t gc = data->code & 0xFFFF;
        ended = gc == KCS_STORAGE_FAILED || gc == KCS_STORAGE_DECODED || gc == KCS_STORAGE_DECODE_FAILED;
        // A failed transfer has no record of its own for the clients: it goes as a failed decoding.
        failed = gc == KCS_STORAGE_FAILED;
        if (gc == KCS_STORAGE_BUTTON || gc == KCS_STORAGE_STROKE || gc == KCS_STORAGE_DECODED ||
            gc == KCS_STORAGE_DECODE_FAILED)
            relay(data);
    }
    source->RemoveQueue(queue.Get());
    if (failed) {
        const KOS_EVENT_DATA outcome{sizeof(KOS_EVENT_DATA), KCSEventCode(KCSModule().storageEventType, KCS_STORAGE_DECODE_FAILED),
                                     m_source.Get(), KOSEventAccessor};
        relay(&outcome);
    }
}
