// The notebook settings module in a system-process core on the headless display: the real window
// and graphics modules (so the real settings window), and in front of the core's root stand-ins
// for the services the module reads: the editor's settings and device managers, the capture
// devices, the interactive-mode service, the component manager, the help service and an
// application manager whose notebook program records what it was asked to launch.
//
// The module object is made, initialised and started by each test on the test's thread, which
// is the GUI thread (it started the core). Events cast on the stand-ins' sources reach the page
// through its event manager and the GUI thread's queue: tests pump that queue until what they
// wait for has happened.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FakeDeviceOperations.h"
#include "KOSModuleImpl.h"
#include "KOSRefCounted.h"
#include "KSAPageHost.h"
#include "OverlayRoot.h"
#include "HeadlessTestCore.h"
#include "GuiQueue.h"
#include "IdleDeviceSystem.h"
#include "TemporaryInstall.h"
#include "TestEnvironment.h"
#include "kdk/KDKCore.h"
#include "kcm/KCMComponentManager.h"
#include "kdk/KDKHelpDeclarations.h"
#include "UnusedInteractiveOperations.h"
#include "kdk/KDKInteractiveDeclarations.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMEditorTypes.h"
#include "kos/KOSApplication.h"
#include "kos/KOSCore.h"
#include "kpl/display.h"
#include "kpl/named.h"
#include "kpl/text.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

namespace pagehost_test {

// ---- The core ------------------------------------------------------------------------------

inline HeadlessTestCore hostCore;

class CoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The system process: its window system makes the settings window.
        hostCore.Start("pagehost", 52000, {"framekit.so", "paintkit.so"}, 1,
                   {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                    IID_KGSGraphicsManager},
                   [](TemporaryInstall& install) {
                       EXPECT_EQ(kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, install.Root() + "/machine.db"),
                                 kpl::ERROR_SUCCESS);
                   });
    }
    void TearDown() override { hostCore.Stop(); }
};

// Takes over the one reference a new object carries.
template <class T>
KDKPtr<T> Adopt(T* object)
{
    KDKPtr<T> held;
    held.Attach(object);
    return held;
}

// A new event source of the SDK's event factory.
inline KDKPtr<KOSEventSource> NewSource()
{
    KDKPtr<KOSEventSource> source;
    KDKEventFactory->CreateEventSource(nullptr, nullptr, &source);
    return source;
}

template <class Record>
void CastRecord(KOSEventSource* source, Record& record)
{
    record.size = sizeof record;
    record.context = source;
    record.accessor = KOSEventAccessor;
    KDKPtr<KOSEvent> event;
    ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
    source->Cast(event.Get());
}

// Hands out `source` with a reference, as every GetEventSource does.
inline bool HandOut(const KDKPtr<KOSEventSource>& source, KOSEventSource** out)
{
    *out = source.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

// ---- The editor's services -----------------------------------------------------------------

// The ten values in SetNotebookSettings order.
using SettingValues = std::array<bool, 10>;

class FakeSettings final : public KOSRefCounted<KOMSettingsManager, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOMSettingsManager, IID_KOSInterface);
    }
    bool GetAntialiasing() override { return values[0]; }
    bool GetAutoRecovery() override { return values[1]; }
    bool GetAudioFeedback() override { return values[2]; }
    bool GetFullScreenBorder() override { return values[3]; }
    bool GetConnectOnNew() override { return values[4]; }
    bool GetWakeOnWrite() override { return values[5]; }
    bool GetAutoDownloadInk() override { return values[6]; }
    bool GetClearLocalStorage() override { return values[7]; }
    bool GetTrashCan() override { return values[8]; }
    bool GetOverrideLaunchButton() override { return values[9]; }
    bool GetSnapToGrid() override { return false; }
    bool GetSnapToAngle() override { return false; }
    bool GetDisplayGrid() override { return false; }
    uint32_t GetGridSpacing() override { return 0; }
    bool GetDefaultAntialiasing() override { return defaults[0]; }
    bool GetDefaultAutoRecovery() override { return defaults[1]; }
    bool GetDefaultAudioFeedback() override { return defaults[2]; }
    bool GetDefaultFullScreenBorder() override { return defaults[3]; }
    bool GetDefaultConnectOnNew() override { return defaults[4]; }
    bool GetDefaultWakeOnWrite() override { return defaults[5]; }
    bool GetDefaultAutoDownloadInk() override { return defaults[6]; }
    bool GetDefaultClearLocalStorage() override { return defaults[7]; }
    bool GetDefaultTrashCan() override { return defaults[8]; }
    bool GetDefaultOverrideLaunchButton() override { return defaults[9]; }
    void SetNotebookSettings(bool a, bool b, bool c, bool d, bool e, bool f, bool g, bool h, bool i, bool j,
                             KOSInterface* source) override
    {
        stores.push_back({a, b, c, d, e, f, g, h, i, j});
        sources.push_back(source);
        Change(stores.back());
    }
    void SetGridSettings(bool, bool, bool, uint32_t, KOSInterface*) override {}
    bool GetEventSource(KOSEventSource** out) override { return HandOut(source, out); }

    // The settings as another process stores them: the values change and the event is cast.
    void Change(const SettingValues& now)
    {
        values = now;
        KOS_EVENT_DATA record{};
        record.code = KOSMakeEventCode(KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_SETTINGS), 0,
                                       KOM_SETTINGS_NOTEBOOK_SET);
        CastRecord(source.Get(), record);
    }

    SettingValues values{};
    SettingValues defaults{true, true, true, true, true, true, true, true, true, false};
    std::vector<SettingValues> stores;
    std::vector<KOSInterface*> sources;
    KDKPtr<KOSEventSource> source = NewSource();
};

