// KVDDeviceFactoryImpl: makes vote devices through the manager and the assessment's value objects.
#pragma once

#include "KVDDeviceManagerImpl.h"
#include "KVDRefCounted.h"

class KVDDeviceFactoryImpl final : public KVDRefCounted<KVDDeviceFactory, IID_KVDDeviceFactory> {
public:
    explicit KVDDeviceFactoryImpl(KVDDeviceManagerImpl* manager) : m_manager(manager) {}

    bool CreateDevice(const char16_t* name, uint32_t unitCode, uint32_t deviceId, const KVD_DEVICE_INFO* info,
                      KVDDevice** out) override;
    bool CreateAssessment(KVDAssessment** out) override;
    bool CreateQuestion(KVDQuestion** out) override;
    bool CreateResponse(KVDResponse** out) override;
    bool CreateFeedback(KVDFeedback** out) override;

private:
    KDKPtr<KVDDeviceManagerImpl> m_manager;
};
