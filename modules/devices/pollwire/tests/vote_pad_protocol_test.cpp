// The vote pad protocol against a simulated base unit: identification, the assessment state
// machine with its question packets and acknowledgements, voter data, handset states, the
// restart with its channel scan, and commands from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <thread>

#include "KBSVoteProtocolImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "VotePadLink.h"
#include "kdk/KDKCore.h"

namespace {

using Bytes = std::vector<uint8_t>;

class VotePad : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!KDKObjectFactory.IsValid()) KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    }
    void SetUp() override { Connect(SimVoteUnit::Config{}); }
    void Connect(SimVoteUnit::Config config)
    {
        protocol.Release();
        link.Release();
        io.Release();
        unit = std::make_unique<SimVoteUnit>(std::move(config));
        io.Attach(new VotePadIO(*unit));
        link.Attach(new VotePadLink(io.Get()));
        protocol.Attach(new KBSVoteProtocolImpl(&clock));
    }
    bool Identify()
    {
        uint32_t unitCode = 0, deviceId = 0;
        KVD_DEVICE_INFO info{};
        KDKPtr<KOSList> firmware;
        return protocol->Setup(link.Get(), &unitCode, &deviceId, &firmware, &info);
    }
    // One ReadEvent: its code and a copy of the block's words.
    std::pair<uint32_t, std::vector<uint32_t>> Next()
    {
        uint32_t* block = nullptr;
        const uint32_t code = protocol->ReadEvent(&block);
        std::vector<uint32_t> words;
        if (block != nullptr) words.assign(block, block + block[1] / 4);
        protocol->FreeEvent(block);
        return {code, words};
    }
    // Reads until the unit's bytes are used up; the codes of the blocks that came.
    std::vector<uint32_t> Pump()
    {
        std::vector<uint32_t> codes;
        for (int i = 0; i < 64; ++i) {
            const auto [code, words] = Next();
            if (code != 0) codes.push_back(code);
            if (code == 0 && io->in.empty()) break;
        }
        return codes;
    }
    bool Start(uint32_t flags, const std::vector<std::array<uint32_t, 3>>& questions)
    {
        std::vector<uint32_t> block{KBS_VOTE_START_ASSESSMENT, static_cast<uint32_t>(16 * (questions.size() + 1)), flags,
                                    static_cast<uint32_t>(questions.size())};
        for (const auto& q : questions) block.insert(block.end(), {q[0], q[1], q[2], 0});
        return protocol->SendCommand(block.data());
    }
    bool Command(std::vector<uint32_t> block) { return protocol->SendCommand(block.data()); }
    static std::vector<std::array<uint32_t, 3>> Questions(uint32_t n)
    {
        std::vector<std::array<uint32_t, 3>> out;
        for (uint32_t i = 0; i < n; ++i) out.push_back({4, 1000 + i, 4});
        return out;
    }
    // Runs a started assessment up to voting.
    void StartVoting(uint32_t questions)
    {
        ASSERT_TRUE(Start(0x20600, Questions(questions)));
        Pump();
        io->Send({0x03, 0x03, 0});
        const auto codes = Pump();
        ASSERT_EQ(codes, std::vector<uint32_t>({KBS_VOTE_EVENT_STARTED}));
        ASSERT_EQ(protocol->State(), 8u);
    }

    VoteTestClock clock;
    std::unique_ptr<SimVoteUnit> unit;
    KDKPtr<VotePadIO> io;
    KDKPtr<VotePadLink> link;
    KDKPtr<KBSVoteProtocolImpl> protocol;
};

