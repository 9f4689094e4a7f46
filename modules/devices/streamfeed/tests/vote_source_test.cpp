// Vote base units on the device source: the vote start with its device from the vote device
// factory, the "Byte Stream Vote Device" thread, and the command blocks of its callback; a link
// whose unit gets no device goes back at once.
#include <cstring>

#include "KBSModuleState.h"
#include "SourceTest.h"
#include "kbs/KBSVoteProtocol.h"
#include "kvd/KVDDevice.h"

namespace {

// A base unit's protocol: the first Setup identifies unit 0x01000102, device 0x4321 (later ones
// fail); ReadEvent plays
// the codes the test queues (then nothing, and the lost link once the link is closed); every
// command block is recorded.
class ScriptedVoteProtocol final : public KOSRefCounted<KBSVoteProtocol, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KBSVoteProtocol, IID_KOSInterface);
    }
    bool Setup(KBSConnection* link, uint32_t* unitCode, uint32_t* deviceId, KOSList** firmware,
               KVD_DEVICE_INFO* info) override
    {
        std::lock_guard lock(mutex);
        if (++setups > 1) return false; // the unit answers once: a link offered again stays free
        m_link = static_cast<ScriptedLink*>(link);
        *unitCode = 0x01000102;
        *deviceId = 0x4321;
        *firmware = nullptr;
        *info = KVD_DEVICE_INFO{0x37C67E07, 5, 32};
        return true;
    }
    bool Close() override
    {
        std::lock_guard lock(mutex);
        ++closes;
        return true;
    }
    uint32_t ReadEvent(uint32_t** block) override
    {
        std::lock_guard lock(mutex);
        *block = nullptr;
        if (m_link.IsValid() && !m_link->IsOpen()) {
            *block = new uint32_t[3]{KBS_VOTE_EVENT_LINK_LOST, 12, 0};
            ++handedOut;
            return KBS_VOTE_EVENT_LINK_LOST;
        }
        if (codes.empty()) return 0;
        const uint32_t code = codes.front();
        codes.pop_front();
        *block = new uint32_t[3]{code, 12, 0}; // a response block with count 0 for 0x10003
        ++handedOut;
        return code;
    }
    void FreeEvent(uint32_t* block) override
    {
        if (block == nullptr) return;
        std::lock_guard lock(mutex);
        ++freed;
        delete[] block;
    }
    bool SendCommand(const uint32_t* block) override
    {
        std::lock_guard lock(mutex);
        commands.emplace_back(block, block + block[1] / 4);
        return true;
    }
    std::vector<std::vector<uint32_t>> Commands()
    {
        std::lock_guard lock(mutex);
        return commands;
    }

    std::mutex mutex;
    std::deque<uint32_t> codes;
    std::vector<std::vector<uint32_t>> commands;
    int setups = 0;
    int closes = 0;
    int handedOut = 0;
    int freed = 0;

private:
    KDKPtr<ScriptedLink> m_link;
};

class ScriptedVoteFactory final : public KOSRefCounted<KBSVoteProtocolFactory, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KBSVoteProtocolFactory, IID_KOSInterface);
    }
    uint32_t GetConnectionType() override { return KBS_CONNECTION_VOTE; }
    bool CreateProtocol(KBSVoteProtocol** out) override
    {
        protocol->AddRef();
        *out = protocol.Get();
        return true;
    }
    ScriptedVoteFactory() { protocol.Attach(new ScriptedVoteProtocol); }
    KDKPtr<ScriptedVoteProtocol> protocol;
};

// A vote device that keeps the callback it is connected with.
class RecordingVoteDevice final : public KOSRefCounted<KVDDevice, KOSAtomicCount> {
public:
    RecordingVoteDevice() { KDKEventFactory->CreateEventSource(nullptr, nullptr, &m_source); }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KVDDevice, IID_KOSInterface);
    }
    bool GetName(KOSString**) override { return false; }
    void SetName(const char16_t*) override {}
    uint32_t GetUnitCode() override { return 0x01000102; }
    uint32_t GetDeviceID() override { return 0x4321; }
    uint32_t GetUID() override { return 0; }
    uint32_t GetCapabilities() override { return 0; }
    uint32_t GetButtons() override { return 5; }
    uint32_t GetUnitCount() override { return 32; }
    bool QueryDeviceInterface(const GUID*, void**) override { return false; }
    bool Disconnect() override
    {
        std::lock_guard lock(mutex);
        ++disconnects;
        callback = nullptr;
        return true;
    }
    bool Connect(KVDDeviceCallback* with, KOSInterface*) override
    {
        std::lock_guard lock(mutex);
        callback = with;
        return with->Restart();
    }
    bool IsConnected() override
    {
        std::lock_guard lock(mutex);
        return callback != nullptr;
    }
    bool StartAssessment(KVDAssessment*) override { return false; }
    bool StopAssessment() override { return false; }
    bool GetResponses(uint32_t, KOSCollection**) override { return false; }
    bool UpdateFeedback(KOSCollection*, uint32_t) override { return false; }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = m_source.Get();
        m_source->AddRef();
        return true;
    }
    KVDDeviceCallback* Callback()
    {
        std::lock_guard lock(mutex);
        return callback;
    }

    std::mutex mutex;
    KVDDeviceCallback* callback = nullptr;
    int disconnects = 0;

private:
    KDKPtr<KOSEventSource> m_source;
};

