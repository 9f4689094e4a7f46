// A message object without a bus, for the message manager's tests: it keeps the values marked
// changed and, at the outermost Unlock, reads them through the callback as the real object
// would, recording what would have been sent. Its event source is a real one, so casts on it
// can be received through a queue.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "kdk/KDKCore.h"
#include "kos/KOSMessageObject.h"

class FakeMessageObject final : public KOSMessageObject {
public:
    FakeMessageObject(KOSMessageObjectCallback* callback, bool host) : m_callback(callback), m_host(host)
    {
        KDKEventFactory->CreateEventSource(nullptr, nullptr, &source);
        KDKEventFactory->CreateEventQueue(&queue);
        source->AddQueue(queue.Get());
    }
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t n = --m_count;
        if (n == 0) delete this;
        return n;
    }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    void Lock() override
    {
        m_lock.lock();
        ++m_depth;
    }
    void Unlock() override
    {
        if (--m_depth == 0) {
            const std::set<uint32_t> changed = std::move(m_changed);
            m_changed.clear();
            for (uint32_t id : changed) {
                KOSData* data = nullptr;
                if (m_callback->GetValue(id, &data) && data != nullptr) {
                    const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
                    sent.emplace_back(id, std::vector<uint8_t>(bytes, bytes + data->GetSize()));
                    data->Release();
                }
            }
        }
        m_lock.unlock();
    }
    bool GetName(KOSString** out) override
    {
        *out = nullptr;
        return false;
    }
    int32_t GetId() override { return 1; }
    bool IsClient() override { return !m_host; }
    void SetValueChanged(uint32_t id) override { m_changed.insert(id); }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = source.Get();
        (*out)->AddRef();
        return true;
    }
    // The ids sent so far, in order, and forgets them.
    std::vector<uint32_t> TakeSentIds()
    {
        std::vector<uint32_t> ids;
        for (auto& [id, bytes] : sent) ids.push_back(id);
        sent.clear();
        return ids;
    }
    // The next event cast on the source, or null.
    KDKPtr<KOSEvent> NextCast()
    {
        KDKPtr<KOSEvent> event;
        queue->Peek(&event);
        if (event.IsValid()) {
            KDKPtr<KOSEvent> taken;
            queue->WaitPop(&taken);
        }
        return event;
    }

    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sent;
    KDKPtr<KOSEventSource> source;
    KDKPtr<KOSEventQueue> queue;

private:
    ~FakeMessageObject() { source->RemoveQueue(queue.Get()); }
    KOSMessageObjectCallback* m_callback;
    bool m_host;
    std::recursive_mutex m_lock;
    int m_depth = 0;
    std::set<uint32_t> m_changed;
    std::atomic<uint32_t> m_count{1};
};

class FakeMessageFactory final : public KOSMessageFactory {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool CreateMessageObject(const char16_t*, uint32_t kind, KOSMessageObjectCallback* callback, const uint32_t* ids,
                             uint32_t count, KOSMessageObject** out) override
    {
        valueIds.assign(ids, ids + count);
        object = new FakeMessageObject(callback, kind == 0);
        *out = object;
        return true;
    }
    FakeMessageObject* object = nullptr; // not counted: the manager holds it
    std::vector<uint32_t> valueIds;
};