class FakeEditorDevices final : public KOSRefCounted<KOMDeviceManager, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOMDeviceManager, IID_KOSInterface);
    }
    bool IsDeviceInUse(KCSDevice* device) override
    {
        return std::find(inUse.begin(), inUse.end(), device) != inUse.end();
    }
    bool GetEventSource(KOSEventSource** out) override { return HandOut(source, out); }

    // A document let go of, or took, a device: the event of group 0 code 1.
    void CastChanged()
    {
        KOS_EVENT_DATA record{};
        record.code = KOSMakeEventCode(KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_DEVICE_LIST), 0,
                                       KOM_DEVICE_LIST_OWNERS_CHANGED);
        CastRecord(source.Get(), record);
    }

    std::vector<KCSDevice*> inUse;
    KDKPtr<KOSEventSource> source = NewSource();
};

// ---- Capture devices ------------------------------------------------------------------------

class FakeClass final : public KOSRefCounted<UnusedClassOperations, KOSAtomicCount> {
public:
    FakeClass(uint32_t productId, uint32_t style) : productId(productId), style(style) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCSDeviceClass, IID_KOSInterface);
    }
    uint32_t GetProductID() override { return productId; }
    uint32_t GetStyle() override { return style; }
    uint32_t productId;
    uint32_t style;
};

// A connected, offered device of its own with a writing surface unless a test says otherwise.
class FakeDevice final : public KOSRefCounted<UnusedDeviceOperations, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCSDevice, IID_KOSInterface);
    }
    uint32_t GetStyle() override { return style; }
    bool IsConnected() override { return connected; }
    uint32_t GetRelationship() override { return relationship; }
    bool GetDeviceClass(KCSDeviceClass** out) override
    {
        *out = deviceClass.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    uint32_t GetUniqueID() override { return uniqueId; }
    uint32_t GetDeviceID() override { return deviceId; }
    uint32_t GetNetID() override { return netId; }
    bool GetChildren(KOSArray** out, uint32_t) override
    {
        if (!KDKObjectFactory->CreateArray(out)) return false;
        for (const KDKPtr<FakeDevice>& child : children) (*out)->Add(static_cast<KCSDevice*>(child.Get()));
        return true;
    }
    bool GetEventSource(KOSEventSource** out) override { return HandOut(source, out); }

    void CastNotice(uint32_t groupAndCode, KOSEventSource* on = nullptr)
    {
        KCS_DEVICE_NOTICE_DATA record{};
        record.code = KCSEventCode(KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE), groupAndCode);
        record.device = this;
        record.deviceAccessor = KOSEventAccessor;
        CastRecord(on != nullptr ? on : source.Get(), record);
    }
    void CastPenDown(KCSPen* pen)
    {
        KCS_INPUT_EVENT_DATA record{};
        record.code = KCSEventCode(KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE), KCS_INPUT_DOWN);
        record.device = this;
        record.deviceAccessor = KOSEventAccessor;
        record.pen = pen;
        record.penAccessor = KOSEventAccessor;
        CastRecord(source.Get(), record);
    }
    void CastButton(uint32_t value)
    {
        KCS_COMMAND_EVENT_DATA record{};
        record.code = KCSEventCode(KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE), KCS_INPUT_COMMAND);
        record.device = this;
        record.deviceAccessor = KOSEventAccessor;
        record.command = value;
        CastRecord(source.Get(), record);
    }

    uint32_t style = KCS_STYLE_OFFERED;
    bool connected = true;
    uint32_t relationship = 0;
    KDKPtr<FakeClass> deviceClass = Adopt(new FakeClass(1, 0x8));
    uint32_t uniqueId = 7;
    uint32_t deviceId = 2;
    uint32_t netId = 3;
    std::vector<KDKPtr<FakeDevice>> children;
    KDKPtr<KOSEventSource> source = NewSource();
};