// Makes the recording device, or no device at all.
class RecordingVoteDeviceFactory final : public KOSRefCounted<KVDDeviceFactory, KOSAtomicCount> {
public:
    explicit RecordingVoteDeviceFactory(bool makes) : m_makes(makes) { device.Attach(new RecordingVoteDevice); }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KVDDeviceFactory, IID_KOSInterface);
    }
    bool CreateDevice(const char16_t* name, uint32_t, uint32_t, const KVD_DEVICE_INFO*, KVDDevice** out) override
    {
        ++creations;
        if (name != nullptr) this->name = name;
        if (!m_makes) return false;
        device->AddRef();
        *out = device.Get();
        return true;
    }
    bool CreateAssessment(KVDAssessment**) override { return false; }
    bool CreateQuestion(KVDQuestion**) override { return false; }
    bool CreateResponse(KVDResponse**) override { return false; }
    bool CreateFeedback(KVDFeedback**) override { return false; }

    KDKPtr<RecordingVoteDevice> device;
    std::atomic<int> creations{0};
    std::u16string name;

private:
    bool m_makes;
};

// An assessment of flags 0x20600 without questions.
class EmptyAssessment final : public KOSRefCounted<KVDAssessment, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KVDAssessment, IID_KOSInterface);
    }
    uint32_t GetFlags() override { return 0x20600; }
    bool SetFlags(uint32_t) override { return false; }
    bool GetQuestions(KOSList** out, uint32_t) override { return KDKObjectFactory->CreateList(out); }
    bool AddQuestion(KVDQuestion*) override { return false; }
    bool RemoveQuestion(KVDQuestion*) override { return false; }
    bool RemoveAllQuestions() override { return false; }
};

class VoteSourceTest : public SourceTest {
protected:
    void Start(bool makesDevices)
    {
        devices.Attach(new RecordingVoteDeviceFactory(makesDevices));
        KBSModule().voteFactory = static_cast<KVDDeviceFactory*>(devices.Get());
        link.Attach(new ScriptedLink(KBS_CONNECTION_VOTE));
        factory.Attach(new ScriptedVoteFactory);
        ASSERT_TRUE(source->AddVoteProtocolFactory(factory.Get()));
        ASSERT_TRUE(source->AddConnection(link.Get()));
        ASSERT_TRUE(source->Start());
    }
    void TearDown() override
    {
        SourceTest::TearDown();
        KBSModule().voteFactory.Release();
    }

    KDKPtr<RecordingVoteDeviceFactory> devices;
    KDKPtr<ScriptedLink> link;
    KDKPtr<ScriptedVoteFactory> factory;
};

TEST_F(VoteSourceTest, AUnitThatGetsNoDeviceGivesItsLinkBackAtOnce)
{
    Start(false);
    ASSERT_TRUE(WaitUntil([&] { return devices->creations.load() >= 1; }));
    EXPECT_EQ(devices->name, u"0x00004321");
    ASSERT_TRUE(WaitUntil([&] { return !link->inUse.load() && !link->IsOpen(); })) << "the link went back";
    EXPECT_GE(factory->protocol->closes, 1);
    EXPECT_TRUE(source->Stop()) << "no link stays claimed";
}

TEST_F(VoteSourceTest, TheVoteThreadConnectsTheDeviceSendsItsCommandsAndEndsWithTheLink)
{
    Start(true);
    RecordingVoteDevice* device = devices->device.Get();
    ASSERT_TRUE(WaitUntil([&] { return device->Callback() != nullptr; }));
    EXPECT_TRUE(link->inUse.load());
    ScriptedVoteProtocol* protocol = factory->protocol.Get();
    KVDDeviceCallback* callback = device->Callback();

    using Words = std::vector<uint32_t>;
    KDKPtr<KOSList> empty;
    ASSERT_TRUE(KDKObjectFactory->CreateList(&empty));
    EXPECT_TRUE(callback->UpdateFeedback(empty.Get(), 1)) << "an empty list sends nothing";
    KDKPtr<EmptyAssessment> assessment;
    assessment.Attach(new EmptyAssessment);
    EXPECT_TRUE(callback->StartAssessment(assessment.Get()));
    EXPECT_TRUE(callback->SetOption(32));
    EXPECT_EQ(protocol->Commands(), (std::vector<Words>{{KBS_VOTE_RESTART, 8},
                                                         {KBS_VOTE_START_ASSESSMENT, 16, 0x20600, 0},
                                                         {KBS_VOTE_SET_OPTION, 12, 32}}));

    // An unknown code and a response block without responses: logged or cast nothing, and every
    // block goes back.
    {
        std::lock_guard lock(protocol->mutex);
        protocol->codes = {0x12345, KBS_VOTE_EVENT_RESPONSES};
    }
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(protocol->mutex);
        return protocol->codes.empty() && protocol->freed == protocol->handedOut;
    }));
    EXPECT_TRUE(device->IsConnected()) << "the loop went on";

    // The link is lost: the device is disconnected and the link goes back.
    link->Close();
    ASSERT_TRUE(WaitUntil([&] { return !link->inUse.load(); }));
    EXPECT_EQ(device->disconnects, 1);
    EXPECT_FALSE(device->IsConnected());
    std::lock_guard lock(protocol->mutex);
    EXPECT_EQ(protocol->freed, protocol->handedOut);
}

} // namespace
