// The hub links against a scripted hub protocol, a device source that records its links and an
// owner that records what it is given back, with the real hub module behind them.
#pragma once

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "HubModuleTest.h"
#include "KBSHubDeviceImpl.h"
#include "KOSRefCounted.h"

// Blocks the test queues come out of ReadEvent; commands are recorded. Setup reports the ids the
// test set and first plays the set-up events to the callback.
class ScriptedHubProtocol final : public KOSRefCounted<KBSHubProtocol, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KBSHubProtocol, IID_KOSInterface);
    }
    bool Setup(KBSConnection*, int32_t* productId, int32_t* deviceId, KOSInterface** info,
               KBSHubProtocolSetupCallback* callback) override
    {
        if (info != nullptr) *info = nullptr;
        for (const auto& block : setupEvents) callback->OnSetupEvent(block.data());
        *productId = static_cast<int32_t>(hubProduct);
        *deviceId = static_cast<int32_t>(hubDevice);
        return setupResult;
    }
    bool Close() override
    {
        ++closes;
        return true;
    }
    uint32_t ReadEvent(void** block) override
    {
        *block = nullptr;
        std::lock_guard lock(mutex);
        if (queue.empty()) return 0;
        auto* copy = new std::vector<uint32_t>(queue.front());
        queue.pop_front();
        *block = copy->data();
        handedOut.push_back(copy);
        return (*copy)[0];
    }
    void FreeEvent(void* block) override
    {
        std::lock_guard lock(mutex);
        for (auto it = handedOut.begin(); it != handedOut.end(); ++it)
            if ((*it)->data() == block) {
                delete *it;
                handedOut.erase(it);
                return;
            }
    }
    bool SendCommand(const void* block) override
    {
        uint32_t size = 0;
        std::memcpy(&size, static_cast<const uint8_t*>(block) + 4, 4);
        const auto* bytes = static_cast<const uint8_t*>(block);
        std::lock_guard lock(mutex);
        commands.emplace_back(bytes, bytes + std::max<uint32_t>(size, 16));
        return acceptCommands;
    }
    void Queue(std::vector<uint32_t> block)
    {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(block));
    }
    // A block of `code` (its size in word 1) with the words after the size.
    static std::vector<uint32_t> Block(uint32_t code, std::vector<uint32_t> words, uint32_t size = 0)
    {
        std::vector<uint32_t> block{code, size != 0 ? size : static_cast<uint32_t>(8 + 4 * words.size())};
        block.insert(block.end(), words.begin(), words.end());
        return block;
    }
    bool Drained()
    {
        std::lock_guard lock(mutex);
        return queue.empty() && handedOut.empty();
    }
    std::vector<std::vector<uint8_t>> Commands()
    {
        std::lock_guard lock(mutex);
        return commands;
    }

    uint32_t hubProduct = 0x01010002;
    uint32_t hubDevice = 0x00123456;
    bool setupResult = true;
    bool acceptCommands = true;
    std::atomic<int> closes{0};
    std::vector<std::vector<uint32_t>> setupEvents;
    std::mutex mutex;
    std::deque<std::vector<uint32_t>> queue;
    std::vector<std::vector<uint32_t>*> handedOut;
    std::vector<std::vector<uint8_t>> commands;
};

// The hub radio's own HID link: only its net id and in-use mark matter here.
class PlainHubLink final : public KOSRefCounted<KBSConnection, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KBSConnection); }
    bool Open() override { return true; }
    bool GetIO(KOSIO** out) override { return *out = nullptr, false; }
    bool Close() override
    {
        ++closes;
        return true;
    }
    void SetInUse(bool value) override { inUse = value; }
    int32_t GetNetID() override { return 0; }
    uint32_t GetType() override { return KBS_CONNECTION_HID; }
    int32_t GetLastError() override { return 0; }

    std::atomic<bool> inUse{false};
    std::atomic<int> closes{0};
};

// A device source that keeps the links the hub thread registers, and the owner side.
class RecordingHubSource final : public KBSDeviceSource, public KBSHubOwner {
public:
    uint32_t AddRef() override { return static_cast<uint32_t>(++refCount); }
    uint32_t Release() override { return static_cast<uint32_t>(--refCount); } // lives on the test's stack
    bool QueryInterface(const GUID*, void** out) override { return *out = nullptr, false; }
    bool AddProtocolFactory(KBSProtocolFactory*) override { return false; }
    bool RemoveProtocolFactory(KBSProtocolFactory*) override { return false; }
    bool AddHubProtocolFactory(KBSHubProtocolFactory*) override { return false; }
    bool RemoveHubProtocolFactory(KBSHubProtocolFactory*) override { return false; }
    bool AddVoteProtocolFactory(KBSVoteProtocolFactory*) override { return false; }
    bool RemoveVoteProtocolFactory(KBSVoteProtocolFactory*) override { return false; }
    bool AddConnection(KBSConnection* link) override
    {
        std::lock_guard lock(mutex);
        links.emplace_back(link);
        return true;
    }
    bool RemoveConnection(KBSConnection* link) override
    {
        std::lock_guard lock(mutex);
        std::erase_if(links, [&](const auto& l) { return l.Get() == link; });
        ++removed;
        return true;
    }
    void HubLinkInUse(KBSConnection* link) override { link->SetInUse(true); }
    void GiveBackHub(KBSConnection* link, KBSHubProtocol* protocol) override
    {
        link->Close();
        protocol->Close();
        link->SetInUse(false);
        givenBack = true;
    }
    void HubThreadEnded(KOSThread* thread) override
    {
        std::lock_guard lock(mutex);
        threads.emplace_back(thread);
    }
    void HubSleep(uint32_t milliseconds) override
    {
        sleeps += milliseconds >= 1000 ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::microseconds(milliseconds > 0 ? 200 : 0));
    }
    std::vector<std::u16string> Names()
    {
        std::lock_guard lock(mutex);
        std::vector<std::u16string> names;
        for (const auto& link : links) names.push_back(static_cast<KBSHubConnectionImpl*>(link.Get())->Name());
        return names;
    }
    KDKPtr<KBSHubConnectionImpl> Link(size_t index)
    {
        std::lock_guard lock(mutex);
        return index < links.size() ? KDKPtr<KBSHubConnectionImpl>(static_cast<KBSHubConnectionImpl*>(links[index].Get()))
                                    : KDKPtr<KBSHubConnectionImpl>();
    }
    ~RecordingHubSource() override
    {
        for (auto& thread : threads) thread->Stop();
    }

    std::atomic<int32_t> refCount{1};
    std::mutex mutex;
    std::vector<KDKPtr<KBSConnection>> links;
    std::vector<KDKPtr<KOSThread>> threads;
    std::atomic<int> removed{0};
    std::atomic<int> sleeps{0};
    std::atomic<bool> givenBack{false};
};
