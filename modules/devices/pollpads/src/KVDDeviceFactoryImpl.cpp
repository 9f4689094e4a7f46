#include "KVDDeviceFactoryImpl.h"

#include "KVDValueObjects.h"

namespace {

template <class Impl, class Interface>
bool Make(Interface** out)
{
    if (out == nullptr) return false;
    *out = new Impl;
    return true;
}

} // namespace

bool KVDDeviceFactoryImpl::CreateDevice(const char16_t* name, uint32_t unitCode, uint32_t deviceId,
                                        const KVD_DEVICE_INFO* info, KVDDevice** out)
{
    return m_manager->CreateDevice(name, unitCode, deviceId, info, out);
}

bool KVDDeviceFactoryImpl::CreateAssessment(KVDAssessment** out) { return Make<KVDAssessmentImpl>(out); }
bool KVDDeviceFactoryImpl::CreateQuestion(KVDQuestion** out) { return Make<KVDQuestionImpl>(out); }
bool KVDDeviceFactoryImpl::CreateResponse(KVDResponse** out) { return Make<KVDResponseImpl>(out); }
bool KVDDeviceFactoryImpl::CreateFeedback(KVDFeedback** out) { return Make<KVDFeedbackImpl>(out); }