TEST_F(VotePad, SetupIdentifiesTheUnitWithItsFirmware)
{
    uint32_t unitCode = 0, deviceId = 0;
    KVD_DEVICE_INFO info{};
    KDKPtr<KOSList> firmware;
    ASSERT_TRUE(protocol->Setup(link.Get(), &unitCode, &deviceId, &firmware, &info));
    EXPECT_EQ(unitCode, 0x01000102u);
    EXPECT_EQ(deviceId, 0x4321u);
    EXPECT_EQ(io->timeout, 250u);
    EXPECT_EQ(info.Capabilities, 0x37C67E07u);
    EXPECT_EQ(info.Buttons, 5u);
    EXPECT_EQ(info.UnitS, 32u);
    ASSERT_EQ(firmware->GetCount(), 1u);
    KOSInterface* head = nullptr;
    firmware->GetHead(&head);
    KDKPtr<KOSData> record;
    ASSERT_TRUE(head->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&record)));
    ASSERT_EQ(record->GetSize(), 16u);
    const auto* words = static_cast<const uint32_t*>(record->GetBuffer());
    EXPECT_EQ(std::vector<uint32_t>(words, words + 4), std::vector<uint32_t>({1, 2, 300, 0}));

    SimVoteUnit::Config silent;
    silent.identifies = false;
    Connect(silent);
    EXPECT_FALSE(Identify());
}

TEST_F(VotePad, ModeWordsAndQuestionFlags)
{
    EXPECT_EQ(KBSVoteProtocolImpl::ModeWord(0x20600), 0x0404);
    EXPECT_EQ(KBSVoteProtocolImpl::ModeWord(0), 0x0010);
    EXPECT_EQ(KBSVoteProtocolImpl::ModeWord(0x20000 | 0x1000 | 0x800000), 0x020B);
    const struct {
        uint32_t type, answers, flags;
        uint8_t expected;
    } cases[] = {{1, 0, 0, 0x60}, {2, 5, 0, 0x60}, {4, 0, 0, 0x01}, {4, 2, 0, 0x03}, {8, 3, 0, 0x07},
                 {16, 4, 0, 0x0F}, {4, 9, 0, 0x1F}, {3, 4, 0, 0x00}, {4, 4, 0x40000, 0x8F}};
    for (const auto& c : cases)
        EXPECT_EQ(KBSVoteProtocolImpl::QuestionFlags(c.type, c.answers, c.flags), c.expected)
            << c.type << " " << c.answers;
}

TEST_F(VotePad, OneQuestionIsSentAfterTheHandsetStates)
{
    ASSERT_TRUE(Identify());
    unit->ClearWritten();
    ASSERT_TRUE(Start(0x20600, {{4, 77, 4}}));
    const auto written = unit->Written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].size(), 35u);
    EXPECT_EQ(written[0][1], 0x87);
    EXPECT_EQ(written[1], Bytes({0x03, 0x83, 0x06, 0x04, 0x04, 0x01, 0x01, 0x00, 0x0F}));
    EXPECT_EQ(protocol->State(), 1u);
    Pump();
    EXPECT_EQ(protocol->State(), 2u);
    EXPECT_FALSE(Start(0x20600, {{4, 78, 4}})); // not idle
}

TEST_F(VotePad, SixtyFiveQuestionsGoInTwoPacketsAndLoadAfterBothAcknowledgements)
{
    ASSERT_TRUE(Identify());
    unit->Hold(0x83);
    ASSERT_TRUE(Start(0, Questions(65)));
    const auto packets = unit->Written(0x03, 0x83);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0][6], 64);
    EXPECT_EQ(packets[0][7], 0);
    EXPECT_EQ(packets[0].size(), 72u);
    EXPECT_EQ(packets[1][5], 65);
    EXPECT_EQ(packets[1][6], 1);
    EXPECT_EQ(packets[1][7], 64);
    const auto acks = unit->Release(0x83);
    ASSERT_EQ(acks.size(), 2u);
    io->Send(acks[0]);
    Pump();
    EXPECT_EQ(protocol->State(), 1u);
    io->Send(acks[1]);
    Pump();
    EXPECT_EQ(protocol->State(), 2u);
}

TEST_F(VotePad, AtMost199QuestionsAreAccepted)
{
    ASSERT_TRUE(Identify());
    unit->ClearWritten();
    EXPECT_FALSE(Start(0, Questions(200)));
    EXPECT_TRUE(unit->Written().empty());
    EXPECT_EQ(protocol->State(), 0u);
    EXPECT_TRUE(Start(0, Questions(199)));
    EXPECT_EQ(unit->Written(0x03, 0x83).size(), 4u);
}

