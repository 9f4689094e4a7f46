// A capture board, its ink memory and the device module's device manager listing boards, as
// the board tests and the editor peers use them: fakes behind the real device interfaces.
#pragma once

#include <vector>

#include "FakeDeviceOperations.h"
#include "KOMEditorCounted.h"
#include "KOMHelperSupport.h"
#include "kcs/KCSDevice.h"
#include "kcs/KCSLocalStorage.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"

// A board's ink memory: its stored size, its clears and the source its downloads cast on.
class BoardStorage final : public KOMEditorCounted<KCSLocalStorage> {
public:
    BoardStorage() { KDKEventFactory->CreateEventSource(nullptr, nullptr, &source); }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KCSLocalStorage, IID_KOSInterface);
    }
    int32_t GetCapacity() override { return 1000; }
    uint32_t GetStoredSize() override { return stored; }
    bool StartDownload() override { return false; }
    bool CancelDownload() override { return false; }
    bool ShowDownloadWindow(KWSWindow*) override
    {
        ++downloads;
        return true;
    }
    uint32_t GetDownloadedSize() override { return 0; }
    int32_t GetDownloadRate() override { return 1; }
    bool ClearStorage() override
    {
        ++clears;
        stored = 0;
        return true;
    }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = source.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }

    KDKPtr<KOSEventSource> source;
    uint32_t stored = 0;
    int downloads = 0;
    int clears = 0;
};

// A capture board: its ids and style, its connection, its surface and its storage.
class BoardDevice final : public KOMEditorCounted<UnusedDeviceOperations> {
public:
    BoardDevice(uint32_t uniqueId, uint32_t style) : uniqueId(uniqueId), style(style)
    {
        KDKEventFactory->CreateEventSource(nullptr, nullptr, &source);
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KCSDevice, IID_KOSInterface);
    }
    uint32_t GetStyle() override { return style; }
    bool GetDeviceClass(KCSDeviceClass** out) override { return None(out); }
    uint32_t GetUniqueID() override { return uniqueId; }
    uint32_t GetDeviceID() override { return uniqueId; }
    bool IsConnected() override { return connected; }
    uint32_t GetRelationship() override { return 0; }
    bool GetChildren(KOSArray** out, uint32_t) override { return None(out); }
    bool GetName(KOSString** out) override { return KOMMakeString(u"Board " + std::u16string(1, u'0' + uniqueId), out); }
    bool QueryDeviceInterface(const GUID* id, void** out) override
    {
        *out = nullptr;
        if (*id != IID_KCSLocalStorage || !storage.IsValid() || !connected) return false;
        *out = static_cast<KCSLocalStorage*>(storage.Get());
        storage->AddRef();
        return true;
    }
    bool GetShape(KOSShape** out) override { return KDKGeometryFactory->CreateRectShape(0, 0, width, height, nullptr, out); }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = source.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }

    uint32_t uniqueId, style;
    bool connected = true;
    float width = 60, height = 45; // device units: 1200 x 900 page units
    KDKPtr<BoardStorage> storage;
    KDKPtr<KOSEventSource> source;
};

// The device module's device manager, listing the boards given.
class BoardDeviceManager final : public KOMEditorCounted<KCSDeviceManager> {
public:
    BoardDeviceManager() { KDKEventFactory->CreateEventSource(nullptr, nullptr, &source); }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KCSDeviceManager, IID_KOSInterface);
    }
    bool GetDevices(uint32_t, uint32_t, KOSList** out, uint32_t) override
    {
        if (!KDKObjectFactory->CreateList(out)) return false;
        for (const auto& device : devices) (*out)->AddTail(static_cast<KCSDevice*>(device.Get()));
        return true;
    }
    bool IsInitialized() override { return true; }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = source.Get();
        (*out)->AddRef();
        return true;
    }
    std::vector<KDKPtr<BoardDevice>> devices;
    KDKPtr<KOSEventSource> source;
};
