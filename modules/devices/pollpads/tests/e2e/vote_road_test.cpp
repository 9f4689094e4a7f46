// A vote base unit behind a radio hub on the simulated HID bus, through the real core and modules
// of a system process: the unit binds, is identified and becomes the vote device merged into the
// master device; an assessment started on the master reaches the unit as question packets, the
// handsets' answers come back as responses in the master's numbering, a start right after a stop
// runs once the unit has stopped, and unplugging the hub takes the device off the list.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "CoreTestHelpers.h"
#include "SimVoteHub.h"
#include "TemporaryInstall.h"
#include "kdk/KDKPtr.h"
#include "khd/KHDHub.h"
#include "kos/KOSCore.h"
#include "kos/KOSObjectFactory.h"
#include "kpl/hid.h"
#include "kvd/KVDDevice.h"

namespace {

bool VoteRoadMessages(void*, uint32_t, KOS_APPLICATION_MESSAGE*) { return true; }

constexpr uint32_t kUnitProduct = 0x01030001;
constexpr uint32_t kUnitRadio = 0x00000888;

// Vote events of one source: group, code and the response's handset.
class VoteRoadLog final : public KOSEventListenerCallback {
public:
    VoteRoadLog(KOSEventFactory* events, KOSEventSource* source) : m_source(source)
    {
        events->CreateEventListener(this, false, &m_listener);
        events->GetEventHost(&m_host);
        m_host->AddListener(m_source.Get(), m_listener.Get());
    }
    ~VoteRoadLog() override { m_host->RemoveListener(m_source.Get(), m_listener.Get()); }
    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* data = event->GetData();
        const uint32_t kind = data->code & 0xFFFF;
        uint32_t handset = 0;
        if (kind == (KVD_GROUP_ASSESSMENT << 8 | KVD_RESPONSE) && data->size >= sizeof(KVD_RESPONSE_EVENT_DATA))
            handset = static_cast<const KVD_RESPONSE_EVENT_DATA*>(data)->response->GetHandset();
        std::lock_guard lock(m_mutex);
        m_entries.emplace_back(kind, handset);
    }
    std::vector<uint32_t> Handsets()
    {
        std::lock_guard lock(m_mutex);
        std::vector<uint32_t> out;
        for (const auto& [kind, handset] : m_entries)
            if (kind == (KVD_GROUP_ASSESSMENT << 8 | KVD_RESPONSE)) out.push_back(handset);
        return out;
    }
    size_t Count(uint32_t group, uint32_t code)
    {
        std::lock_guard lock(m_mutex);
        size_t n = 0;
        for (const auto& entry : m_entries) n += entry.first == (group << 8 | code) ? 1 : 0;
        return n;
    }

private:
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    std::mutex m_mutex;
    std::vector<std::pair<uint32_t, uint32_t>> m_entries;
};

