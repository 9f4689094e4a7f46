// From a pen move cast on the current device to the move injected into the window system: the
// device-to-mouse hook, its queue and thread, the calibration mapping and the injection call.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "CoreTestHelpers.h"
#include "FakeWindowSystem.h"
#include "HeadlessTestCore.h"
#include "KISManagerHost.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"

namespace {

void PenEventToInjectedMove(benchmark::State& state)
{
    HeadlessTestCore core;
    core.Start("pointerbridge_bench", 47500, {"stylusmgr.so"}, KOS_CORE_SYSTEM_PROCESS,
               {IID_KCSDeviceManager, IID_KCSDeviceFactory, IID_KCSPenFactory}, [](TemporaryInstall& install) {
                   std::filesystem::copy(std::string(KAVRA_STAGE_DIR) + "/devices", install.Install() + "/devices");
               });
    if (core.root == nullptr || !KDKConnectCore(core.root, u"pointerbridge.krf")) {
        state.SkipWithError("no core");
        return;
    }
    {
        KDKPtr<FakeWindowSystem> window;
        window.Attach(new FakeWindowSystem);
        KDKWindowSystem = window.Get();
        KDKDeviceManager = RootService<KCSDeviceManager>(core.root, IID_KCSDeviceManager).Get();
        auto factory = RootService<KCSDeviceFactory>(core.root, IID_KCSDeviceFactory);
        auto pens = RootService<KCSPenFactory>(core.root, IID_KCSPenFactory);
        KDKPtr<KCSDevice> board;
        KDKPtr<KCSPen> pen;
        factory->CreateDevice(0x00010002, 1, 0, &board);
        pens->CreatePen(1, 0, 0, nullptr, &pen);
        board->ModifyStyle(0, KCS_STYLE_OFFERED);
        board->Connect(nullptr);
        // An identity calibration of the 1024 x 768 monitor.
        const KISPointSet grid = {
            {{32, 32}, {512, 32}, {992, 32}, {992, 384}, {992, 736}, {512, 736}, {32, 736}, {32, 384}, {512, 384}}};
        const int32_t monitor = 0;
        const KOSRECT rect{0, 0, 1024, 768};
        KDKPtr<KOSRegistry> key;
        KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &key);
        key->Create(KOS_REGISTRY_SECTION_SYSTEM, u"KIS");
        key->CreateChild(u"Interactive Manager");
        key->CreateChild(u"Calibrations");
        key->CreateChild(KISManagerHost::DeviceKey(board.Get()).c_str());
        KDKWriteSettingBytes(key.Get(), u"Display Monitor", &monitor, sizeof monitor);
        KDKWriteSettingBytes(key.Get(), u"Display Dimensions", &rect, sizeof rect);
        KDKWriteSettingBytes(key.Get(), u"Calibration Points", grid.data(), sizeof grid);
        KDKWriteSettingBytes(key.Get(), u"Display Points", grid.data(), sizeof grid);
        KDKPtr<KISManagerHost> manager;
        manager.Attach(KISManagerHost::Create());
        manager->Start();
        manager->ModifyFlags(0, KIS_FLAG_USE_PREVIOUS);
        if (!WaitUntil([&] { return manager->SetEnabled(true) && manager->IsEnabled(); }, 10)) {
            state.SkipWithError("interactive mode did not go on");
        } else {
            KDKPtr<KOSEventSource> source;
            board->GetEventSource(&source);
            KCS_INPUT_EVENT_DATA record{};
            record.size = sizeof record;
            record.code = KCSEventCode(KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE), KCS_INPUT_MOVE);
            record.context = source.Get();
            record.accessor = KOSEventAccessor;
            record.device = board.Get();
            record.deviceAccessor = KOSEventAccessor;
            record.pen = pen.Get();
            record.penAccessor = KOSEventAccessor;
            record.flags = 0x1; // hovering: the pointer follows without a button
            // The pen comes into range (a down with no button), then hovers.
            record.code = KCSEventCode(KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE), KCS_INPUT_DOWN);
            record.x = 0;
            record.y = 100;
            KDKPtr<KOSEvent> down;
            KDKEventFactory->CreateEvent(&record, &down);
            source->Cast(down.Get());
            record.code = KCSEventCode(KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE), KCS_INPUT_MOVE);
            float x = 0;
            for (auto _ : state) {
                window->ClearInputs();
                record.x = x;
                record.y = 100;
                x = x > 40 ? 0 : x + 1;
                KDKPtr<KOSEvent> event;
                KDKEventFactory->CreateEvent(&record, &event);
                source->Cast(event.Get());
                if (!window->WaitForInputs(1)) {
                    state.SkipWithError("no move was injected");
                    break;
                }
            }
        }
        manager->Stop();
        manager.Release();
        board->Disconnect();
        KDKDeviceManager.Release();
        KDKWindowSystem.Release();
    }
    KDKDisconnectCore();
    core.Stop();
}
BENCHMARK(PenEventToInjectedMove)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
