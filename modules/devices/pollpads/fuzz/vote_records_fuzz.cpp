// Reads arbitrary bytes as each of the four bus records of the vote devices (the device list, a
// device's notification, an assessment and a feedback list): every reader must answer without
// reading past the record, and what it accepts must fit the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "KOSEventFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KVDRecords.h"
#include "KVDValueObjects.h"
#include "kdk/KDKCore.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
    KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    const auto length = static_cast<uint32_t>(size);
    std::vector<KVD_MSGBUS_DEVICE> devices;
    if (KVDReadDeviceList(data, length, devices) && 4 + devices.size() * 8 > size) abort();
    KVDNotification note;
    if (KVDReadNotification(data, length, note) && note.answers.size() * 4 > size) abort();

    KDKPtr<KOSIO> stream = KVDMemoryStream(data, length);
    if (!stream.IsValid()) abort();
    KDKPtr<KVDAssessment> assessment;
    assessment.Attach(new KVDAssessmentImpl);
    KVDReadAssessment(stream.Get(), assessment.Get());

    stream = KVDMemoryStream(data, length);
    KDKPtr<KOSList> feedback;
    if (KVDReadFeedbackList(stream.Get(), &feedback) && feedback->GetCount() * 16 > size) abort();
    return 0;
}
