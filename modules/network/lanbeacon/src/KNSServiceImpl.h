// KNSServiceImpl: one service description, local (address 0) or heard from another computer.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "kns/KNSServiceAdvertiser.h"

class KNSServiceImpl final : public KNSService {
public:
    // Null when memory runs out.
    static KNSServiceImpl* Create(std::u16string name, const GUID& serviceId, uint32_t instance, uint32_t address,
                                  const void* data, uint32_t dataSize, uint32_t timeStamp);

    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool GetName(KOSString** out) override;
    const GUID* GetServiceId() override { return &m_serviceId; }
    uint32_t GetAddress() override { return m_address; }
    uint32_t GetInstance() override { return m_instance; }
    bool IsLocal() override { return m_address == 0; }
    const void* GetData() override { return m_data.empty() ? nullptr : m_data.data(); }
    uint32_t GetDataSize() override { return static_cast<uint32_t>(m_data.size()); }

    const std::u16string& Name() const { return m_name; }
    uint32_t TimeStamp() const { return m_timeStamp.load(); }
    void SetTimeStamp(uint32_t ticks) { m_timeStamp.store(ticks); }
    // Whether `other` names the same service: the same id, instance and address.
    bool SameAs(KNSService* other);

private:
    KNSServiceImpl(std::u16string name, const GUID& serviceId, uint32_t instance, uint32_t address,
                   std::vector<uint8_t> data, uint32_t timeStamp)
        : m_name(std::move(name)), m_serviceId(serviceId), m_instance(instance), m_address(address),
          m_data(std::move(data)), m_timeStamp(timeStamp)
    {
    }
    ~KNSServiceImpl() override = default;

    std::atomic<uint32_t> m_count{1};
    const std::u16string m_name;
    const GUID m_serviceId;
    const uint32_t m_instance;
    const uint32_t m_address;
    const std::vector<uint8_t> m_data;
    std::atomic<uint32_t> m_timeStamp;
};
