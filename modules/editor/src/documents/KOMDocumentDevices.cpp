// The capture device attached to a notebook: attaching and detaching it (with the message
// manager's owner table), the device list of the device menu, attaching one when a notebook
// starts, and the reactions to device notices, connection changes and interactive mode.
#include <map>

#include "KOMDeviceManagerImpl.h"
#include "KOMDocumentManagerImpl.h"
#include "KOMEditorGlobals.h"
#include "KOMGeometryHelpers.h"
#include "KOMHandOut.h"
#include "KOMHelperSupport.h"
#include "KOMMessageManagerImpl.h"
#include "KOMDocumentMedia.h"
#include "KOMPageQueries.h"
#include "kcs/KCSDevice.h"
#include "kcs/KCSLocalStorage.h"
#include "kdk/KDKInteractiveDeclarations.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kom/KOMEditorEvents.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMObjectPen.h"

namespace {

constexpr uint32_t kDeviceListCommands[] = {KOM_COMMAND_CONNECT_DEVICE, KOM_COMMAND_CONNECT_DEVICE + 1,
                                            KOM_COMMAND_CONNECT_DEVICE + 2, KOM_COMMAND_CONNECT_DEVICE + 3,
                                            KOM_COMMAND_DOWNLOAD_INK};

// Device notice kinds (group 1 codes).
enum : uint32_t {
    kNoticeStyle = 0,
    kNoticeConnection = 3,
    kNoticeShape = 4,
    kNoticePlacement = 5,
    kNoticeChildren = 6,
    kNoticeMountingStyle = 16,
};

bool IsUsableDevice(KCSDevice* device, bool connectionRequired)
{
    return (device->GetStyle() & KCS_STYLE_OFFERED) != 0 && device->GetRelationship() == 0 &&
           (!connectionRequired || device->IsConnected());
}

// Takes the lock of the message manager's message object for one scope.
class MessageObjectLock {
public:
    explicit MessageObjectLock(KOMMessageManager* messages)
        : m_object(messages != nullptr ? messages->GetMessageObject() : nullptr)
    {
        if (m_object != nullptr) m_object->Lock();
    }
    ~MessageObjectLock() { Unlock(); }
    MessageObjectLock(const MessageObjectLock&) = delete;
    MessageObjectLock& operator=(const MessageObjectLock&) = delete;
    void Unlock()
    {
        if (m_object != nullptr) m_object->Unlock();
        m_object = nullptr;
    }

private:
    KOSMessageObject* m_object;
};

} // namespace

void KOMDocumentManagerImpl::ListenToStorage(bool listen)
{
    if (listen) {
        if (m_storageSource.IsValid() || !m_deviceStorage.IsValid()) return;
        if (m_deviceStorage->GetEventSource(&m_storageSource) && m_storageSource.IsValid())
            m_eventManager->Attach(m_storageSource.Get());
    } else if (m_storageSource.IsValid()) {
        m_eventManager->Detach(m_storageSource.Get());
        m_storageSource.Release();
    }
}

void KOMDocumentManagerImpl::DetachCurrentDevice()
{
    if (!m_connectedDevice.IsValid()) return;
    if (m_deviceSource.IsValid()) {
        if (m_eventManager.IsValid()) m_eventManager->Detach(m_deviceSource.Get());
        m_deviceSource.Release();
    }
    if (m_deviceStorage.IsValid()) {
        SetDownloading(false, false);
        if (m_eventManager.IsValid()) ListenToStorage(false);
        m_deviceStorage.Release();
    }
    if (m_eraserTimer.IsValid()) {
        m_eraserTimer->Stop();
        if (m_eventManager.IsValid()) m_eventManager->Detach(m_eraserTimer.Get());
        m_eraserTimer.Release();
    }
    EndDeviceStroke();
    KOM_DEVICE_ID key{};
    if (KDKPtr<KOMMessageManagerImpl> messages = KOMHeldMessageManager();
        messages.IsValid() && KOMGetDeviceKey(m_connectedDevice.Get(), &key))
        messages->DetachDevice(this, key);
    m_connectedDevice.Release();
    m_deviceOnline = false;
    m_devicePen.Release();
}

