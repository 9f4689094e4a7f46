// Control panels against a core started as the system process with the device module and the
// graphics module (images of packages): boards are connected virtual devices made by each test,
// panels come from the test's own manager, whose locating window is a recording stand-in.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "KCSControlPanelManagerImpl.h"
#include "kcs/KCSControlPanel.h"
#include "kcs/KCSDevice.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"

// A handler that records its calls as text.
class RecordingPanelHandler final : public KCSControlPanelCallback {
public:
    void OnInstanceAdded(uint32_t id) override { Add("added " + std::to_string(id)); }
    void OnInstanceRemoved(uint32_t id) override { Add("removed " + std::to_string(id)); }
    void OnRegionDown(uint32_t id, const char16_t* region, int32_t pen, float, float, uint32_t) override
    {
        Add("down " + std::to_string(id) + " " + Narrow(region) + " " + std::to_string(pen));
    }
    void OnRegionMove(uint32_t id, const char16_t* region, int32_t pen, float, float, uint32_t) override
    {
        Add("move " + std::to_string(id) + " " + Narrow(region) + " " + std::to_string(pen));
    }
    void OnRegionUp(uint32_t id, const char16_t* region, int32_t pen, float, float, uint32_t) override
    {
        Add("up " + std::to_string(id) + " " + Narrow(region) + " " + std::to_string(pen));
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    void Clear()
    {
        std::lock_guard lock(m_lock);
        m_calls.clear();
    }
    // Waits until `count` calls are recorded.
    bool WaitFor(size_t count)
    {
        return WaitUntil([&] { return Calls().size() >= count; }, 30);
    }

private:
    static std::string Narrow(const char16_t* text)
    {
        std::string out;
        for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text));
        return out;
    }
    void Add(std::string call)
    {
        std::lock_guard lock(m_lock);
        m_calls.push_back(std::move(call));
    }
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// The locating window as the manager sees it: it records taps and next-panel requests.
class FakeLocatingWindow final : public KCSLocatingWindow {
public:
    explicit FakeLocatingWindow(bool shown) : shown(shown) {}
    bool IsShown() override { return shown; }
    void HandleTap(KCSDevice*, float x, float y) override
    {
        std::lock_guard lock(m_lock);
        taps.push_back({x, y});
    }
    void NextPanel() override
    {
        std::lock_guard lock(m_lock);
        ++nexts;
    }
    size_t TapCount()
    {
        std::lock_guard lock(m_lock);
        return taps.size();
    }
    int Nexts()
    {
        std::lock_guard lock(m_lock);
        return nexts;
    }
    bool shown;
    std::vector<KOS_POINTF> taps;
    int nexts = 0;

private:
    std::mutex m_lock;
};

inline HeadlessTestCore* g_panelCore = nullptr;

class PanelEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_panelCore = new HeadlessTestCore;
        g_panelCore->Start("padregions", 47700, {"stylusmgr.so", "paintkit.so"}, KOS_CORE_SYSTEM_PROCESS,
                           {IID_KCSDeviceManager, IID_KCSDeviceFactory, IID_KCSPenFactory, IID_KGSGraphicsFactory,
                            IID_KGSGraphicsManager},
                           [](TemporaryInstall& install) {
                               std::filesystem::copy(std::string(KAVRA_STAGE_DIR) + "/devices",
                                                     install.Install() + "/devices");
                           });
        ASSERT_NE(g_panelCore->root, nullptr);
        ASSERT_TRUE(KDKConnectCore(g_panelCore->root, u"padregions.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectDevice());
    }
    void TearDown() override
    {
        KDKDisconnectDevice();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
        if (g_panelCore != nullptr) g_panelCore->Stop();
        delete g_panelCore;
        g_panelCore = nullptr;
    }
};

