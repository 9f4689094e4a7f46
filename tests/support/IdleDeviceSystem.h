// The parts of the device system a module attaches but a test does not use: a pen manager
// without pens, and device and pen factories that make nothing. Made with the SDK's factories.
#pragma once

#include "KOSRefCounted.h"
#include "kcs/KCSDevice.h"
#include "kcs/KCSPen.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"

class IdlePens final : public KOSRefCounted<KCSPenManager, KOSAtomicCount> {
public:
    IdlePens() { KDKEventFactory->CreateEventSource(nullptr, nullptr, &m_source); }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCSPenManager, IID_KOSInterface);
    }
    bool GetPens(uint32_t, uint32_t, KOSList** out, uint32_t) override { return KDKObjectFactory->CreateList(out); }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = m_source.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }

private:
    KDKPtr<KOSEventSource> m_source;
};

class IdleDeviceFactory final : public KOSRefCounted<KCSDeviceFactory, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCSDeviceFactory, IID_KOSInterface);
    }
    bool CreateVirtualDevice(const char16_t*, const char16_t*, KOSShape*, uint32_t, uint32_t, uint32_t,
                             KCSDevice**) override { return false; }
    bool CreateDevice(uint32_t, uint32_t, uint32_t, KCSDevice**) override { return false; }
    bool CreateSimpleDevice(const char16_t*, const char16_t*, KCSDeviceClass*, uint32_t, uint32_t, uint32_t,
                            KCSDevice**) override { return false; }
    bool CreateDeviceClass(uint32_t, const char16_t*, const char16_t*, KGSImage*, KGSImage*, uint32_t, KOSShape*,
                           KOSShape*, KOSArray*, KOSArray*, uint32_t, KCSDeviceClass**, uint32_t) override
    {
        return false;
    }
    bool CreateMountingStyle(const char16_t*, uint32_t, KOSTransform*, KOSArray*, int32_t, float, float, float, float,
                             KCSMountingStyle**, uint32_t) override { return false; }
};

class IdlePenFactory final : public KOSRefCounted<KCSPenFactory, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCSPenFactory, IID_KOSInterface);
    }
    bool CreatePen(uint32_t, uint32_t, uint32_t, KGSImage*, KCSPen**) override { return false; }
    bool CreateStylus(uint32_t, uint32_t, uint32_t, KGSImage*, uint32_t, uint32_t, float, KCSStylus**) override
    {
        return false;
    }
    bool CreateEraser(uint32_t, uint32_t, uint32_t, KGSImage*, float, KCSEraser**) override { return false; }
};
