// The interactive manager against a core started as the system process with the device module
// (its packages staged), an application declaring an interactive command, and a recording
// window system with the monitors a test sets. Every test starts with empty settings and new
// devices; the manager is made (and started) by the test.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "CoreTestHelpers.h"
#include "FakeWindowSystem.h"
#include "InteractiveEvents.h"
#include "HeadlessTestCore.h"
#include "KISManagerHost.h"
#include "kcs/KCSDevice.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"

// The calibration window as the procedure sees it: the nine targets of a 1024 x 768 monitor.
class FakeCalibrationWindow final : public KISCalibrationWindow {
public:
    int32_t GetTargetIndex() override
    {
        std::lock_guard lock(m_mutex);
        return index < 9 ? index : -1;
    }
    bool AdvanceTarget() override
    {
        std::lock_guard lock(m_mutex);
        return ++index >= 9;
    }
    KISPointSet GetTargets() override
    {
        return {{{32, 32}, {512, 32}, {992, 32}, {992, 384}, {992, 736}, {512, 736}, {32, 736}, {32, 384}, {512, 384}}};
    }
    int32_t GetMonitor() override { return monitor; }
    void NextMonitor() override
    {
        std::lock_guard lock(m_mutex);
        ++monitor;
        index = 0;
    }
    int32_t Index()
    {
        std::lock_guard lock(m_mutex);
        return index;
    }
    int32_t index = 0;
    int32_t monitor = 0;

private:
    std::mutex m_mutex;
};

class InteractiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_core = new HeadlessTestCore;
        s_core->Start("pointerbridge", 47300, {"stylusmgr.so"}, KOS_CORE_SYSTEM_PROCESS,
                      {IID_KCSDeviceManager, IID_KCSDeviceFactory, IID_KCSPenFactory}, [](TemporaryInstall& install) {
                          namespace fs = std::filesystem;
                          fs::copy(std::string(KAVRA_STAGE_DIR) + "/devices", install.Install() + "/devices");
                          fs::create_directories(install.Install() + "/apps");
                          fs::copy_file(KAVRA_INTERACTIVE_APP_KMF, install.Install() + "/apps/pages.kmf");
                      });
        ASSERT_NE(s_core->root, nullptr);
        ASSERT_TRUE(KDKConnectCore(s_core->root, u"pointerbridge.krf"));
    }
    static void TearDownTestSuite()
    {
        KDKDeviceManager.Release();
        KDKWindowSystem.Release();
        KDKDisconnectCore();
        if (s_core != nullptr) s_core->Stop();
        delete s_core;
        s_core = nullptr;
    }

    void SetUp() override
    {
        window.Attach(new FakeWindowSystem);
        KDKWindowSystem = window.Get();
        KDKDeviceManager = RootService<KCSDeviceManager>(s_core->root, IID_KCSDeviceManager).Get();
        factory = RootService<KCSDeviceFactory>(s_core->root, IID_KCSDeviceFactory);
        pens = RootService<KCSPenFactory>(s_core->root, IID_KCSPenFactory);
        ASSERT_TRUE(KDKDeviceManager.IsValid() && factory.IsValid() && pens.IsValid());
        KDKPtr<KOSRegistry> store;
        ASSERT_TRUE(KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &store));
        if (store->Open(KOS_REGISTRY_SECTION_SYSTEM, u"")) store->DeleteKey(u"KIS", true);
    }
    void TearDown() override
    {
        StopManager();
        for (auto& d : devices) {
            while (d->IsConnected() && d->Disconnect()) {
            }
        }
        devices.clear();
        keptPens.clear();
    }

    // A manager as the module makes it, with the test's calibration window; started unless not.
    void MakeManager(bool start = true)
    {
        manager.Attach(KISManagerHost::Create());
        ASSERT_TRUE(manager.IsValid());
        manager->SetCalibrationWindowOpener([this] {
            auto opened = std::make_shared<FakeCalibrationWindow>();
            std::lock_guard hold(m_openedLock);
            m_opened = opened;
            return std::shared_ptr<KISCalibrationWindow>(opened);
        });
        if (start) {
            ASSERT_TRUE(manager->Start());
        }
    }
    void StopManager()
    {
        if (!manager.IsValid()) return;
        manager->Stop();
        manager.Release();
    }
    // The next run of the system program.
    void Restart()
    {
        StopManager();
        MakeManager();
    }

    // A connected capture bar (family 0) with device id `id`.
    KDKPtr<KCSDevice> Board(uint32_t id)
    {
        KDKPtr<KCSDevice> device;
        EXPECT_TRUE(factory->CreateDevice(0x00010002, id, 0, &device));
        if (!device.IsValid()) return device;
        device->ModifyStyle(0, KCS_STYLE_OFFERED);
        device->Connect(nullptr);
        devices.push_back(device);
        return device;
    }
    // How far the device moves points cast on it: its mounting style centres the 30-inch bar
    // over the surface.
    static float SurfaceShift(KCSDevice* device)
    {
        KDKPtr<KOSShape> shape;
        KOSRECT bounds{};
        if (device->GetShape(&shape) && shape.IsValid()) shape->GetBounds(&bounds);
        return (bounds.right - bounds.left) / 2 - 15.0f;
    }
    KDKPtr<KCSPen> Pen(uint32_t id)
    {
        KDKPtr<KCSPen> pen;
        EXPECT_TRUE(pens->CreatePen(id, 0, 0, nullptr, &pen));
        keptPens.push_back(pen);
        return pen;
    }
    KDKPtr<KCSPen> Stylus(uint32_t id, uint32_t stylusId)
    {
        KDKPtr<KCSStylus> stylus;
        EXPECT_TRUE(pens->CreateStylus(id, 0, 0, nullptr, stylusId, stylusId, 1.0f, &stylus));
        keptPens.push_back(KDKPtr<KCSPen>(stylus.Get()));
        return keptPens.back();
    }
    // Casts a record from `device` on its own source, as the device's thread does.
    template <class Record>
    static void CastRecord(KCSDevice* device, uint32_t groupAndCode, Record& record)
    {
        CastDeviceRecord(device, groupAndCode, record);
    }
    static void CastPen(KCSDevice* device, uint32_t groupAndCode, KCSPen* pen, float x, float y, uint32_t buttons)
    {
        CastPenRecord(device, groupAndCode, pen, x, y, buttons);
    }
    static void CastButton(KCSDevice* device, uint32_t command)
    {
        KCS_COMMAND_EVENT_DATA record{};
        record.command = command;
        CastRecord(device, KCS_INPUT_COMMAND, record);
    }
    // A press the calibration accepts as stable: down, five moves on the spot, up.
    static void Press(KCSDevice* device, KCSPen* pen, float x, float y, int moves = 5)
    {
        CastPen(device, KCS_INPUT_DOWN, pen, x, y, 0x2);
        for (int i = 0; i < moves; ++i) CastPen(device, KCS_INPUT_MOVE, pen, x, y, 0x2);
        CastPen(device, KCS_INPUT_UP, pen, x, y, 0x2);
    }

    // The device's calibration key, opened for writing.
    static KDKPtr<KOSRegistry> CalibrationKey(KCSDevice* device)
    {
        KDKPtr<KOSRegistry> key;
        KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &key);
        if (!key->Create(KOS_REGISTRY_SECTION_SYSTEM, u"KIS") || !key->CreateChild(u"Interactive Manager") ||
            !key->CreateChild(u"Calibrations") || !key->CreateChild(KISManagerHost::DeviceKey(device).c_str()))
            key.Release();
        return key;
    }
    // The size of a stored value; -1 when missing.
    static int ValueSize(KOSRegistry* key, const char16_t* name)
    {
        KDKPtr<KOSObject> value;
        KDKPtr<KOSData> data;
        if (!key->GetValue(name, &value) || !value.IsValid() ||
            !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || !data.IsValid())
            return -1;
        return static_cast<int>(data->GetSize());
    }
    // Stores an identity calibration of monitor `monitor` (rectangle `rect`) for `device`.
    static void StoreIdentityCalibration(KCSDevice* device, int32_t monitor, KOSRECT rect)
    {
        const KISPointSet grid = FakeCalibrationWindow().GetTargets();
        KDKPtr<KOSRegistry> key = CalibrationKey(device);
        ASSERT_TRUE(key.IsValid());
        KDKWriteSettingBytes(key.Get(), u"Display Monitor", &monitor, sizeof monitor);
        KDKWriteSettingBytes(key.Get(), u"Display Dimensions", &rect, sizeof rect);
        KDKWriteSettingBytes(key.Get(), u"Calibration Points", grid.data(), sizeof grid);
        KDKWriteSettingBytes(key.Get(), u"Display Points", grid.data(), sizeof grid);
    }
    // Interactive mode on for `device` through its stored identity calibration.
    void EnableWithIdentity(KCSDevice* device)
    {
        StoreIdentityCalibration(device, 0, {0, 0, 1024, 768});
        manager->ModifyFlags(0, KIS_FLAG_USE_PREVIOUS);
        ASSERT_TRUE(WaitUntil([&] { return manager->SetEnabled(true) && manager->IsEnabled(); }));
    }

    static inline HeadlessTestCore* s_core = nullptr;
    KDKPtr<FakeWindowSystem> window;
    KDKPtr<KCSDeviceFactory> factory;
    KDKPtr<KCSPenFactory> pens;
    KDKPtr<KISManagerHost> manager;
    // The calibration window the manager opened last, once it has (the manager opens it on its own
    // thread after the calibration has started).
    std::shared_ptr<FakeCalibrationWindow> OpenedCalibrationWindow()
    {
        std::shared_ptr<FakeCalibrationWindow> opened;
        WaitUntil([&] {
            std::lock_guard hold(m_openedLock);
            opened = m_opened;
            return opened != nullptr;
        });
        return opened;
    }
    std::vector<KDKPtr<KCSDevice>> devices;
    // Events name their pens without holding them, as a device's own pens are held by its class:
    // the test's pens live until the manager has stopped.
    std::vector<KDKPtr<KCSPen>> keptPens;

private:
    std::mutex m_openedLock;
    std::shared_ptr<FakeCalibrationWindow> m_opened;
};