TEST_F(VotePad, AnAssessmentWithoutQuestionsStartsVotingWhenItsLimitHasPassed)
{
    ASSERT_TRUE(Identify());
    ASSERT_TRUE(Start(0, {}));
    EXPECT_EQ(protocol->State(), 2u);
    clock.now += 1;
    Pump();
    EXPECT_EQ(unit->Written(0x03, 0x85).size(), 1u);
    EXPECT_EQ(protocol->State(), 8u);
    EXPECT_TRUE(Command({KBS_VOTE_STOP_ASSESSMENT, 8}));
    EXPECT_EQ(Pump(), std::vector<uint32_t>({KBS_VOTE_EVENT_STOPPED}));
    EXPECT_TRUE(Start(0, {})); // idle again
}

TEST_F(VotePad, AStopWhileQuestionsLoadIsSentAfterVotingStarts)
{
    ASSERT_TRUE(Identify());
    unit->Hold(0x83);
    ASSERT_TRUE(Start(0x20600, Questions(2)));
    unit->ClearWritten();
    EXPECT_TRUE(Command({KBS_VOTE_STOP_ASSESSMENT, 8}));
    EXPECT_TRUE(unit->Written().empty());
    for (const auto& ack : unit->Release(0x83)) io->Send(ack);
    Pump();
    EXPECT_EQ(protocol->State(), 2u);
    EXPECT_TRUE(unit->Written(0x03, 0x86).empty());
    io->Send({0x03, 0x03, 0});
    const auto codes = Pump();
    // 03 85 went, its acknowledgement brought the start and the held stop, whose
    // acknowledgement ends the assessment.
    EXPECT_EQ(codes, std::vector<uint32_t>({KBS_VOTE_EVENT_STARTED, KBS_VOTE_EVENT_STOPPED}));
    const auto written = unit->Written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0][1], 0x85);
    EXPECT_EQ(written[1][1], 0x86);
    EXPECT_EQ(protocol->State(), 0u);
    EXPECT_FALSE(Command({KBS_VOTE_STOP_ASSESSMENT, 8})); // idle
}