class FakePen final : public KOSRefCounted<KCSPen, KOSAtomicCount> {
public:
    explicit FakePen(uint32_t style) : style(style) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCSPen, IID_KOSInterface);
    }
    bool GetName(KOSString** out) override { return Nothing(out); }
    bool GetIcon(KGSImage** out) override { return Nothing(out); }
    uint32_t GetKind() override { return KCS_PEN_STYLUS; }
    uint32_t GetStyle() override { return style; }
    bool ModifyStyle(uint32_t, uint32_t) override { return false; }
    uint32_t GetUniqueID() override { return 1; }
    uint32_t GetPenID() override { return 1; }
    uint32_t GetOwnerID() override { return 0; }
    bool GetEventSource(KOSEventSource** out) override { return Nothing(out); }
    uint32_t style;

private:
    template <class T>
    static bool Nothing(T** out)
    {
        *out = nullptr;
        return false;
    }
};

class FakeDeviceManager final : public KOSRefCounted<KCSDeviceManager, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCSDeviceManager, IID_KOSInterface);
    }
    bool GetDevices(uint32_t, uint32_t, KOSList** out, uint32_t) override
    {
        if (!KDKObjectFactory->CreateList(out)) return false;
        for (const KDKPtr<FakeDevice>& device : devices) (*out)->AddTail(static_cast<KCSDevice*>(device.Get()));
        return true;
    }
    bool IsInitialized() override { return true; }
    bool GetEventSource(KOSEventSource** out) override { return HandOut(source, out); }

    std::vector<KDKPtr<FakeDevice>> devices;
    KDKPtr<KOSEventSource> source = NewSource();
};

class FakeInteractive final : public KOSRefCounted<UnusedInteractiveOperations, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KISManager, IID_KOSInterface);
    }
    bool SetEnabled(bool) override { return true; }
    bool IsEnabled() override { return true; }
    bool GetDevice(KCSDevice** out) override
    {
        *out = device.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    uint32_t GetFlags() override { return KIS_FLAG_ENABLED; }
    KDKPtr<FakeDevice> device;
};

// ---- Programs, components and help -----------------------------------------------------------

// The notebook program: records every command line it is asked to launch with.
class RecordingApplication final : public KOSRefCounted<KOSApplication, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSApplication, IID_KOSInterface);
    }
    bool AddListener(KOSEventListener*) override { return false; }
    bool RemoveListener(KOSEventListener*) override { return false; }
    bool HasListener(KOSEventListener*) override { return false; }
    uint32_t GetFlags() override { return 0; }
    bool GetSystemName(KOSString** out) override { return KDKObjectFactory->CreateString(NOTEBOOK_APP_ID, out); }
    bool GetName(KOSString** out) override { return KDKObjectFactory->CreateString(u"Notebook", out); }
    bool GetManifestPath(KOSString** out) override { return KDKObjectFactory->CreateString(u"", out); }
    bool GetTarget(KOSString** out) override { return KDKObjectFactory->CreateString(u"notebook", out); }
    bool GetAttribute(const char16_t*, KOSString** out) override
    {
        *out = nullptr;
        return false;
    }
    bool FindInstance(uint32_t, KOSApplicationInstance** out) override
    {
        *out = nullptr;
        return false;
    }
    bool GetInstances(KOSList** out) override { return KDKObjectFactory->CreateList(out); }
    bool RemoveInstances(bool) override { return true; }
    bool Launch(const char16_t* commandLine, KOSApplicationInstance** out) override
    {
        launches.emplace_back(commandLine != nullptr ? commandLine : u"<null>");
        *out = nullptr;
        return false; // not a system-instance program
    }
    std::vector<std::u16string> launches;
};

