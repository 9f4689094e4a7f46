// The capture-bar protocol over a real USB link on the simulated bus, with the device and
// device-source modules of a core loaded from a temporary install; sleeps and time go through a
// test clock.
#pragma once

#include <memory>

#include "KBSConnectionImpl.h"
#include "KBSProtocolFactoryImpl.h"
#include "KBSProtocolImpl.h"
#include "SimCaptureBar.h"
#include "SourceTest.h"
#include "kpl/usb.h"

// Virtual time: a sleep moves it on at once (after a short real pause, so that threads waiting
// on real time-outs still make progress).
class BarTestClock final : public KBSBarClock {
public:
    void Sleep(uint32_t milliseconds) override
    {
        now += milliseconds;
        std::lock_guard lock(mutex);
        sleeps.push_back(milliseconds);
        std::this_thread::sleep_for(std::chrono::microseconds(milliseconds != 0 ? 200 : 0));
    }
    uint32_t Now() override { return now; }
    size_t Count(uint32_t milliseconds)
    {
        std::lock_guard lock(mutex);
        return static_cast<size_t>(std::count(sleeps.begin(), sleeps.end(), milliseconds));
    }
    std::atomic<uint32_t> now{1000};
    std::mutex mutex;
    std::vector<uint32_t> sleeps;
};

// One ReadEvent result.
struct BarEvent {
    int32_t result = 0;
    int32_t code = -1;
    int32_t flags = -1;
    float x = 0;
    float y = 0;
};

class BarTest : public SourceTest {
protected:
    void SetUp() override
    {
        SourceTest::SetUp();
        kpl::UseSimulatedUsb(true);
        factory.Attach(new KBSProtocolFactoryImpl(folder, &barClock));
    }
    void TearDown() override
    {
        StopPump();
        if (protocol.IsValid()) protocol->Close();
        protocol.Release();
        if (link.IsValid()) link->Close();
        link.Release();
        for (const std::string& path : plugged) kpl::UsbSimUnplug(path);
        factory.Release();
        SourceTest::TearDown();
    }

    std::shared_ptr<SimCaptureBar> Plug(SimCaptureBar::Config config = {})
    {
        auto bar = std::make_shared<SimCaptureBar>(config);
        plugged.push_back(kpl::UsbSimPlug(bar));
        return bar;
    }
    // Opens a link on the first free bar and makes a protocol for it (not yet set up).
    void Attach()
    {
        link.Attach(new KBSConnectionImpl);
        ASSERT_TRUE(link->Open());
        KBSProtocol* made = nullptr;
        ASSERT_TRUE(factory->CreateProtocol(&made));
        protocol.Attach(static_cast<KBSProtocolImpl*>(made));
    }
    bool SetUpBar(int32_t* productId = nullptr)
    {
        int32_t p = 0, d = 0;
        KOSInterface* info = nullptr;
        const bool ok = protocol->Setup(link.Get(), &p, &d, &info);
        if (productId != nullptr) *productId = p;
        return ok;
    }
    // Plugs a bar, opens it and sets it up.
    std::shared_ptr<SimCaptureBar> Ready(SimCaptureBar::Config config = {})
    {
        auto bar = Plug(config);
        Attach();
        EXPECT_TRUE(SetUpBar());
        return bar;
    }
    // Closes the protocol and the link, and unplugs the last bar plugged in.
    void Detach()
    {
        protocol->Close();
        protocol.Release();
        link->Close();
        link.Release();
        kpl::UsbSimUnplug(plugged.back());
        plugged.pop_back();
    }
    // The next ReadEvent result other than 0, or 0 after `calls` calls.
    BarEvent Next(int calls = 50)
    {
        BarEvent e;
        float point[2] = {0, 0};
        for (int i = 0; i < calls; ++i) {
            e.code = e.flags = -1;
            e.result = protocol->ReadEvent(&e.code, &e.flags, point);
            if (e.result != 0) break;
        }
        e.x = point[0];
        e.y = point[1];
        return e;
    }
    // Calls ReadEvent on a thread of its own, as the capture-device thread does.
    void StartPump()
    {
        pumping = true;
        pump = std::thread([this] {
            while (pumping) {
                int32_t code = 0, flags = 0;
                float point[2];
                if (protocol->ReadEvent(&code, &flags, point) == KBS_EVENT_LINK_LOST) break;
            }
        });
    }
    void StopPump()
    {
        pumping = false;
        if (pump.joinable()) pump.join();
    }

    std::string folder = ::testing::TempDir();
    BarTestClock barClock;
    KDKPtr<KBSProtocolFactoryImpl> factory;
    KDKPtr<KBSConnectionImpl> link;
    KDKPtr<KBSProtocolImpl> protocol;
    std::vector<std::string> plugged;
    std::atomic<bool> pumping{false};
    std::thread pump;
};