// A start that comes while the unit is still stopping is held, not refused, and goes once the
// unit has acknowledged the stop; a stop of the held start follows it once voting starts.
TEST_F(VotePad, AStartWhileTheUnitStopsGoesOnceTheStopIsAcknowledged)
{
    using Codes = std::vector<uint32_t>;
    struct Case {
        const char* name;
        bool stopWhileLoading; // the earlier stop is held until its voting starts
        bool stopHeldStart;    // the held start is stopped before the unit has stopped
    };
    const Case cases[] = {
        {"stop sent while voting", false, false},
        {"stop held while questions load", true, false},
        {"held start stopped too", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(SimVoteUnit::Config{});
        ASSERT_TRUE(Identify());
        if (c.stopWhileLoading) {
            unit->Hold(0x83);
            ASSERT_TRUE(Start(0x20600, Questions(1)));
        } else {
            StartVoting(1);
        }
        unit->Hold(0x86);
        ASSERT_TRUE(Command({KBS_VOTE_STOP_ASSESSMENT, 8}));
        unit->ClearWritten();
        ASSERT_TRUE(Start(0x20000, {{1, 2000, 2}, {4, 2001, 3}})) << "the start is held, not refused";
        EXPECT_FALSE(Start(0x20000, Questions(1))) << "one start is held at a time";
        EXPECT_TRUE(unit->Written().empty()) << "nothing goes before the unit has stopped";
        if (c.stopHeldStart) {
            EXPECT_TRUE(Command({KBS_VOTE_STOP_ASSESSMENT, 8}));
            EXPECT_FALSE(Command({KBS_VOTE_STOP_ASSESSMENT, 8}));
        }
        if (c.stopWhileLoading) {
            for (const auto& ack : unit->Release(0x83)) io->Send(ack);
            Pump();
            io->Send({0x03, 0x03, 0});
            EXPECT_EQ(Pump(), Codes({KBS_VOTE_EVENT_STARTED})) << "the earlier assessment started and was told to stop";
            EXPECT_TRUE(unit->Written(0x03, 0x83).empty());
        }
        ASSERT_EQ(unit->Written(0x03, 0x86).size(), c.stopWhileLoading ? 1u : 0u);
        unit->ClearWritten();
        for (const auto& ack : unit->Release(0x86)) io->Send(ack);
        EXPECT_EQ(Pump(), Codes({KBS_VOTE_EVENT_STOPPED}));
        // The held start went: handset states, then its questions, which the unit acknowledged.
        const auto written = unit->Written();
        ASSERT_EQ(written.size(), 2u);
        EXPECT_EQ(written[0][1], 0x87);
        EXPECT_EQ(written[1], Bytes({0x03, 0x83, 7, 0x00, 0x00, 2, 2, 0, 0x60, 0x07}));
        EXPECT_EQ(protocol->State(), 2u);
        io->Send({0x03, 0x03, 0});
        if (c.stopHeldStart) {
            EXPECT_EQ(Pump(), Codes({KBS_VOTE_EVENT_STARTED, KBS_VOTE_EVENT_STOPPED}));
            EXPECT_EQ(protocol->State(), 0u);
        } else {
            EXPECT_EQ(Pump(), Codes({KBS_VOTE_EVENT_STARTED}));
            EXPECT_EQ(protocol->State(), 8u);
            io->Send(SimVoteUnit::VoterData({{3, 1, 2, 40}}));
            const auto [code, words] = Next();
            ASSERT_EQ(code, KBS_VOTE_EVENT_RESPONSES);
            EXPECT_EQ(words[4], 2001u) << "answers carry the held start's question ids";
            EXPECT_TRUE(Command({KBS_VOTE_STOP_ASSESSMENT, 8}));
            EXPECT_EQ(Pump(), Codes({KBS_VOTE_EVENT_STOPPED}));
        }
        // A later start goes at once.
        unit->ClearWritten();
        EXPECT_TRUE(Start(0x20600, Questions(1)));
        EXPECT_EQ(unit->Written(0x03, 0x83).size(), 1u);
    }
}

TEST_F(VotePad, VoterDataBecomeResponsesWithTheirQuestionIdsAndTimes)
{
    ASSERT_TRUE(Identify());
    // Idle: only the records with answer code 11 are taken.
    io->Send(SimVoteUnit::VoterData({{3, 0, 1, 5}, {4, 0, 11, 6}}));
    auto [code, words] = Next();
    ASSERT_EQ(code, KBS_VOTE_EVENT_RESPONSES);
    EXPECT_EQ(words, std::vector<uint32_t>({KBS_VOTE_EVENT_RESPONSES, 28, 1, 4, 0, 0x20000, 6}));
    io->Send(SimVoteUnit::VoterData({{3, 0, 1, 5}}));
    EXPECT_EQ(Next().first, 0u);

    StartVoting(2);
    io->Send(SimVoteUnit::VoterData({{7, 1, 3, 0x800001}, {8, 9, 5, 12}}));
    std::tie(code, words) = Next();
    ASSERT_EQ(code, KBS_VOTE_EVENT_RESPONSES);
    EXPECT_EQ(words, std::vector<uint32_t>({KBS_VOTE_EVENT_RESPONSES, 44, 2, 7, 1001, 0x4, 128, 8, 0, 0x10, 12}));
}

TEST_F(VotePad, AnswerCodesAndTimes)
{
    const std::pair<uint8_t, uint32_t> codes[] = {{1, 0x1},  {7, 0x1},      {2, 0x2},      {6, 0x2}, {3, 0x4},
                                                  {4, 0x8},  {5, 0x10},     {8, 0x10000},  {11, 0x20000},
                                                  {9, 0},    {0, 0}};
    for (const auto& [code, bits] : codes) EXPECT_EQ(KBSVoteProtocolImpl::AnswerBits(code), bits) << int(code);
    EXPECT_EQ(KBSVoteProtocolImpl::VoterTime(0x800001), 128u);
    EXPECT_EQ(KBSVoteProtocolImpl::VoterTime(0x7FFFFF), 0x7FFFFFu);
}

TEST_F(VotePad, HandsetStatesFollowTheStateWords)
{
    ASSERT_TRUE(Identify());
    ASSERT_TRUE(Command({KBS_VOTE_UPDATE_FEEDBACK, 12 * 5 + 12, 5, 0, 0x04000000, 200, 1, 0x20000001, 0, 2,
                         0x01000000, 0, 3, 0x10000000, 0, 40, 0x02000000, 0}));
    EXPECT_EQ(protocol->HandsetState(0), 120);
    EXPECT_EQ(protocol->HandsetState(1), 0xFF); // marked
    EXPECT_EQ(protocol->HandsetState(2), 125);
    EXPECT_EQ(protocol->HandsetState(3), 126);
    ASSERT_TRUE(Command({KBS_VOTE_UPDATE_FEEDBACK, 12 * 2 + 12, 2, 1, 0x04000000, 17, 1, 0x20000002, 0}));
    EXPECT_EQ(protocol->HandsetState(1), 17); // unmarked, its number kept
    ASSERT_TRUE(Command({KBS_VOTE_UPDATE_FEEDBACK, 24, 1, 1, 0x20000001, 0}));
    ASSERT_TRUE(Command({KBS_VOTE_UPDATE_FEEDBACK, 24, 1, 1, 0x04000000, 3}));
    EXPECT_EQ(protocol->HandsetState(1), 0x83); // the mark stays
    const auto states = unit->States();
    ASSERT_EQ(states.size(), 32u);
    EXPECT_EQ(states[0], 120);
    EXPECT_TRUE(Command({KBS_VOTE_SET_OPTION, 12, 0x120}));
    EXPECT_EQ(unit->Option(), 0x20);
    EXPECT_FALSE(Command({0xFF0000FF, 8}));
}

TEST_F(VotePad, ALinkThatFailsGivesTheLostBlock)
{
    ASSERT_TRUE(Identify());
    io->failed = true;
    const auto [code, words] = Next();
    EXPECT_EQ(code, KBS_VOTE_EVENT_LINK_LOST);
    EXPECT_EQ(words, std::vector<uint32_t>({KBS_VOTE_EVENT_LINK_LOST, 12, 0}));
}

TEST_F(VotePad, AHeaderOfTypeZeroIsNoFrame)
{
    ASSERT_TRUE(Identify());
    io->Send({0x00, 0x00, 0x00});
    io->Send(SimVoteUnit::VoterData({{4, 0, 11, 6}}));
    EXPECT_EQ(Next().first, 0u);
    EXPECT_EQ(Next().first, KBS_VOTE_EVENT_RESPONSES);
}

// The device thread reads events while a restart on another thread reads its answers from the
// same link: a frame's header and body, two reads, go to the thread that began it.
TEST_F(VotePad, TwoThreadsReadingTheLinkEachGetWholeFrames)
{
    ASSERT_TRUE(Identify());
    constexpr int kFrames = 20000;
    for (int i = 0; i < kFrames; ++i) io->Send(SimVoteUnit::VoterData({{4, 0, 11, 6}}));
    std::atomic<int> responses{0}, others{0}, ready{0};
    auto reader = [&] {
        ++ready;
        while (ready < 2) std::this_thread::yield();
        for (int reads = 0; reads < 4 * kFrames && responses + others < kFrames; ++reads) {
            const uint32_t code = Next().first;
            if (code == KBS_VOTE_EVENT_RESPONSES)
                ++responses;
            else if (code != 0)
                ++others;
        }
    };
    std::thread second(reader);
    reader();
    second.join();
    EXPECT_EQ(responses.load(), kFrames);
    EXPECT_EQ(others.load(), 0);
}

TEST_F(VotePad, CommandsFromSeveralThreadsDoNotInterleave)
{
    ASSERT_TRUE(Identify());
    io->chunk = 5; // every frame takes several writes
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) {
                if (t % 2 == 0)
                    Command({KBS_VOTE_UPDATE_FEEDBACK, 24, 1, static_cast<uint32_t>(t), 0x04000000, 7});
                else
                    Command({KBS_VOTE_SET_OPTION, 12, static_cast<uint32_t>(i)});
            }
        });
    for (auto& thread : threads) thread.join();
    // The written bytes parse into whole frames of the two kinds only.
    const auto& bytes = io->stream;
    size_t at = 0, states = 0, options = 0;
    while (at + 3 <= bytes.size()) {
        const size_t length = std::max<size_t>(4, 3u + bytes[at + 2]);
        if (bytes[at] == 0x03 && bytes[at + 1] == 0x87 && bytes[at + 2] == 0x20) ++states;
        else if (bytes[at] == 0x03 && bytes[at + 1] == 0x82 && bytes[at + 2] == 0x01) ++options;
        else if (!(bytes[at] == 0x01 && bytes[at + 1] == 0xC3)) break;
        at += length;
    }
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(states, 50u);
    EXPECT_EQ(options, 50u);
}