class FakeApplications final : public KOSRefCounted<KOSApplicationManager, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSApplicationManager, IID_KOSInterface);
    }
    bool AddListener(KOSEventListener*) override { return false; }
    bool RemoveListener(KOSEventListener*) override { return false; }
    bool HasListener(KOSEventListener*) override { return false; }
    bool GetApplications(KOSList** out, uint32_t) override { return KDKObjectFactory->CreateList(out); }
    bool GetApplication(const char16_t* systemName, KOSApplication** out) override
    {
        *out = nullptr;
        if (!notebook.IsValid() || systemName == nullptr || std::u16string_view(systemName) != registeredName)
            return false;
        *out = notebook.Get();
        (*out)->AddRef();
        return true;
    }
    bool GetCurrentApplication(KOSApplicationInstance** out) override
    {
        *out = nullptr;
        return false;
    }
    bool FindInstance(uint32_t, KOSApplicationInstance** out) override
    {
        *out = nullptr;
        return false;
    }
    bool RemoveInstances(bool) override { return true; }
    // The program the manager knows, under the name it knows it by.
    KDKPtr<RecordingApplication> notebook = Adopt(new RecordingApplication());
    std::u16string registeredName = NOTEBOOK_APP_ID;
};

class FakeComponent final : public KOSRefCounted<KCMComponent, KOSAtomicCount> {
public:
    // A null name: the component has none.
    FakeComponent(const char16_t* name, KCM_VERSION version) : name(name), version(version) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCMComponent, IID_KOSInterface);
    }
    bool GetFilePath(KOSString** out) override { return None(out); }
    bool GetName(KOSString** out) override
    {
        if (name == nullptr) return None(out);
        return KDKObjectFactory->CreateString(name, out);
    }
    bool GetTitle(KOSString** out) override { return None(out); }
    bool GetAbstract(KOSString** out) override { return None(out); }
    bool GetWebPage(KOSString** out) override { return None(out); }
    KCM_VERSION* GetVersion(KCM_VERSION* out) override
    {
        *out = version;
        return out;
    }
    bool GetPackageInfo(const char16_t*, KOSString** out) override { return None(out); }
    uint32_t GetInstallState() override { return KCM_STATE_INSTALLED; }
    bool GetImplementation(KCMImplementation** out) override { return None(out); }
    bool GetImplementations(KOSList** out, bool) override { return None(out); }
    bool HasImplementation() override { return false; }

    const char16_t* name;
    KCM_VERSION version;

private:
    template <class T>
    static bool None(T** out)
    {
        *out = nullptr;
        return false;
    }
};

class FakeComponents final : public KOSRefCounted<KCMComponentManager, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCMComponentManager, IID_KOSInterface);
    }
    void CheckForUpdates() override {}
    bool GetComponents(uint32_t stateMask, KOSList** out, bool) override
    {
        masks.push_back(stateMask);
        if (!KDKObjectFactory->CreateList(out)) return false;
        for (const KDKPtr<FakeComponent>& c : components) (*out)->AddTail(static_cast<KCMComponent*>(c.Get()));
        return true;
    }
    bool InstallComponents(KOSList*, bool) override { return false; }
    bool InstallComponent(KCMComponent*) override { return false; }
    bool CancelInstall() override { return false; }
    uint32_t GetUpdateFrequency() override { return 0; }
    bool SetUpdateFrequency(uint32_t) override { return false; }
    KOS_DATETIME* GetLastUpdateCheckTime(KOS_DATETIME* out) override { return out; }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = nullptr;
        return false;
    }
    void ShowAbout(KWSWindow*, uint32_t, bool) override {}
    void ShowSplash(int32_t) override {}

    std::vector<KDKPtr<FakeComponent>> components;
    std::vector<uint32_t> masks;
};

class RecordingHelp final : public KOSRefCounted<KDKHelpService, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KDKHelpService, IID_KOSInterface);
    }
    bool ShowTopic(const char16_t* topic) override
    {
        topics.emplace_back(topic != nullptr ? topic : u"<null>");
        return true;
    }
    std::vector<std::u16string> topics;
};

