// A link whose protocol reads a script of ReadEvent results instead of bytes, the protocol and
// its factory: the device source's tests drive capture devices with them, in process and as the
// test protocol module the loader finds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "KOSRefCounted.h"
#include "kbs/KBSDeviceSource.h"
#include "kdk/KDKPtr.h"

// One ReadEvent result.
struct Report {
    int32_t result;
    int32_t index = 0;
    int32_t flags = 0;
    float x = 0;
    float y = 0;
};

// A link whose protocol reads a script instead of bytes.
class ScriptedLink final : public KOSRefCounted<KBSConnection, KOSAtomicCount> {
public:
    explicit ScriptedLink(uint32_t type = KBS_CONNECTION_USB8) : m_type(type) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KBSConnection, IID_KOSInterface);
    }
    bool Open() override
    {
        std::lock_guard lock(mutex);
        if (open) return false;
        open = true;
        ++opens;
        changed.notify_all();
        return true;
    }
    bool GetIO(KOSIO** out) override
    {
        *out = nullptr;
        return false;
    }
    bool Close() override
    {
        std::lock_guard lock(mutex);
        const bool was = open;
        open = false;
        ++closes;
        changed.notify_all();
        return was;
    }
    void SetInUse(bool value) override { inUse = value; }
    int32_t GetNetID() override { return 0; }
    uint32_t GetType() override { return m_type; }
    int32_t GetLastError() override { return 0; }

    // Hands the reports to the protocol that reads this link.
    void Play(std::vector<Report> reports)
    {
        std::lock_guard lock(mutex);
        for (const Report& r : reports) script.push_back(r);
    }
    bool IsOpen()
    {
        std::lock_guard lock(mutex);
        return open;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int opens = 0;
    int closes = 0;
    std::atomic<bool> inUse{false};
    std::deque<Report> script;

private:
    uint32_t m_type;
};

// What a protocol's Setup does.
struct SetupPlan {
    bool accept = true;
    int32_t productId = 0x00010002;
    int32_t deviceId = 7;
    // Waits until the link is closed, then fails.
    bool waitForClose = false;
};

class ScriptedProtocol final : public KOSRefCounted<KBSProtocol, KOSAtomicCount> {
public:
    ScriptedProtocol(SetupPlan plan, std::atomic<int>& setups) : m_plan(plan), m_setups(setups) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KBSProtocol, IID_KOSInterface);
    }
    bool Setup(KBSConnection* link, int32_t* productId, int32_t* deviceId, KOSInterface** info) override
    {
        ++m_setups;
        *info = nullptr;
        m_link = static_cast<ScriptedLink*>(link);
        if (m_plan.waitForClose) {
            std::unique_lock lock(m_link->mutex);
            m_link->changed.wait(lock, [&] { return !m_link->open; });
            return false;
        }
        if (!m_link->IsOpen() || !m_plan.accept) return false;
        *productId = m_plan.productId;
        *deviceId = m_plan.deviceId;
        return true;
    }
    bool Close() override
    {
        m_link.Release();
        return true;
    }
    int32_t ReadEvent(int32_t* index, int32_t* flags, float point[2]) override
    {
        std::lock_guard lock(m_link->mutex);
        if (!m_link->open) {
            *index = 0;
            return KBS_EVENT_LINK_LOST;
        }
        if (m_link->script.empty()) return KBS_EVENT_NONE;
        const Report r = m_link->script.front();
        m_link->script.pop_front();
        *index = r.index;
        *flags = r.flags;
        point[0] = r.x;
        point[1] = r.y;
        if (r.result == KBS_EVENT_LINK_LOST && r.index == 0) m_link->open = false;
        return r.result;
    }
    bool Command(uint32_t) override { return false; }

private:
    SetupPlan m_plan;
    std::atomic<int>& m_setups;
    KDKPtr<ScriptedLink> m_link;
};

class ScriptedFactory final : public KOSRefCounted<KBSProtocolFactory, KOSAtomicCount> {
public:
    ScriptedFactory(uint32_t type, SetupPlan plan) : m_type(type), m_plan(plan) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KBSProtocolFactory, IID_KOSInterface);
    }
    uint32_t GetConnectionType() override { return m_type; }
    bool CreateProtocol(KBSProtocol** out) override
    {
        std::lock_guard lock(m_mutex);
        *out = new ScriptedProtocol(m_plan, setups);
        return true;
    }
    void SetProduct(int32_t productId)
    {
        std::lock_guard lock(m_mutex);
        m_plan.productId = productId;
    }
    std::atomic<int> setups{0};

private:
    uint32_t m_type;
    std::mutex m_mutex;
    SetupPlan m_plan;
};

