// The three event objects: a plain event, a wait event whose sender can wait until every other
// holder has let go, and a trigger event that calls its trigger callback when its last reference
// goes. Each owns a copy of exactly the record's size bytes of the caller's record.
#pragma once

#include <memory>

#include "KOSRefCounted.h"
#include "kos/KOSEvent.h"
#include "kpl/handle.h"

// The record copy every event owns.
class KOSEventRecord {
public:
    // False when the record is shorter than its header or memory runs out.
    bool Copy(const KOS_EVENT_DATA* record);
    KOS_EVENT_DATA* Data() const { return reinterpret_cast<KOS_EVENT_DATA*>(m_bytes.get()); }
    uint32_t Size() const { return Data()->size; }

private:
    std::unique_ptr<unsigned char[]> m_bytes;
};

class KOSEventImpl final : public KOSRefCounted<KOSEvent, KOSAtomicCount> {
public:
    // Null when the record is too short or memory runs out.
    static KOSEventImpl* Create(const KOS_EVENT_DATA* record);

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t GetType() override { return m_record.Data()->code; }
    KOS_EVENT_DATA* GetData() override { return m_record.Data(); }

private:
    KOSEventImpl() = default;
    KOSEventRecord m_record;
};

// The completion signal is made with the event; Wait uses it only once somebody besides the
// sender has held the event.
class KOSWaitEventImpl final : public KOSWaitEvent {
public:
    static KOSWaitEventImpl* Create(const KOS_EVENT_DATA* record);

    uint32_t AddRef() override;
    // A release that leaves the sender's reference alone sets the completion signal.
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t GetType() override { return m_record.Data()->code; }
    KOS_EVENT_DATA* GetData() override { return m_record.Data(); }
    void Wait() override;

private:
    explicit KOSWaitEventImpl(kpl::HANDLE done) : m_done(done) {}
    ~KOSWaitEventImpl() override;

    int32_t m_refCount = 1;
    int32_t m_shared = 0; // set by the first AddRef: somebody else holds the event
    const kpl::HANDLE m_done;
    KOSEventRecord m_record;
};

class KOSTriggerEventImpl final : public KOSEvent {
public:
    // The callback is neither counted nor deleted by the event; it may be null.
    static KOSTriggerEventImpl* Create(const KOS_EVENT_DATA* record, KOSEventTriggerCallback* callback);

    uint32_t AddRef() override;
    // The release that brings the count to 0 runs the callback, then destroys the event.
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t GetType() override { return m_record.Data()->code; }
    KOS_EVENT_DATA* GetData() override { return m_record.Data(); }

private:
    explicit KOSTriggerEventImpl(KOSEventTriggerCallback* callback) : m_callback(callback) {}
    ~KOSTriggerEventImpl() override = default;

    int32_t m_refCount = 1;
    KOSEventTriggerCallback* const m_callback;
    KOSEventRecord m_record;
};