// ---- The fixture --------------------------------------------------------------------------------

class PageHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(hostCore.root, nullptr);
        // The stand-ins are made with the core's factories; the module connects the SDK anew.
        ASSERT_TRUE(KDKConnectCore(hostCore.root, nullptr));
        settings.Attach(new FakeSettings());
        editorDevices.Attach(new FakeEditorDevices());
        devices.Attach(new FakeDeviceManager());
        applications.Attach(new FakeApplications());
        help.Attach(new RecordingHelp());
        overlay.Attach(new OverlayRoot(hostCore.root));
        overlay->Set(IID_KOMSettingsManager, settings.Get());
        overlay->Set(IID_KOMDeviceManager, editorDevices.Get());
        overlay->Set(IID_KCSDeviceManager, devices.Get());
        overlay->Set(IID_KCSPenManager, Adopt(new IdlePens()).Get());
        overlay->Set(IID_KCSDeviceFactory, Adopt(new IdleDeviceFactory()).Get());
        overlay->Set(IID_KCSPenFactory, Adopt(new IdlePenFactory()).Get());
        overlay->Set(IID_KOSApplicationManager, applications.Get());
        overlay->Set(IID_KDKHelpService, help.Get());
        overlay->Set(IID_KCMComponentManager, nullptr);
        overlay->Set(IID_KISManager, nullptr);
    }
    void TearDown() override
    {
        StopModule();
        settings.Release();
        editorDevices.Release();
        devices.Release();
        applications.Release();
        help.Release();
        overlay.Release();
        KDKDisconnectCore();
    }

    // Makes, initialises and starts the module as the loader and the service manager do.
    void StartModule()
    {
        module = new KOSModuleImpl(overlay.Get());
        ASSERT_TRUE(module->Initialize());
        ASSERT_TRUE(module->Start());
        ASSERT_NE(module->Page(), nullptr);
        ASSERT_TRUE(module->Page()->IsCreated());
    }
    void StopModule()
    {
        if (module == nullptr) return;
        module->Stop();
        module->Uninitialize();
        module->Release();
        module = nullptr;
        PumpUntil([] { return true; });
    }

    KSANotebookSettingsDlg* Page() { return module->Page(); }

    // The settings window, and the page and its controls found in it by name.
    static KDKPtr<KWSSystemWindow> SettingsWindow()
    {
        KDKPtr<KWSSystemWindow> settingsWindow;
        EXPECT_TRUE(KDKWindowSystem.IsValid() && KDKWindowSystem->GetSystemWindow(&settingsWindow));
        return settingsWindow;
    }
    static KDKPtr<KWSWindow> PageWindow()
    {
        KDKPtr<KWSWindow> page;
        if (KDKPtr<KWSSystemWindow> s = SettingsWindow(); s.IsValid())
            s->GetElement(u"PROPERTY_NOTEBOOK_SETTINGS", true, &page);
        return page;
    }
    static KDKPtr<KWSButtonWindow> Box(const char16_t* name)
    {
        KDKPtr<KWSWindow> window;
        KDKPtr<KWSButtonWindow> box;
        if (KDKPtr<KWSWindow> page = PageWindow(); page.IsValid() && page->GetElement(name, true, &window))
            window->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&box));
        return box;
    }
    // Every event cast before this call has reached the page: the settings manager's event cast
    // after them (the event host keeps one order for all sources) has reloaded the antialiasing box.
    void Settle()
    {
        SettingValues flipped = settings->values;
        flipped[0] = !flipped[0];
        settings->Change(flipped);
        KDKPtr<KWSButtonWindow> box = Box(u"CHECK_BOX_ANTIALIASING");
        ASSERT_TRUE(box.IsValid());
        ASSERT_TRUE(PumpUntil([&] { return box->IsChecked() == flipped[0]; }));
    }

    KDKPtr<FakeSettings> settings;
    KDKPtr<FakeEditorDevices> editorDevices;
    KDKPtr<FakeDeviceManager> devices;
    KDKPtr<FakeApplications> applications;
    KDKPtr<RecordingHelp> help;
    KDKPtr<OverlayRoot> overlay;
    KOSModuleImpl* module = nullptr;
};

} // namespace pagehost_test