void KOMDocumentManagerImpl::ConnectDevice(KCSDevice* device)
{
    KDKPtr<KCSDevice> held = device; // the caller's entry may go with the device list
    // The question about interactive mode is a modal window: it is asked before the message
    // manager's lock is taken, so that the bus keeps delivering while it is open.
    bool attach = device != nullptr;
    if (attach && IsInteractiveDevice(device, false)) {
        std::u16string text = KOMResourceString(u"STR_DISCONNECT_INTERACTIVE");
        if (const size_t at = text.find(u"%ls"); at != std::u16string::npos) text.replace(at, 3, m_name);
        attach = KDKMessageBox(m_hostWindow.Get(), m_name.c_str(), text.c_str(), 0xE) == 4;
        if (attach) DisableInteractiveMode();
    }

    KDKPtr<KOMMessageManagerImpl> messages = KOMHeldMessageManager();
    MessageObjectLock lock(messages.Get());
    const bool hadDevice = m_connectedDevice.IsValid();
    DetachCurrentDevice();
    KOM_DEVICE_ID key{};
    if (attach && KOMGetDeviceKey(device, &key)) {
        if (messages.IsValid()) messages->AttachDevice(this, key);
        if (KOMObjectFactory* factory = KOMEditorModule().objectFactory.Get())
            factory->CreateStrokePen(0.0f, 0xFF000000, 0xFF, 0, 0, &m_devicePen);
        else if (auto root = KOMRootService<KOMObjectFactory>(IID_KOMObjectFactory); root.IsValid())
            root->CreateStrokePen(0.0f, 0xFF000000, 0xFF, 0, 0, &m_devicePen);
        m_connectedDevice = device;
        m_deviceOnline = device->IsConnected();
        KOS_EVENT_DATA flush{};
        flush.size = sizeof flush;
        flush.code = KOSMakeEventCode(KOMEventType(KOM_EVENT_DOCUMENT), KOM_DOCUMENT_GROUP_ERASER, 0);
        KDKPtr<KOSEvent> tick;
        if (KDKEventFactory.IsValid() && KDKEventFactory->CreateEvent(&flush, &tick))
            KDKEventFactory->CreateTimerEventSource(nullptr, 200, true, tick.Get(), &m_eraserTimer);
        if (m_eraserTimer.IsValid()) m_eventManager->Attach(m_eraserTimer.Get());
        if (device->GetEventSource(&m_deviceSource) && m_deviceSource.IsValid())
            m_eventManager->Attach(m_deviceSource.Get());
        float width = 0, height = 0;
        if (GetDevicePageSize(device, &width, &height)) ApplyPageSize(width, height);
    }
    if (!m_connectedDevice.IsValid()) {
        if (m_document.IsValid() && IsDocumentBlank(m_document.Get())) {
            if (m_pageTemplate.IsValid()) SetPageSize(m_pageTemplate.Get(), 1024, 768);
            KDKPtr<KOMPageObject> current;
            if (m_document->GetCurrentPage(&current) && current.IsValid()) SetPageSize(current.Get(), 1024, 768);
            m_document->ClearUndo();
            m_document->ClearRedo();
            SetModified(false);
        }
    } else if (m_connectedDevice->QueryDeviceInterface(&IID_KCSLocalStorage, reinterpret_cast<void**>(&m_deviceStorage)) &&
               m_deviceStorage.IsValid()) {
        ListenToStorage(true);
    }
    for (const auto& control : Controls()) {
        if (hadDevice) control->OnDeviceDetached();
        if (m_connectedDevice.IsValid()) control->OnDeviceAttached(m_connectedDevice.Get());
    }
    InvalidateViewGraphics();
    RedrawViews();
    // The download runs behind the device's own modal window: not under the lock either.
    lock.Unlock();
    KOMSettingsManager* settings = KOMEditorModule().settingsManager.Get();
    if (m_connectedDevice.IsValid() && settings != nullptr && settings->GetAutoDownloadInk()) DownloadInk();
}

bool KOMDocumentManagerImpl::GetDevicePen(KOMObjectPen** out) { return KOMHandOut(m_devicePen, out); }