class VoteRoad : public ::testing::Test, public SimVoteHub {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        Plug(kUnitProduct, kUnitRadio);
        install = std::make_unique<TemporaryInstall>("vote_road", KAVRA_STAGE_DIR);
        const std::string stage = KAVRA_STAGE_DIR;
        for (const char* module : {"stylusmgr.so", "pollpads.so", "streamfeed.so", "usagelink.so", "basewire.so",
                                   "pollwire.so", "basestation.so"})
            fs::copy_file(stage + "/system/" + module, install->Install() + "/system/" + module);
        fs::copy(stage + "/devices", install->Install() + "/devices");
        library = dlopen((install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(library, "CreateCore"));
        core = create != nullptr ? create(KOS_CORE_SYSTEM_PROCESS) : nullptr;
        ASSERT_NE(core, nullptr);
        ASSERT_TRUE(core->Start(KOS_START_SERVICES, VoteRoadMessages, nullptr, nullptr, 0));
        root.Attach(core->GetRoot());
        votes = RootService<KVDDeviceManager>(root.Get(), IID_KVDDeviceManager);
        factory = RootService<KVDDeviceFactory>(root.Get(), IID_KVDDeviceFactory);
        hubs = RootService<KHDHubManager>(root.Get(), IID_KHDHubManager);
        events = RootService<KOSEventFactory>(root.Get(), IID_KOSEventFactory);
        objects = RootService<KOSObjectFactory>(root.Get(), IID_KOSObjectFactory);
        ASSERT_TRUE(votes.IsValid() && factory.IsValid() && hubs.IsValid() && events.IsValid() && objects.IsValid());
    }
    void TearDown() override
    {
        votes.Release();
        factory.Release();
        hubs.Release();
        events.Release();
        objects.Release();
        root.Release();
        if (core != nullptr) {
            core->Stop();
            core->Release();
        }
        if (library != nullptr) dlclose(library);
        install.reset();
        Unplug();
    }
    KDKPtr<KHDHub> RadioHub()
    {
        KDKPtr<KHDHub> found;
        WaitUntil([&] {
            KDKPtr<KOSList> list;
            KDKPtr<KOSEnumeration> items;
            if (!hubs->GetHubs(&list, 1) || !list->GetEnumeration(&items)) return false;
            while (items->HasMoreElements()) {
                KOSInterface* item = nullptr;
                if (items->GetNextElement(&item) && item != nullptr &&
                    static_cast<KHDHub*>(item)->GetProductID() == 0x01010002)
                    found = static_cast<KHDHub*>(item);
            }
            return found.IsValid() && found->IsConnected();
        });
        return found;
    }
    // The unit asks to be bound until the hub has given it an address through the hub object.
    bool Bind(KHDHub* radioHub)
    {
        bool accepted = false;
        return WaitUntil([&] {
            hub->SendBindRequest(index);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!accepted) accepted = radioHub->ConnectDevice(kUnitProduct, kUnitRadio);
            return hub->GetRadio(index).address != 0;
        });
    }
    std::string Trace()
    {
        std::string out;
        for (const auto& frame : unit->Written()) {
            char text[8];
            out += "[";
            for (uint8_t b : frame) {
                snprintf(text, sizeof text, "%02X ", b);
                out += text;
            }
            out += "]";
        }
        for (const auto& frame : hub->Received()) {
            char text[32];
            snprintf(text, sizeof text, "{%04X %02X %02X %zu}", frame.destination, frame.group, frame.id, frame.payload.size());
            out += text;
        }
        return out;
    }
    // The listed devices: the master first.
    std::vector<KDKPtr<KVDDevice>> Devices()
    {
        std::vector<KDKPtr<KVDDevice>> out;
        KDKPtr<KOSList> list;
        KDKPtr<KOSEnumeration> items;
        if (!votes->GetDevices(&list, 1) || !list->GetEnumeration(&items)) return out;
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr;
            if (items->GetNextElement(&item) && item != nullptr) out.emplace_back(static_cast<KVDDevice*>(item));
        }
        return out;
    }

    std::unique_ptr<TemporaryInstall> install;
    void* library = nullptr;
    KOSCore* core = nullptr;
    KDKPtr<KOSRoot> root;
    KDKPtr<KVDDeviceManager> votes;
    KDKPtr<KVDDeviceFactory> factory;
    KDKPtr<KHDHubManager> hubs;
    KDKPtr<KOSEventFactory> events;
    KDKPtr<KOSObjectFactory> objects;
};

