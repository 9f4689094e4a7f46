// The USB links over the simulated bus: on-demand reads, claims across links and processes, the
// link type by packet size, closing under a blocked read, and the shut-down switch.
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "KBSConnectionImpl.h"
#include "SimCaptureBar.h"
#include "SourceTest.h"
#include "kpl/text.h"
#include "kpl/usb.h"

namespace {

class UsbLinkTest : public SourceTest {
protected:
    void SetUp() override
    {
        SourceTest::SetUp();
        kpl::UseSimulatedUsb(true);
        KBSConnectionImpl::AllowOpening();
    }
    void TearDown() override
    {
        for (auto& link : links) link->Close();
        links.clear();
        for (const std::string& path : paths) kpl::UsbSimUnplug(path);
        SourceTest::TearDown();
    }
    std::shared_ptr<SimCaptureBar> Plug(uint32_t packetSize = 8)
    {
        SimCaptureBar::Config config;
        config.packetSize = packetSize;
        auto bar = std::make_shared<SimCaptureBar>(config);
        paths.push_back(kpl::UsbSimPlug(bar));
        return bar;
    }
    KBSConnectionImpl* NewLink()
    {
        links.emplace_back();
        links.back().Attach(new KBSConnectionImpl);
        return links.back().Get();
    }
    std::vector<std::string> paths;
    std::vector<KDKPtr<KBSConnectionImpl>> links;
};

TEST_F(UsbLinkTest, ReadsTakeOnePacketAtATime)
{
    auto bar = Plug();
    KBSConnectionImpl* link = NewLink();
    ASSERT_TRUE(link->Open());
    EXPECT_EQ(link->GetType(), KBS_CONNECTION_USB8);
    KDKPtr<KOSIO> io;
    ASSERT_TRUE(link->GetIO(&io));
    bar->SendRaw({1, 2, 3, 4, 5, 6, 7, 8, 9});
    uint8_t buffer[8] = {};
    uint32_t got = 0;
    ASSERT_TRUE(io->Read(buffer, 1, 4, &got));
    EXPECT_EQ(got, 4u);
    ASSERT_TRUE(io->Read(buffer + 4, 1, 4, &got));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(buffer[7], 8);
    // Two reads of one packet cost one device read; the ninth byte comes with the next.
    EXPECT_EQ(bar->DataReads(), 1u);
    ASSERT_TRUE(io->Read(buffer, 1, 8, &got));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(bar->DataReads(), 2u);
    // Nothing more: the link's time-out.
    EXPECT_FALSE(io->Read(buffer, 1, 8, &got));
    EXPECT_EQ(io->GetLastError(), KOS_IO_ERROR_TIMEOUT);
    EXPECT_EQ(link->Open(), false);
    EXPECT_EQ(link->GetLastError(), static_cast<int32_t>(KOS_IO_ERROR_ALREADY_OPEN));
}

TEST_F(UsbLinkTest, FourLinksServeFourOfFiveBars)
{
    for (int i = 0; i < 5; ++i) Plug();
    int opened = 0;
    for (int i = 0; i < 5; ++i) opened += NewLink()->Open() ? 1 : 0;
    EXPECT_EQ(opened, 4);
    std::set<std::string> names;
    for (auto& link : links) {
        KDKPtr<KOSIO> io;
        KDKPtr<KOSString> name;
        if (link->GetIO(&io) && io->GetName(&name)) names.insert(kpl::ToUtf8(name->GetBuffer()));
    }
    // Each claimed a bar of its own, among the first four of the bus.
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(names.count(paths[4]), 0u);
    // Closing gives the bar up for the next link.
    links[0]->Close();
    EXPECT_TRUE(links[4]->Open());
}

TEST_F(UsbLinkTest, ABarAnotherProcessHoldsIsSkipped)
{
    Plug();
    Plug();
    const std::string claim = kpl::UsbClaimFile(paths[0]);
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The other process: holds the first bar until told to let go.
        const int fd = open(claim.c_str(), O_RDWR | O_CREAT, 0600);
        char c = flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    KBSConnectionImpl* first = NewLink();
    ASSERT_TRUE(first->Open());
    KDKPtr<KOSIO> io;
    KDKPtr<KOSString> name;
    ASSERT_TRUE(first->GetIO(&io) && io->GetName(&name));
    EXPECT_EQ(kpl::ToUtf8(name->GetBuffer()), paths[1]);
    EXPECT_FALSE(NewLink()->Open());
    EXPECT_EQ(links.back()->GetLastError(), static_cast<int32_t>(KOS_IO_ERROR_NOT_FOUND));
    (void)!write(release[1], &c, 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(links.back()->Open());
}

TEST_F(UsbLinkTest, TypesFollowThePacketSize)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{8, KBS_CONNECTION_USB8}, {64, KBS_CONNECTION_USB64},
                                                   {16, KBS_CONNECTION_UNKNOWN}};
    for (const auto& [size, type] : cases) {
        Plug(size);
        KBSConnectionImpl* link = NewLink();
        ASSERT_TRUE(link->Open());
        EXPECT_EQ(link->GetType(), type) << size;
        link->Close();
        EXPECT_EQ(link->GetType(), KBS_CONNECTION_UNKNOWN);
        kpl::UsbSimUnplug(paths.back());
        paths.pop_back();
    }
}

TEST_F(UsbLinkTest, CloseEndsABlockedReadAndUnpluggingPoisonsTheStream)
{
    auto bar = Plug();
    KBSConnectionImpl* link = NewLink();
    ASSERT_TRUE(link->Open());
    KDKPtr<KOSIO> io;
    ASSERT_TRUE(link->GetIO(&io));
    io->SetTimeout(0);
    std::atomic<int> result{-1};
    std::thread reader([&] {
        uint8_t buffer[8];
        uint32_t got = 0;
        result = io->Read(buffer, 1, 8, &got) ? 1 : 0;
    });
    EXPECT_TRUE(link->Close());
    reader.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(link->Close());

    ASSERT_TRUE(link->Open());
    io.Release();
    ASSERT_TRUE(link->GetIO(&io));
    bar->Unplug();
    uint8_t buffer[8];
    uint32_t got = 0;
    EXPECT_FALSE(io->Read(buffer, 1, 8, &got));
    EXPECT_EQ(io->GetLastError(), KOS_IO_ERROR_SYSTEM);
    EXPECT_FALSE(io->Write(buffer, 1, 8, &got));
    EXPECT_EQ(io->GetLastError(), KOS_IO_ERROR_SYSTEM);
}

TEST_F(UsbLinkTest, NoLinkOpensAfterTheShutDown)
{
    Plug();
    KBSConnectionImpl::RefuseOpening();
    KBSConnectionImpl* link = NewLink();
    EXPECT_FALSE(link->Open());
    EXPECT_EQ(link->GetLastError(), static_cast<int32_t>(KOS_IO_ERROR_SYSTEM));
    KBSConnectionImpl::AllowOpening();
    EXPECT_TRUE(link->Open());
}

} // namespace