bool KOMDocumentManagerImpl::RefreshDevices()
{
    if ((m_flags & KOM_DM_DEVICES) == 0) return true;
    m_devices.clear();
    std::map<uint32_t, KDKPtr<KCSDevice>> usable;
    KDKPtr<KCSDeviceManager> deviceManager = KOMRootService<KCSDeviceManager>(IID_KCSDeviceManager);
    KDKPtr<KOSList> all;
    if (deviceManager.IsValid() && deviceManager->GetDevices(0, 0, &all, 0) && all.IsValid()) {
        KDKPtr<KOSEnumeration> items;
        if (all->GetEnumeration(&items)) {
            while (items->HasMoreElements()) {
                KOSInterface* item = nullptr; // borrowed
                if (!items->GetNextElement(&item)) break;
                KDKPtr<KCSDevice> device = KOMQuery<KCSDevice>(item, IID_KCSDevice);
                if (device.IsValid() && IsUsableDevice(device.Get(), true)) usable[device->GetUniqueID()] = device;
            }
        }
    }
    if (m_connectedDevice.IsValid()) {
        KOM_DEVICE_ID key{};
        KDKPtr<KOMMessageManagerImpl> messages = KOMHeldMessageManager();
        const bool owned = messages.IsValid() && KOMGetDeviceKey(m_connectedDevice.Get(), &key) &&
                           messages->IsDeviceAttached(this, key);
        if (owned && IsUsableDevice(m_connectedDevice.Get(), false) && !IsInteractiveDevice(m_connectedDevice.Get(), true))
            usable[m_connectedDevice->GetUniqueID()] = m_connectedDevice;
        else
            ConnectDevice(nullptr);
    }
    for (auto& [id, device] : usable) m_devices.push_back(device);

    if (m_connectOnStart && !m_connectedDevice.IsValid() && m_document.IsValid() && IsDocumentBlank(m_document.Get())) {
        const auto candidates = m_devices;
        for (const auto& device : candidates) {
            KOM_DEVICE_ID key{};
            if (!KOMGetDeviceKey(device.Get(), &key)) continue;
            const bool candidate =
                m_requestedDevice.productId == -1
                    ? !IsInteractiveDevice(device.Get(), false)
                    : key.productId == static_cast<uint32_t>(m_requestedDevice.productId) &&
                          key.deviceId == static_cast<uint32_t>(m_requestedDevice.deviceId) &&
                          key.netId == static_cast<uint32_t>(m_requestedDevice.netId);
            if (!candidate) continue;
            KDKPtr<KOMMessageManagerImpl> messages = KOMHeldMessageManager();
            if ((messages.IsValid() && messages->IsDeviceAttached(nullptr, key)) ||
                IsInteractiveDevice(device.Get(), true))
                continue;
            ConnectDevice(device.Get());
            break;
        }
    }
    UpdateCommandStates(kDeviceListCommands, static_cast<uint32_t>(std::size(kDeviceListCommands)));
    return true;
}

void KOMDocumentManagerImpl::OnDeviceEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr) return;
    const uint32_t group = KOSEventGroupOf(data->code);
    if (group == 1 && data->size >= sizeof(KCS_DEVICE_NOTICE_DATA)) OnDeviceNotice(data);
    else if (group == 2) OnPenEvent(data);
}

void KOMDocumentManagerImpl::OnDeviceNotice(const KOS_EVENT_DATA* data)
{
    const auto* notice = static_cast<const KCS_DEVICE_NOTICE_DATA*>(data);
    KCSDevice* device = notice->deviceAccessor != nullptr
                            ? static_cast<KCSDevice*>(notice->deviceAccessor(notice->device, 1))
                            : notice->device;
    const bool aboutAttached = m_connectedDevice.IsValid() && device != nullptr &&
                               device->GetUniqueID() == m_connectedDevice->GetUniqueID();
    switch (KOSEventCodeOf(data->code)) {
    case kNoticeStyle:
    case kNoticePlacement:
        RefreshDevices();
        if (aboutAttached) {
            InvalidateViewGraphics();
            RedrawViews();
        }
        break;
    case kNoticeConnection:
        RefreshDevices();
        if (aboutAttached) OnDeviceConnectionChanged();
        break;
    case kNoticeShape:
        if (aboutAttached) {
            float width = 0, height = 0;
            if (GetDevicePageSize(device, &width, &height)) ApplyPageSize(width, height);
        }
        break;
    case kNoticeChildren:
    case kNoticeMountingStyle:
        if (aboutAttached) {
            InvalidateViewGraphics();
            RedrawViews();
        }
        break;
    default: break;
    }
}