TEST_F(VoteRoad, AnAssessmentOnTheMasterReachesTheUnitAndItsAnswersComeBack)
{
    KDKPtr<KHDHub> radioHub = RadioHub();
    ASSERT_TRUE(radioHub.IsValid()) << "the hub radio was set up";
    ASSERT_TRUE(Bind(radioHub.Get())) << "the base unit was bound";
    ASSERT_TRUE(WaitUntil([&] {
        const auto devices = Devices();
        return devices.size() == 2 && devices[1]->IsConnected();
    })) << "the base unit became a connected vote device behind the master: " << Devices().size() << " listed, "
        << unit->Written().size() << " frames reached the unit, " << Trace();
    auto devices = Devices();
    KDKPtr<KVDDevice> master = devices[0];
    EXPECT_EQ(master->GetUnitCode(), KVD_MASTER_ID);
    EXPECT_EQ(devices[1]->GetUnitCode(), 0x01000102u);
    EXPECT_EQ(devices[1]->GetDeviceID(), 0x4321u);
    EXPECT_EQ(master->GetUnitCount(), 32u);
    EXPECT_FALSE(unit->Written(0x03, 0x8A).empty()) << "the restart chose a channel";
    ASSERT_TRUE(WaitUntil([&] { return unit->Option() == 0; })) << "the unit learnt its handset base";

    KDKPtr<KOSEventSource> source;
    master->GetEventSource(&source);
    VoteRoadLog log(events.Get(), source.Get());
    KDKPtr<KVDAssessment> assessment;
    ASSERT_TRUE(factory->CreateAssessment(&assessment));
    assessment->SetFlags(0x20600);
    KDKPtr<KVDQuestion> question;
    factory->CreateQuestion(&question);
    question->SetType(4);
    question->SetId(501);
    KDKPtr<KOSArray> answers;
    objects->CreateArray(&answers);
    for (const char16_t* text : {u"A", u"B", u"C", u"D"}) {
        KDKPtr<KOSString> s;
        objects->CreateString(text, &s);
        answers->Add(s.Get());
    }
    question->SetAnswers(answers.Get());
    assessment->AddQuestion(question.Get());
    ASSERT_TRUE(master->StartAssessment(assessment.Get()));
    ASSERT_TRUE(WaitUntil([&] { return !unit->Written(0x03, 0x83).empty(); })) << "the question packet arrived";
    EXPECT_EQ(unit->Written(0x03, 0x83)[0], std::vector<uint8_t>({0x03, 0x83, 0x06, 0x04, 0x04, 0x01, 0x01, 0x00, 0x0F}));
    ASSERT_TRUE(WaitUntil([&] { return log.Count(KVD_GROUP_ASSESSMENT, KVD_ASSESSMENT_STARTED) == 1; }))
        << "the unit started voting once the questions were loaded";

    const auto data = SimVoteUnit::VoterData({{5, 0, 3, 40}});
    hub->RadioSend(index, data[0], data[1], std::vector<uint8_t>(data.begin() + 3, data.end()));
    ASSERT_TRUE(WaitUntil([&] { return !log.Handsets().empty(); })) << "the answer came back";
    EXPECT_EQ(log.Handsets(), std::vector<uint32_t>({5}));
    KDKPtr<KOSCollection> responses;
    EXPECT_FALSE(master->GetResponses(5, &responses)) << "the system process keeps no responses";

    // Handset states reach the unit in its own numbers; an empty list sends nothing.
    const size_t states = unit->Written(0x03, 0x87).size();
    KDKPtr<KOSList> feedback;
    objects->CreateList(&feedback);
    ASSERT_TRUE(devices[1]->UpdateFeedback(feedback.Get(), 1));
    KDKPtr<KVDFeedback> mark;
    factory->CreateFeedback(&mark);
    mark->SetHandset(5);
    mark->SetState(0x20000001);
    mark->SetValue(0);
    feedback->AddTail(mark.Get());
    ASSERT_TRUE(master->UpdateFeedback(feedback.Get(), 1));
    ASSERT_TRUE(WaitUntil([&] { return unit->Written(0x03, 0x87).size() > states; }));
    EXPECT_EQ(unit->Written(0x03, 0x87).size(), states + 1) << "the empty list sent nothing";
    EXPECT_EQ(unit->States().at(5), 0xFF) << "handset 5 marked";

    // A start right after the stop, before the unit has acknowledged it, still reaches the unit once
    // it has stopped, and the poll runs.
    unit->Hold(0x86);
    ASSERT_TRUE(master->StopAssessment());
    ASSERT_TRUE(WaitUntil([&] { return !unit->Written(0x03, 0x86).empty(); })) << "the stop reached the unit";
    ASSERT_TRUE(master->StartAssessment(assessment.Get()));
    for (const auto& ack : unit->Release(0x86))
        hub->RadioSend(index, ack[0], ack[1], std::vector<uint8_t>(ack.begin() + 3, ack.end()));
    ASSERT_TRUE(WaitUntil([&] { return log.Count(KVD_GROUP_ASSESSMENT, KVD_ASSESSMENT_STOPPED) == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return unit->Written(0x03, 0x83).size() == 2; }))
        << "the second start's questions reached the unit: " << Trace();
    ASSERT_TRUE(WaitUntil([&] { return log.Count(KVD_GROUP_ASSESSMENT, KVD_ASSESSMENT_STARTED) == 2; }));
    hub->RadioSend(index, data[0], data[1], std::vector<uint8_t>(data.begin() + 3, data.end()));
    ASSERT_TRUE(WaitUntil([&] { return log.Handsets().size() == 2; })) << "the second poll takes answers";
    ASSERT_TRUE(master->StopAssessment());
    ASSERT_TRUE(WaitUntil([&] { return log.Count(KVD_GROUP_ASSESSMENT, KVD_ASSESSMENT_STOPPED) == 2; }));

    KDKPtr<KOSEventSource> listSource;
    votes->GetEventSource(&listSource);
    VoteRoadLog listLog(events.Get(), listSource.Get());
    devices.clear();
    master.Release();
    radioHub.Release();
    hub->Unplug();
    EXPECT_TRUE(WaitUntil([&] { return listLog.Count(KVD_GROUP_LIST, KVD_DEVICE_REMOVED) >= 1; }))
        << "the unit's device left the list";
    EXPECT_TRUE(WaitUntil([&] { return Devices().empty(); }));
}

} // namespace
