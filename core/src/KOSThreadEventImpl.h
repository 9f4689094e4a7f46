// KOSThreadEventImpl: an unnamed OS event, auto- or manual-reset, closed at destruction.
#pragma once

#include "KOSRefCounted.h"
#include "kos/KOSThread.h"
#include "kpl/handle.h"

class KOSThreadEventImpl final : public KOSRefCounted<KOSThreadEvent, KOSAtomicCount> {
public:
    // Null when the event cannot be made.
    static KOSThreadEventImpl* Create(bool autoReset, bool initiallySet);
    ~KOSThreadEventImpl() override;

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSThreadEvent, IID_KOSInterface);
    }
    void Pulse() override;
    void Reset() override;
    void Set() override;
    bool Wait(uint32_t milliseconds) override;

    // Polls without waiting: true when signalled (an auto-reset event is reset by the poll).
    bool IsSet();

private:
    explicit KOSThreadEventImpl(kpl::HANDLE handle) : m_handle(handle) {}
    const kpl::HANDLE m_handle;
};