// One core for the whole program.
inline ::testing::Environment* const g_panelEnvironment = ::testing::AddGlobalTestEnvironment(new PanelEnvironment);

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(g_panelCore, nullptr);
        ASSERT_TRUE(KDKDeviceFactory.IsValid() && KDKPenFactory.IsValid() && KDKDeviceManager.IsValid());
    }
    void TearDown() override
    {
        if (manager != nullptr) {
            manager->Shutdown();
            manager->Release();
            manager = nullptr;
        }
        for (auto& board : boards)
            while (board->IsConnected() && board->Disconnect()) {
            }
        boards.clear();
        pens.clear();
    }
    // A handler that outlives the test's manager: device notices that come late can still reach
    // a panel until the manager is shut down.
    RecordingPanelHandler& NewHandler() { return *handlers.emplace_back(std::make_unique<RecordingPanelHandler>()); }

    // A manager whose locating window is a FakeLocatingWindow (shown when it has panels).
    void MakeManager()
    {
        manager = KCSControlPanelManagerImpl::Create();
        ASSERT_NE(manager, nullptr);
        manager->SetWindowOpener([this](std::vector<KDKPtr<KCSControlPanel>> panels, KCSLocationWindowCallback* done) {
            auto window = std::make_shared<FakeLocatingWindow>(!panels.empty());
            std::lock_guard lock(m_windowLock);
            opened.push_back(window);
            openedPanels.push_back(panels.size());
            located = done;
            return std::shared_ptr<KCSLocatingWindow>(window);
        });
    }
    std::shared_ptr<FakeLocatingWindow> LastWindow()
    {
        std::lock_guard lock(m_windowLock);
        return opened.empty() ? nullptr : opened.back();
    }
    size_t OpenedCount()
    {
        std::lock_guard lock(m_windowLock);
        return opened.size();
    }

    static KDKPtr<KOSShape> Rect(float x1, float y1, float x2, float y2)
    {
        KDKPtr<KOSShape> shape;
        KDKGeometryFactory->CreateRectShape(x1, y1, x2, y2, nullptr, &shape);
        return shape;
    }
    static KDKPtr<KGSImage> Image()
    {
        KDKPtr<KGSBitmapImage> bitmap;
        KDKGraphicsFactory->CreateBitmapImage(8, 8, nullptr, &bitmap);
        return KDKPtr<KGSImage>(bitmap.Get());
    }
    // A panel of `manager` with form (10, 20)-(110, 70).
    KDKPtr<KCSControlPanel> MakePanel(const char16_t* name, KCSControlPanelCallback* handler)
    {
        KDKPtr<KCSControlPanel> panel;
        KDKPtr<KGSImage> image = Image();
        KDKPtr<KOSShape> form = Rect(10, 20, 110, 70);
        EXPECT_TRUE(manager->CreateControlPanel(name, u"Panel", 0, image.Get(), image.Get(), form.Get(), handler, &panel));
        return panel;
    }

    // A connected, offered capture bar (product 0x00010002, a 72 x 48 surface) with a device id
    // of its own.
    KDKPtr<KCSDevice> Board()
    {
        static uint32_t s_serial = 0;
        KDKPtr<KCSDevice> board;
        EXPECT_TRUE(KDKDeviceFactory->CreateDevice(kBoardProduct, 400 + ++s_serial, 0, &board));
        if (!board.IsValid()) return board;
        board->ModifyStyle(0, KCS_STYLE_OFFERED);
        board->Connect(nullptr);
        boards.push_back(board);
        if (manager != nullptr) {
            EXPECT_TRUE(WaitUntil([&] { return manager->Knows(board.Get()); }, 30));
        }
        return board;
    }
    static constexpr uint32_t kBoardProduct = 0x00010002;
    KDKPtr<KCSPen> Pen()
    {
        KDKPtr<KCSPen> pen;
        EXPECT_TRUE(KDKPenFactory->CreatePen(50 + static_cast<uint32_t>(pens.size()), 0, 0, nullptr, &pen));
        pens.push_back(pen);
        return pen;
    }

    // Casts `record` from `device` on the device's own source, as its thread does.
    template <class Record>
    static void Cast(KCSDevice* device, uint32_t groupAndCode, Record& record)
    {
        KDKPtr<KOSEventSource> source;
        device->GetEventSource(&source);
        record.size = sizeof record;
        record.code = KCSEventCode(KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE), groupAndCode);
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        record.device = device;
        record.deviceAccessor = KOSEventAccessor;
        KDKPtr<KOSEvent> event;
        KDKEventFactory->CreateEvent(&record, &event);
        source->Cast(event.Get());
    }
    // A pen event at (x, y) of the board's surface. The bar reports points along itself: its
    // mounting style centres the 30-inch bar over the surface.
    static void CastPen(KCSDevice* device, uint32_t groupAndCode, KCSPen* pen, float x, float y)
    {
        KDKPtr<KOSShape> shape;
        KOSRECT bounds{};
        if (device->GetShape(&shape) && shape.IsValid()) shape->GetBounds(&bounds);
        KCS_INPUT_EVENT_DATA record{};
        record.pen = pen;
        record.penAccessor = KOSEventAccessor;
        record.x = x - ((bounds.right - bounds.left) / 2 - 15.0f);
        record.y = y;
        record.flags = 0x2;
        Cast(device, groupAndCode, record);
    }
    static void CastCommand(KCSDevice* device, uint32_t command)
    {
        KCS_COMMAND_EVENT_DATA record{};
        record.command = command;
        Cast(device, KCS_INPUT_COMMAND, record);
    }

    KCSControlPanelManagerImpl* manager = nullptr;
    std::vector<KDKPtr<KCSDevice>> boards;
    std::vector<KDKPtr<KCSPen>> pens;
    std::mutex m_windowLock;
    std::vector<std::shared_ptr<FakeLocatingWindow>> opened;
    std::vector<size_t> openedPanels;
    KCSLocationWindowCallback* located = nullptr;
    std::vector<std::unique_ptr<RecordingPanelHandler>> handlers;
};
