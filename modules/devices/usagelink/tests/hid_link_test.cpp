// The HID links over the simulated bus: whole reports handed out in pieces without their id byte,
// time-outs that lose no report, writes cut to one output report, claims across links, closing
// under a read without limit, and the shut-down switch.
#include <gtest/gtest.h>

#include <thread>

#include "KBSConnectionImpl.h"
#include "SimHub.h"
#include "kdk/KDKPtr.h"
#include "kpl/hid.h"

namespace {

class HidLinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        kpl::UseSimulatedHid(true);
        KBSConnectionImpl::AllowOpening();
    }
    void TearDown() override
    {
        for (auto& link : links) link->Close();
        links.clear();
        for (const std::string& path : paths) kpl::HidSimUnplug(path);
        kpl::UseSimulatedHid(false);
        KBSConnectionImpl::AllowOpening();
    }
    std::shared_ptr<SimHub> Plug()
    {
        auto hub = std::make_shared<SimHub>();
        paths.push_back(kpl::HidSimPlug(hub));
        return hub;
    }
    KBSConnectionImpl* NewLink()
    {
        links.emplace_back();
        links.back().Attach(new KBSConnectionImpl);
        return links.back().Get();
    }
    KDKPtr<KOSIO> OpenIO(KBSConnectionImpl* link)
    {
        KDKPtr<KOSIO> io;
        EXPECT_TRUE(link->Open());
        EXPECT_TRUE(link->GetIO(&io));
        return io;
    }
    // A 129-byte report: id 0, then 128 bytes counting up from `first`.
    static std::vector<uint8_t> Report(uint8_t first)
    {
        std::vector<uint8_t> report(129);
        for (size_t i = 1; i < report.size(); ++i) report[i] = static_cast<uint8_t>(first + i - 1);
        return report;
    }
    std::vector<std::string> paths;
    std::vector<KDKPtr<KBSConnectionImpl>> links;
};

TEST_F(HidLinkTest, WholeReportsAreHandedOutWithoutTheirIdByte)
{
    auto hub = Plug();
    KDKPtr<KOSIO> io = OpenIO(NewLink());
    ASSERT_TRUE(io.IsValid());
    uint8_t buffer[128];
    uint32_t got = 0;
    hub->SendReport(Report(10));
    ASSERT_TRUE(io->Read(buffer, 1, 128, &got));
    EXPECT_EQ(got, 128u);
    EXPECT_EQ(buffer[0], 10);
    EXPECT_EQ(buffer[127], static_cast<uint8_t>(137));

    // Two halves of one report; only the third read fetches the next report.
    hub->SendReport(Report(0));
    hub->SendReport(Report(200));
    ASSERT_TRUE(io->Read(buffer, 1, 64, &got));
    EXPECT_EQ(got, 64u);
    EXPECT_EQ(buffer[0], 0);
    ASSERT_TRUE(io->Read(buffer, 1, 64, &got));
    EXPECT_EQ(got, 64u);
    EXPECT_EQ(buffer[0], 64);
    EXPECT_EQ(buffer[63], 127);
    ASSERT_TRUE(io->Read(buffer, 1, 64, &got));
    EXPECT_EQ(buffer[0], 200);
}

TEST_F(HidLinkTest, ATimedOutReadLosesNoReport)
{
    auto hub = Plug();
    KDKPtr<KOSIO> io = OpenIO(NewLink());
    ASSERT_TRUE(io.IsValid());
    uint32_t timeout = 99;
    ASSERT_TRUE(io->GetTimeout(&timeout));
    EXPECT_EQ(timeout, 0u);
    uint8_t buffer[128];
    uint32_t got = 5;
    EXPECT_FALSE(io->Read(buffer, 1, 128, &got));
    EXPECT_EQ(io->GetLastError(), KOS_IO_ERROR_TIMEOUT);
    EXPECT_EQ(got, 0u);
    hub->SendReport(Report(42));
    ASSERT_TRUE(io->Read(buffer, 1, 128, &got));
    EXPECT_EQ(buffer[0], 42);
}

TEST_F(HidLinkTest, AWriteIsOneOutputReportWithIdZero)
{
    auto hub = Plug();
    KDKPtr<KOSIO> io = OpenIO(NewLink());
    ASSERT_TRUE(io.IsValid());
    std::vector<uint8_t> frame = SimHub::BuildFrame(0x61, 0, 0, 0, 0, 0x80, 0xC6, {});
    frame.resize(200, 0xEE); // more than one report holds
    uint32_t written = 0;
    ASSERT_TRUE(io->Write(frame.data(), 1, static_cast<uint32_t>(frame.size()), &written));
    EXPECT_EQ(written, 128u);
    ASSERT_EQ(hub->Received().size(), 1u);
    EXPECT_EQ(hub->Received()[0].id, 0xC6);
    EXPECT_TRUE(hub->Received()[0].checksumOk);
}

TEST_F(HidLinkTest, EachHubIsHeldByOneLinkAndTheSwitchStopsOpening)
{
    Plug();
    Plug();
    KBSConnectionImpl* a = NewLink();
    KBSConnectionImpl* b = NewLink();
    KBSConnectionImpl* c = NewLink();
    EXPECT_EQ(a->GetType(), KBS_CONNECTION_HID);
    ASSERT_TRUE(a->Open());
    EXPECT_FALSE(a->Open());
    EXPECT_EQ(a->GetLastError(), static_cast<int32_t>(KOS_IO_ERROR_ALREADY_OPEN));
    ASSERT_TRUE(b->Open());
    EXPECT_FALSE(c->Open());
    EXPECT_EQ(c->GetLastError(), static_cast<int32_t>(KOS_IO_ERROR_NOT_FOUND));
    ASSERT_TRUE(a->Close());
    KBSConnectionImpl::RefuseOpening();
    EXPECT_FALSE(c->Open());
    EXPECT_EQ(c->GetLastError(), static_cast<int32_t>(KOS_IO_ERROR_SYSTEM));
    KBSConnectionImpl::AllowOpening();
    EXPECT_TRUE(c->Open());
}

TEST_F(HidLinkTest, CloseEndsAReadWithoutLimit)
{
    Plug();
    KBSConnectionImpl* link = NewLink();
    KDKPtr<KOSIO> io = OpenIO(link);
    ASSERT_TRUE(io.IsValid());
    ASSERT_TRUE(io->SetTimeout(0xFFFFFFFF));
    bool result = true;
    std::thread reader([&] {
        uint8_t buffer[128];
        uint32_t got = 0;
        result = io->Read(buffer, 1, 128, &got);
    });
    ASSERT_TRUE(link->Close());
    reader.join();
    EXPECT_FALSE(result);
    uint32_t written = 0;
    EXPECT_FALSE(io->Write("x", 1, 1, &written));
    EXPECT_EQ(io->GetLastError(), KOS_IO_ERROR_NOT_OPEN);
}

} // namespace
