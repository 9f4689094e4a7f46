// The registry of the vote module's serializers, by type text.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "kdk/KDKPtr.h"
#include "kvm/KVMSerializer.h"

class KVMSerializerManagerImpl final : public KVMSerializerManager {
public:
    KVMSerializerManagerImpl();

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool AddListener(KOSEventListener* listener) override;
    bool RemoveListener(KOSEventListener* listener) override;
    bool HasListener(KOSEventListener* listener) override;

    bool Register(KVMSerializer* serializer) override;
    bool Unregister(const char16_t* type) override;
    bool GetSerializers(int32_t kind, int32_t modes, KOSList** out) override;
    bool GetSerializer(const char16_t* type, KVMSerializer** out) override;
    bool Supports(const char16_t* type, int32_t kind, int32_t modes) override;

private:
    ~KVMSerializerManagerImpl() override;

    std::atomic<uint32_t> m_refCount{1};
    std::map<std::u16string, KDKPtr<KVMSerializer>> m_registry;
    KDKPtr<KOSEventCasterControl> m_caster;
};
