#include "KBSVoteDeviceImpl.h"

#include <new>
#include <vector>

#include "KBSDeviceSourceImpl.h"
#include "KBSModuleState.h"
#include "kdk/KDKCore.h"
#include "khd/KHDEventCast.h"
#include "kpl/format.h"

namespace {

constexpr int32_t kVoteDevicePriority = 6;

// Holds one object until its trigger event has been delivered.
class KOSObjectEventTriggerImpl final : public KOSEventTriggerCallback {
public:
    explicit KOSObjectEventTriggerImpl(KOSInterface* held) : m_held(held) {}
    void OnTriggered() override { delete this; }

private:
    KDKPtr<KOSInterface> m_held;
};

void VoteDeviceLog(const char* function, const char16_t* text)
{
    if (KDKDebug.IsValid()) KDKDebug->Log("KBSVoteDeviceImpl", 0, function, KOS_LOG_FAILURE, KOS_LOG_RING, 0, nullptr, u"%ls", text);
}

} // namespace

KBSVoteDeviceImpl::KBSVoteDeviceImpl(KBSDeviceSourceImpl* source, KBSConnection* link, KBSVoteProtocol* protocol,
                                     KVDDevice* device, KOSInterface* info, uint32_t eventType)
    : m_source(source), m_link(link), m_protocol(protocol), m_device(device), m_eventType(eventType)
{
    m_device->GetEventSource(&m_eventSource);
    const KBSModuleState& state = KBSModule();
    if (state.voteFactory.IsValid())
        state.voteFactory->QueryInterface(&IID_KVDDeviceFactory, reinterpret_cast<void**>(&m_factory));
    m_hubViewEntry = source->RegisterHubViewDevice(link, m_device->GetUnitCode(), m_device->GetDeviceID(), info);
}

bool KBSVoteDeviceImpl::Start(KBSDeviceSourceImpl* source, KBSConnection* link, KBSVoteProtocol* protocol,
                              KVDDevice* device, KOSInterface* info, uint32_t eventType)
{
    auto* object = new (std::nothrow) KBSVoteDeviceImpl(source, link, protocol, device, info, eventType);
    if (object == nullptr) {
        source->GiveBackVote(link, protocol);
        return false;
    }
    if (!KDKThreadFactory->CreateThread(object, u"Byte Stream Vote Device", kVoteDevicePriority, 0, &object->m_thread) ||
        !object->m_thread->Start()) {
        source->GiveBackVote(link, protocol);
        delete object;
        return false;
    }
    return true;
}

void KBSVoteDeviceImpl::Cast(uint32_t code)
{
    KVD_DEVICE_EVENT_DATA record{};
    record.device = m_device.Get();
    record.deviceAccessor = KOSEventAccessor;
    KHDCastEvent(m_eventSource.Get(), &record, sizeof record, KOSMakeEventCode(m_eventType, KVD_GROUP_ASSESSMENT, code));
}

void KBSVoteDeviceImpl::CastResponses(const uint32_t* block)
{
    const uint32_t count = block[2];
    for (uint32_t i = 0; i < count && m_factory.IsValid(); ++i) {
        const uint32_t* entry = block + 3 + 4 * i;
        KDKPtr<KVDResponse> response;
        if (!m_factory->CreateResponse(&response) || !response.IsValid()) continue;
        response->SetQuestionId(entry[1]);
        response->SetHandset(entry[0]);
        response->SetAnswer(entry[2]);
        response->SetTime(entry[3]);
        KVD_RESPONSE_EVENT_DATA record{};
        record.device = m_device.Get();
        record.deviceAccessor = KOSEventAccessor;
        record.response = response.Get();
        record.responseAccessor = KOSEventAccessor;
        auto* trigger = new KOSObjectEventTriggerImpl(response.Get());
        if (!KHDCastEvent(m_eventSource.Get(), &record, sizeof record,
                          KOSMakeEventCode(m_eventType, KVD_GROUP_ASSESSMENT, KVD_RESPONSE), trigger))
            delete trigger;
    }
}