// A unit that never gives the answer a wait is for but keeps sending other frames: the restart
// fails once the wait's bound has passed, counted on the protocol's clock (every read takes 250 ms).
struct SilenceCase {
    const char* name;
    uint8_t held;    // the acknowledgement (or 0xCB: the noise reading) the unit keeps back
    uint32_t bound;  // milliseconds
};

class EndlessChatter : public VotePad, public testing::WithParamInterface<SilenceCase> {};

TEST_P(EndlessChatter, TheRestartFailsWhenItsWaitRunsPastItsBound)
{
    const SilenceCase& c = GetParam();
    ASSERT_TRUE(Identify());
    unit->Hold(c.held);
    io->chatter = {0x03, 0x03, 0x00}; // unit status: nothing to start
    io->ticking = &clock;
    io->readMs = 250;
    const uint32_t before = clock.now;
    EXPECT_FALSE(Command({KBS_VOTE_RESTART, 8}));
    const uint32_t waited = clock.now - before;
    EXPECT_GE(waited, c.bound);
    EXPECT_LE(waited, c.bound + 2000);
}

INSTANTIATE_TEST_SUITE_P(VotePad, EndlessChatter,
                         testing::Values(SilenceCase{"stop", 0x86, 4500}, SilenceCase{"states", 0x87, 4500},
                                         SilenceCase{"noise", 0xCB, 15 * 4500}),
                         [](const testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });

TEST_F(VotePad, ANoiseReadingNoScanAskedForChangesNoChannel)
{
    ASSERT_TRUE(Identify());
    for (const bool afterScan : {false, true}) {
        if (afterScan) {
            ASSERT_TRUE(Command({KBS_VOTE_RESTART, 8}));
        }
        unit->ClearWritten();
        io->Send({0x03, 0x0B, 0x01, 40});
        EXPECT_EQ(Next().first, 0u);
        EXPECT_TRUE(unit->Written().empty()) << (afterScan ? "after a scan" : "before any scan");
    }
}

TEST_F(VotePad, AReadThatTimesOutWhileAnotherThreadWritesIsNoLostLink)
{
    ASSERT_TRUE(Identify());
    // The link's error code belongs to its last call: a write of another thread that succeeds
    // right after a read timed out must not make the read look failed.
    std::atomic<bool> reading{true};
    std::thread writer([&] {
        for (uint32_t i = 0; reading; ++i) Command({KBS_VOTE_SET_OPTION, 12, i});
    });
    int lost = 0;
    for (int i = 0; i < 20000 && lost == 0; ++i) lost += Next().first == KBS_VOTE_EVENT_LINK_LOST ? 1 : 0;
    reading = false;
    writer.join();
    EXPECT_EQ(lost, 0);
}