void KOMDocumentManagerImpl::OnDeviceConnectionChanged()
{
    InvalidateViewGraphics();
    RedrawViews();
    if (!m_connectedDevice.IsValid()) return;
    KDKPtr<KCSDevice> device = m_connectedDevice;
    const bool connected = device->IsConnected();
    if ((device->GetStyle() & KCS_STYLE_PERSISTENT) == 0) {
        if (!connected) ConnectDevice(nullptr);
        return;
    }
    for (const auto& control : Controls()) control->OnDeviceConnectionChanged(device.Get());
    KOMSettingsManager* settings = KOMEditorModule().settingsManager.Get();
    if (connected && !m_deviceOnline) {
        m_deviceOnline = true;
        if (device->QueryDeviceInterface(&IID_KCSLocalStorage, reinterpret_cast<void**>(&m_deviceStorage)) &&
            m_deviceStorage.IsValid()) {
            RefreshDownloadState();
            ListenToStorage(true);
            if (settings != nullptr && settings->GetAutoDownloadInk()) DownloadInk();
        }
    } else if (!connected && m_deviceOnline) {
        m_deviceOnline = false;
        EndDeviceStroke();
        if (m_deviceStorage.IsValid()) {
            SetDownloading(false, false);
            ListenToStorage(false);
            m_deviceStorage.Release();
        }
        RefreshDownloadState();
        PlayModuleSound(u"AUDIO_DEVICE_DISCONNECTED");
    }
}

void KOMDocumentManagerImpl::OnInteractiveEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr || KOSEventGroupOf(data->code) != 0 || KOSEventCodeOf(data->code) != 2) return;
    if (m_connectedDevice.IsValid() && m_document.IsValid() && IsDocumentBlank(m_document.Get())) {
        KDKPtr<KISManager> interactive = KOMRootService<KISManager>(IID_KISManager);
        KDKPtr<KCSDevice> driven;
        if (interactive.IsValid() && interactive->IsEnabled() && interactive->GetDevice(&driven) && driven.IsValid() &&
            driven->GetUniqueID() == m_connectedDevice->GetUniqueID()) {
            ConnectDevice(nullptr);
            return;
        }
    }
    RefreshDevices();
    InvalidateViewGraphics();
    RedrawViews();
}

void KOMDocumentManagerImpl::RefreshDownloadState()
{
    const uint32_t command = KOM_COMMAND_DOWNLOAD_INK;
    UpdateCommandStates(&command, 1);
}

bool KOMDocumentManagerImpl::CanDownloadInk()
{
    return m_connectedDevice.IsValid() && m_deviceStorage.IsValid() && m_deviceStorage->GetStoredSize() != 0;
}

bool KOMDocumentManagerImpl::DownloadInk()
{
    if (CanDownloadInk()) {
        KDKPtr<KCSLocalStorage> storage = m_deviceStorage;
        storage->ShowDownloadWindow(nullptr);
        RedrawViews();
    }
    return true;
}

bool KOMDocumentManagerImpl::ConnectListedDevice(uint32_t index)
{
    m_connectOnStart = false;
    m_requestedDevice = KOM_DEVICE_KEY{-1, -1, -1};
    if (index >= m_devices.size()) return true;
    KDKPtr<KCSDevice> entry = m_devices[index];
    if (m_connectedDevice.IsValid() && m_connectedDevice->GetUniqueID() == entry->GetUniqueID())
        ConnectDevice(nullptr);
    else
        ConnectDevice(entry.Get());
    return true;
}

void KOMDocumentManagerImpl::FillDeviceState(KOM_COMMAND_STATE* state)
{
    const uint32_t i = state->command - KOM_COMMAND_CONNECT_DEVICE;
    state->available = 0;
    if (i >= m_devices.size()) return;
    KCSDevice* device = m_devices[i].Get();
    if (state->withText == 1) {
        device->GetName(&state->text);
        KDKPtr<KCSDeviceClass> deviceClass;
        KGSImage* image = nullptr; // borrowed from the class
        if (device->GetDeviceClass(&deviceClass) && deviceClass.IsValid() && deviceClass->GetIconImage(&image) &&
            image != nullptr) {
            state->image = image;
            image->AddRef();
        }
    }
    state->checked = m_connectedDevice.IsValid() && m_connectedDevice->GetUniqueID() == device->GetUniqueID() ? 1 : 0;
    state->available = 1;
    state->enabled = 1;
}

void KOMDocumentManagerImpl::PlayModuleSound(const char16_t* name)
{
    KOMSettingsManager* settings = KOMEditorModule().settingsManager.Get();
    if (settings == nullptr || !settings->GetAudioFeedback()) return;
    if (KDKSystem.IsValid() && KDKSystem->IsShuttingDown()) return;
    KOMPlayModuleSound(name);
}