uint32_t KBSVoteDeviceImpl::Run()
{
    VoteDeviceLog("KBSVoteDeviceImpl::Run", u"Connecting Vote Device");
    m_device->Connect(this, m_protocol.Get());
    VoteDeviceLog("KBSVoteDeviceImpl::Run", u"Vote Device Connected");
    KBSClock* clock = m_source->Clock();
    for (bool running = true; running;) {
        uint32_t* block = nullptr;
        const uint32_t code = m_protocol->ReadEvent(&block);
        switch (code) {
        case 0: clock->Sleep(1); break;
        case KBS_VOTE_EVENT_STARTED: Cast(KVD_ASSESSMENT_STARTED); break;
        case KBS_VOTE_EVENT_STOPPED: Cast(KVD_ASSESSMENT_STOPPED); break;
        case KBS_VOTE_EVENT_RESPONSES:
            if (block != nullptr) CastResponses(block);
            break;
        case KBS_VOTE_EVENT_LINK_LOST: running = false; break;
        default:
            VoteDeviceLog("KBSVoteDeviceImpl::Run", kpl::Format(u"Received Invalid Vote Message Type %d \n", code).c_str());
            break;
        }
        if (block != nullptr) m_protocol->FreeEvent(block);
        clock->Sleep(0);
    }
    VoteDeviceLog("KBSVoteDeviceImpl::Run", u"Disconecting Vote Device");
    m_device->Disconnect();
    VoteDeviceLog("KBSVoteDeviceImpl::Run", u"Vote Device Disconnected");

    KBSDeviceSourceImpl* source = m_source.Get();
    source->AddRef();
    m_eventSource.Release();
    m_device.Release();
    m_hubViewEntry.Release();
    source->GiveBackVote(m_link.Get(), m_protocol.Get());
    source->Finished(m_thread.Get());
    delete this;
    source->Release();
    return 0;
}

bool KBSVoteDeviceImpl::SetOption(uint32_t value)
{
    const uint32_t block[] = {KBS_VOTE_SET_OPTION, 12, value};
    return m_protocol->SendCommand(block);
}

bool KBSVoteDeviceImpl::Restart()
{
    const uint32_t block[] = {KBS_VOTE_RESTART, 8};
    return m_protocol->SendCommand(block);
}

bool KBSVoteDeviceImpl::StopAssessment()
{
    const uint32_t block[] = {KBS_VOTE_STOP_ASSESSMENT, 8};
    return m_protocol->SendCommand(block);
}

bool KBSVoteDeviceImpl::StartAssessment(KVDAssessment* assessment)
{
    KDKPtr<KOSList> questions;
    if (assessment == nullptr || !assessment->GetQuestions(&questions, 1) || !questions.IsValid()) return false;
    const uint32_t n = questions->GetCount();
    std::vector<uint32_t> block{KBS_VOTE_START_ASSESSMENT, (n + 1) * 16, assessment->GetFlags(), n};
    while (!questions->IsEmpty()) {
        KDKPtr<KOSInterface> item;
        KDKPtr<KVDQuestion> question;
        uint32_t answers = 0;
        if (questions->TakeHead(&item) && item.IsValid() &&
            item->QueryInterface(&IID_KVDQuestion, reinterpret_cast<void**>(&question))) {
            KDKPtr<KOSArray> texts;
            if (question->GetAnswers(&texts) && texts.IsValid()) answers = texts->GetCount();
            block.insert(block.end(), {question->GetType(), question->GetId(), answers, 0});
        } else {
            block.insert(block.end(), {0, 0, 0, 0});
        }
    }
    return m_protocol->SendCommand(block.data());
}

bool KBSVoteDeviceImpl::UpdateFeedback(KOSCollection* feedback, uint32_t)
{
    if (feedback == nullptr) return false;
    const uint32_t n = feedback->GetCount();
    if (n == 0) return true;
    std::vector<uint32_t> block{KBS_VOTE_UPDATE_FEEDBACK, n * 12 + 12, 0};
    KDKPtr<KOSEnumeration> items;
    if (!feedback->GetEnumeration(&items)) return false;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        KDKPtr<KVDFeedback> entry;
        if (!items->GetNextElement(&item) || item == nullptr ||
            !item->QueryInterface(&IID_KVDFeedback, reinterpret_cast<void**>(&entry)))
            continue;
        block.insert(block.end(), {entry->GetHandset(), entry->GetState(), entry->GetValue()});
    }
    block[2] = static_cast<uint32_t>((block.size() - 3) / 3);
    block[1] = block[2] * 12 + 12;
    if (block[2] == 0) return true;
    return m_protocol->SendCommand(block.data());
}