struct ScanCase {
    const char* name;
    uint8_t channel;  // the unit's channel at the start
    uint32_t random;  // start channel = random % 15 + 1
    std::array<uint8_t, 16> noise;
    std::vector<uint8_t> measured;
    uint8_t chosen;
};

class ChannelScan : public VotePad, public testing::WithParamInterface<ScanCase> {
protected:
    // A unit on the case's channel with its noise, identified; the scan starts where it says.
    bool ConnectUnit(const ScanCase& c)
    {
        SimVoteUnit::Config config;
        config.channel = c.channel;
        config.noise = c.noise;
        Connect(config);
        clock.random = c.random;
        return Identify();
    }
};

TEST_P(ChannelScan, MeasuresFromTheStartChannelAndChoosesTheQuietest)
{
    const ScanCase& c = GetParam();
    ASSERT_TRUE(ConnectUnit(c));
    // Reads take time, so a scan that never ends runs into its bound instead of hanging the test.
    io->ticking = &clock;
    io->readMs = 1;
    const uint32_t before = clock.now;
    ASSERT_TRUE(Command({KBS_VOTE_RESTART, 8}));
    EXPECT_GE(clock.seed, before) << "seeded from the clock";
    EXPECT_LE(clock.seed, clock.now);
    EXPECT_EQ(unit->Measured(), c.measured);
    EXPECT_EQ(unit->Channel(), c.chosen);
    // The stop and the unchanged handset states went before the scan.
    const auto written = unit->Written();
    ASSERT_GE(written.size(), 4u);
    EXPECT_EQ(written[1], Bytes({0x03, 0x86, 0x00, 0x00}));
    EXPECT_EQ(written[2][1], 0x87);
}

// A restart off the device thread while that thread reads events: the frames of the scan go to
// whichever thread reads them, and the scan measures and chooses as it does alone.
TEST_P(ChannelScan, MeasuresTheSameWhileTheDeviceThreadReadsEvents)
{
    const ScanCase& c = GetParam();
    ASSERT_TRUE(ConnectUnit(c));
    io->quietMs = 5;
    std::atomic<bool> restarting{true};
    bool restarted = false;
    std::thread restart([&] {
        restarted = Command({KBS_VOTE_RESTART, 8});
        restarting = false;
    });
    uint32_t lost = 0;
    while (restarting) lost += Next().first == KBS_VOTE_EVENT_LINK_LOST ? 1 : 0;
    restart.join();
    EXPECT_TRUE(restarted);
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(unit->Measured(), c.measured);
    EXPECT_EQ(unit->Channel(), c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    VotePad, ChannelScan,
    testing::Values(
        // On channel 5, start 5: 6 is measured first, 5 never, the scan ends after 4; 9 is quietest.
        ScanCase{"skips", 5, 4, {0, 40, 40, 40, 40, 40, 40, 40, 40, 9, 40, 40, 40, 40, 40, 40},
                 {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1, 2, 3, 4}, 9},
        // A first reading of 0 ends the scan there.
        ScanCase{"quiet", 2, 6, {0, 40, 40, 40, 40, 40, 40, 0, 40, 40, 40, 40, 40, 40, 40, 40}, {7}, 7},
        // Equal lowest readings: the one measured first.
        ScanCase{"ties", 9, 11, {0, 40, 40, 40, 3, 40, 40, 40, 40, 40, 40, 40, 40, 3, 40, 40},
                 {12, 13, 14, 15, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11}, 13},
        // On channel 5, start 6: 5 is passed over, and the scan ends when it comes round to 6.
        ScanCase{"start after the unit's", 5, 5, {0, 40, 40, 9, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40},
                 {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1, 2, 3, 4}, 3},
        // On channel 15, start 1: 15 is passed over, the scan ends after 14.
        ScanCase{"wraps", 15, 0, {0, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 7, 40},
                 {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 14},
        // Start 1: up to 15, then the best.
        ScanCase{"from one", 8, 0, {0, 40, 30, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 35},
                 {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15}, 2}),
    [](const testing::TestParamInfo<ScanCase>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

} // namespace
