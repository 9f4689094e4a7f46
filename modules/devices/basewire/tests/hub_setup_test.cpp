// The hub's set-up: the frames it sends, the answers it needs, the channel it picks, and the
// hub's own channel query.
#include "HubTest.h"

namespace {

using Frame = SimHub::Frame;

TEST_F(HubTest, SetupIdentifiesTheHubAndGivesItAddressAndChannel)
{
    Plug();
    int32_t productId = 0, deviceId = 0;
    ASSERT_TRUE(protocol->Setup(link.Get(), &productId, &deviceId, nullptr, nullptr));
    EXPECT_EQ(productId, 0x01010002);
    EXPECT_EQ(deviceId, 0x00123456);
    EXPECT_EQ(protocol->HubPan(), 0x3456);
    EXPECT_EQ(protocol->HubShortAddress(), 0x1200);

    const std::vector<Frame> sent = hub->Received();
    ASSERT_EQ(sent.size(), 6u);
    // Set-up frames carry source 0 and PAN 0; the first two as they went on the wire, sequence
    // aside: the checksum after the payload, then zeros to the end of the 128 bytes.
    const uint8_t first[] = {0x61, 0x88, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x82, 0x01, 0x00, 0x03};
    const uint8_t second[] = {0x61, 0x88, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xC6, 0x00, 0x46};
    for (const auto& [frame, expected, size] :
         {std::tuple{sent[0], first, sizeof first}, std::tuple{sent[1], second, sizeof second}}) {
        std::vector<uint8_t> wire = frame.wire;
        ASSERT_EQ(wire.size(), 128u);
        wire[2] = 0;
        EXPECT_TRUE(std::equal(expected, expected + size, wire.begin()));
        EXPECT_TRUE(std::all_of(wire.begin() + static_cast<long>(size), wire.end(), [](uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(static_cast<uint8_t>(sent[1].sequence - sent[0].sequence), 1);
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> rest = {
        {0x81, {0x56, 0x34, 0x00, 0x12}}, {0xC4, {0xF4, 0x01}}, {0x85, {2}}, {0x82, {1}}};
    for (size_t i = 0; i < rest.size(); ++i) {
        EXPECT_EQ(sent[2 + i].id, rest[i].first);
        EXPECT_EQ(sent[2 + i].payload, rest[i].second);
    }
}

TEST_F(HubTest, TheQuietestChannelOfTheScanIsChosen)
{
    struct Case {
        std::vector<uint16_t> scan;
        uint8_t channel;
    } cases[] = {
        {{0, 20, 20}, 1},          // ties: the first
        {{0, 0x8001, 600}, 1},     // bit 15: times 512
        {{0, 950, 0x8002, 900}, 3}, // 1024 and 950 lose to 900
        {{0}, 1},                  // nothing to compare
    };
    for (const Case& c : cases) {
        SimHub::Config config;
        config.scan = c.scan;
        Plug(config);
        ASSERT_TRUE(SetUpHub());
        EXPECT_EQ(hub->Received()[4].payload, std::vector<uint8_t>{c.channel});
        TearDown();
        SetUp();
    }
}

// Sends the hub's channel query for address 0x1205 and reads the answer's channel.
uint8_t QueryChannel(KBSHubProtocolImpl* protocol)
{
    uint32_t block[8] = {0x7, 19 + 3, 0x1205, 3};
    const uint8_t query[] = {0xF0, 0xC0, 0};
    std::memcpy(block + 4, query, 3);
    EXPECT_TRUE(protocol->SendCommand(block));
    void* answer = nullptr;
    EXPECT_EQ(protocol->ReadEvent(&answer), KBS_HUB_DEVICE_DATA);
    if (answer == nullptr) return 0;
    const uint8_t channel = static_cast<uint8_t*>(answer)[19];
    protocol->FreeEvent(answer);
    return channel;
}

TEST_F(HubTest, AScanCountBeyondThePayloadReadsOnlyTheEntriesThere)
{
    Plug();
    ASSERT_TRUE(SetUpHub());
    // Count 60 with entries 0 and 1 only: entry 1 is all there is to choose.
    hub->SendFrame(hub->ShortAddress(), 0x80, 0x04, {0, 0, 60, 0, 0, 30, 0});
    void* none = nullptr;
    EXPECT_EQ(protocol->ReadEvent(&none), 0u);
    EXPECT_EQ(QueryChannel(protocol.Get()), 1);
}

TEST_F(HubTest, AChannelQueryIsAnsweredWithoutTheRadio)
{
    Plug();
    ASSERT_TRUE(SetUpHub());
    const size_t before = hub->Received().size();
    uint32_t block[8] = {0x7, 19 + 3, 0x1205, 3};
    const uint8_t query[] = {0xF0, 0xC0, 0};
    std::memcpy(block + 4, query, 3);
    ASSERT_TRUE(protocol->SendCommand(block));
    void* answer = nullptr;
    ASSERT_EQ(protocol->ReadEvent(&answer), KBS_HUB_DEVICE_DATA);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(KBSBlockWord(answer, 8), 0x1205u);
    EXPECT_EQ(KBSBlockWord(answer, 12), 4u);
    const auto* bytes = static_cast<const uint8_t*>(answer) + 16;
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xF0, 0x00, 1, 2}));
    protocol->FreeEvent(answer);
    EXPECT_EQ(hub->Received().size(), before);
    // With nothing pending and a silent link nothing happens.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(protocol->ReadEvent(&none), 0u);
    EXPECT_EQ(none, nullptr);
}

TEST_F(HubTest, ABootLoaderHubIsAskedForItsLoaderAndFailsWithoutAnImage)
{
    SimHub::Config config;
    config.bootLoader = true;
    Plug(config);
    EXPECT_FALSE(SetUpHub());
    const std::vector<Frame> sent = hub->Received();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[2].group, 0x81);
    EXPECT_EQ(sent[2].id, 0xC1);
    EXPECT_EQ(sent[2].destination, 0);
}

TEST_F(HubTest, ALinkThatDiesDuringSetupFailsIt)
{
    SimHub::Config config;
    config.deadReads = true;
    Plug(config);
    EXPECT_FALSE(SetUpHub());
    // The identity request found no answer: nothing after it was sent.
    EXPECT_EQ(hub->CountFrames([](const Frame& f) { return f.id == 0x81 && f.group == 0x80; }), 0u);
}

} // namespace
