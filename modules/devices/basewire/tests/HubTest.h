// The hub protocol over a simulated hub radio: a HID link of usagelink on the simulated bus, the
// protocol with a clock the test moves, and the protocol's log lines.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "KBSConnectionImpl.h"
#include "KBSHubLog.h"
#include "KBSHubProtocolImpl.h"
#include "SimHub.h"
#include "kpl/hid.h"

class HubTestClock final : public KBSHubClock {
public:
    uint32_t Now() override { return now.load(); }
    void Sleep(uint32_t) override { std::this_thread::yield(); }
    std::atomic<uint32_t> now{1000};
};

class HubTest : public testing::Test {
protected:
    void SetUp() override
    {
        kpl::UseSimulatedHid(true);
        KBSConnectionImpl::AllowOpening();
        KBSSetHubLogHook([this](uint32_t, const std::u16string& line) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
        });
    }
    void TearDown() override
    {
        StopReader();
        if (protocol.IsValid()) protocol->Close();
        protocol.Release();
        if (link.IsValid()) link->Close();
        link.Release();
        if (!path.empty()) kpl::HidSimUnplug(path);
        KBSSetHubLogHook({});
        kpl::UseSimulatedHid(false);
    }
    // Plugs `hub`, opens a link to it and makes the protocol (not set up).
    void Plug(SimHub::Config config = {})
    {
        hub = std::make_shared<SimHub>(config);
        path = kpl::HidSimPlug(hub);
        link.Attach(new KBSConnectionImpl);
        ASSERT_TRUE(link->Open());
        protocol.Attach(new KBSHubProtocolImpl);
        protocol->SetClock(&clock);
    }
    bool SetUpHub()
    {
        int32_t productId = 0, deviceId = 0;
        return protocol->Setup(link.Get(), &productId, &deviceId, nullptr, nullptr);
    }
    // ReadEvent until it gives `code` (freeing every other block) or 10 s pass; the block or null.
    void* ReadUntil(uint32_t code)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            void* block = nullptr;
            const uint32_t got = protocol->ReadEvent(&block);
            if (got == code && block != nullptr) return block;
            if (block != nullptr) protocol->FreeEvent(block);
        }
        return nullptr;
    }
    // Reads events on a thread of its own (answers reach the send side only through reads).
    void StartReader()
    {
        m_reading = true;
        m_reader = std::thread([this] {
            while (m_reading) {
                void* block = nullptr;
                protocol->ReadEvent(&block);
                if (block != nullptr) protocol->FreeEvent(block);
            }
        });
    }
    void StopReader()
    {
        m_reading = false;
        if (m_reader.joinable()) m_reader.join();
    }
    size_t CountLog(const std::u16string& start)
    {
        std::lock_guard lock(logMutex);
        size_t n = 0;
        for (const auto& line : log) n += line.rfind(start, 0) == 0 ? 1 : 0;
        return n;
    }
    bool WaitForLog(const std::u16string& start)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (CountLog(start) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }
    // Binds radio `index` the whole way: bind request, the host's acceptance, the bind accept;
    // its address.
    uint16_t BindRadio(size_t index)
    {
        clock.now += 5001; // the first request is asked of the host only 5 s after start
        hub->SendBindRequest(index);
        void* ask = ReadUntil(KBS_HUB_BIND_REQUEST);
        EXPECT_NE(ask, nullptr);
        protocol->FreeEvent(ask);
        const SimHub::Radio radio = hub->GetRadio(index);
        const uint32_t accept[6] = {KBS_HUB_ACCEPT_BIND, 24, 0xFFFFFFFF, 0xFFFFFFFF, radio.productId, radio.deviceId};
        EXPECT_TRUE(protocol->SendCommand(accept));
        hub->SendBindRequest(index);
        // Read until the bind accept went out, and no further: what follows is the test's.
        auto accepted = [&] { return hub->CountFrames([](const SimHub::Frame& f) { return f.id == 0xC2; }) > 0; };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!accepted() && std::chrono::steady_clock::now() < deadline) {
            void* block = nullptr;
            protocol->ReadEvent(&block);
            if (block != nullptr) protocol->FreeEvent(block);
        }
        EXPECT_TRUE(accepted());
        return hub->GetRadio(index).address;
    }

    HubTestClock clock;
    std::shared_ptr<SimHub> hub;
    std::string path;
    KDKPtr<KBSConnectionImpl> link;
    KDKPtr<KBSHubProtocolImpl> protocol;
    std::mutex logMutex;
    std::vector<std::u16string> log;

private:
    std::atomic<bool> m_reading{false};
    std::thread m_reader;
};
