// The print-capture converter with the stand-in kit and a clock of the test's own: page pictures
// turned upright into pages, the queue of requests, and the ways a request fails.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

#include "CaptureTestSupport.h"
#include "KOMDocumentConverter.h"

namespace {

class Converter : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit.reset(true, true);
        folder = ::testing::TempDir() + "capture-converter.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        file = folder + "/lesson.pdf";
        std::ofstream(file) << "%PDF-1.4\n";
        converter = std::make_unique<KOMDocumentConverter>(CaptureCoreEnvironment::objects.Get(), KAVRA_FAKE_KIT,
                                                           [this] { return now.load(); }, 5);
        ASSERT_TRUE(converter->Start());
        ASSERT_TRUE(WaitFor([this] { return kit.listening() && !converter->GetListenerName().empty(); }));
    }
    void TearDown() override
    {
        converter.reset();
        std::filesystem::remove_all(folder);
    }

    // A request for `path` with a new document and done event.
    struct Request {
        KOM_FILE_CONVERSION_INFO info;
        KDKPtr<KOSThreadEvent> done;
    };
    std::unique_ptr<Request> NewRequest(const std::string& path, int32_t rotation = 0)
    {
        auto request = std::make_unique<Request>();
        EXPECT_TRUE(KDKThreadFactory->CreateThreadEvent(false, false, &request->done));
        EXPECT_TRUE(CaptureCoreEnvironment::objects->CreateDocument(nullptr, &request->info.document));
        request->info.doneEvent = request->done.Get();
        request->info.path = std::u16string(path.begin(), path.end());
        request->info.rotation = rotation;
        return request;
    }
    // Runs Convert on a thread of its own once printing has started.
    std::future<bool> ConvertAsync(Request* request, size_t printedBefore)
    {
        auto result = std::async(std::launch::async, [this, request] { return converter->Convert(&request->info); });
        EXPECT_TRUE(WaitFor([&] { return kit.printed() > printedBefore; }));
        return result;
    }

    FakeKit kit;
    std::atomic<uint32_t> now{1000};
    std::string folder, file;
    std::unique_ptr<KOMDocumentConverter> converter;
};

TEST(ConverterRotation, TurnsPicturesClockwise)
{
    const uint32_t w = 1000, h = 500;
    std::vector<uint32_t> source(size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) source[size_t{y} * w + x] = y * w + x;
    auto at = [&](uint32_t x, uint32_t y) { return source[size_t{y} * w + x]; };
    uint32_t W = 0, H = 0;

    std::vector<uint32_t> r = KOMDocumentConverter::Rotate(source, w, h, 90, &W, &H);
    ASSERT_EQ(W, 500u);
    ASSERT_EQ(H, 1000u);
    EXPECT_EQ(r[0], at(0, h - 1));                    // top-left is the source's bottom-left
    EXPECT_EQ(r[W - 1], at(0, 0));                    // top-right is the source's top-left
    EXPECT_EQ(r[size_t{H - 1} * W + W - 1], at(w - 1, 0));

    r = KOMDocumentConverter::Rotate(source, w, h, 180, &W, &H);
    ASSERT_EQ(W, w);
    ASSERT_EQ(H, h);
    EXPECT_EQ(r[0], at(w - 1, h - 1));
    EXPECT_EQ(r[size_t{3} * W + 7], at(w - 1 - 7, h - 1 - 3));

    r = KOMDocumentConverter::Rotate(source, w, h, 270, &W, &H);
    ASSERT_EQ(W, 500u);
    EXPECT_EQ(r[0], at(w - 1, 0));

    r = KOMDocumentConverter::Rotate(source, w, h, 0, &W, &H);
    EXPECT_EQ(W, w);
    EXPECT_EQ(r, source);
}

TEST_F(Converter, EveryPagePictureBecomesAPageOfItsSize)
{
    auto request = NewRequest(file);
    std::vector<uint32_t> counted;  // on the conversion thread, read once the request is done
    request->info.pageAdded = [&](uint32_t pages) { counted.push_back(pages); };
    auto result = ConvertAsync(request.get(), 0);
    kit.Emit(1, 1);
    kit.Emit(1, 8, PlainBmp(40, 30));
    kit.Emit(1, 8, PlainBmp(25, 60));
    kit.Emit(1, 4);
    ASSERT_TRUE(result.get());
    EXPECT_EQ(request->info.result, 0);
    EXPECT_EQ(counted, (std::vector<uint32_t>{1, 2}));
    ASSERT_TRUE(request->info.document.IsValid());
    const std::vector<PageFacts> pages = DocumentPages(request->info.document.Get());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_FLOAT_EQ(pages[0].width, 40);
    EXPECT_FLOAT_EQ(pages[0].height, 30);
    EXPECT_FLOAT_EQ(pages[1].width, 25);
    EXPECT_FLOAT_EQ(pages[1].height, 60);
    for (const PageFacts& page : pages) {
        EXPECT_EQ(page.layers, 1u);
        EXPECT_TRUE(page.hasBackground);
        EXPECT_EQ(page.backgroundMode, 0x10000u);
    }
    EXPECT_EQ(request->info.document->GetCurrentPageIndex(), 0);
    EXPECT_TRUE(request->done->Wait(0));
}

TEST_F(Converter, RotatedRequestTurnsEachPage)
{
    auto request = NewRequest(file, 90);
    auto result = ConvertAsync(request.get(), 0);
    kit.Emit(1, 1);
    kit.Emit(1, 8, PlainBmp(40, 30));
    kit.Emit(1, 4);
    ASSERT_TRUE(result.get());
    const std::vector<PageFacts> pages = DocumentPages(request->info.document.Get());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_FLOAT_EQ(pages[0].width, 30);
    EXPECT_FLOAT_EQ(pages[0].height, 40);
}

TEST_F(Converter, FailureAfterPagesLeavesNoDocument)
{
    // A failure without a reason, one for a file protected by a password, one of a reason unknown.
    const struct {
        std::vector<uint8_t> reason;
        int32_t result;
    } cases[] = {{{}, 6}, {{1, 0, 0, 0}, 10}, {{2, 0, 0, 0}, 6}, {{1}, 6}};
    size_t printed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        auto request = NewRequest(file);
        auto result = ConvertAsync(request.get(), printed++);
        kit.Emit(1, 1);
        kit.Emit(1, 8, PlainBmp(10, 10));
        kit.Emit(1, 8, PlainBmp(10, 10));
        kit.Emit(1, 5, c.reason);
        EXPECT_TRUE(result.get());
        EXPECT_EQ(request->info.result, c.result);
        EXPECT_FALSE(request->info.document.IsValid());
        EXPECT_TRUE(request->done->Wait(0));
    }
}

TEST_F(Converter, SilenceFailsTheRequestOnceAndSparesTheNext)
{
    // The clock stands still but for the test's steps; the request's count starts at its print.
    auto first = NewRequest(file);
    auto result = ConvertAsync(first.get(), 0);
    now += 120000;  // not yet more than two minutes
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    now += 1;
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the silent request did not fail";
        converter->Stop();
    }
    EXPECT_TRUE(result.get());
    EXPECT_EQ(first->info.result, 6);

    // The timer keeps running with the clock far ahead: the next request starts its own count.
    auto second = NewRequest(file);
    auto next = ConvertAsync(second.get(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    kit.Emit(2, 1);
    kit.Emit(2, 8, PlainBmp(10, 10));
    kit.Emit(2, 4);
    EXPECT_TRUE(next.get());
    EXPECT_EQ(second->info.result, 0);
}

TEST_F(Converter, EventsOutsideTheRequestsJobAreDropped)
{
    // Nothing current: a page changes nothing.
    kit.Emit(7, 1);
    kit.Emit(7, 8, PlainBmp(10, 10));
    ASSERT_TRUE(WaitFor([this] { return converter->GetHandledEvents() == 2; }));
    auto request = NewRequest(file);
    auto result = ConvertAsync(request.get(), 0);
    kit.Emit(1, 1);
    kit.Emit(1, 8, PlainBmp(12, 12));
    kit.Emit(9, 8, PlainBmp(99, 99));  // another job's page
    kit.Emit(9, 5);                    // and its failure
    kit.Emit(1, 4);
    ASSERT_TRUE(result.get());
    EXPECT_EQ(request->info.result, 0);
    const std::vector<PageFacts> pages = DocumentPages(request->info.document.Get());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_FLOAT_EQ(pages[0].width, 12);
}

TEST_F(Converter, PagesAfterTheFailureAreDropped)
{
    auto request = NewRequest(file);
    auto result = ConvertAsync(request.get(), 0);
    kit.Emit(1, 1);
    kit.Emit(1, 5);
    kit.Emit(1, 8, PlainBmp(10, 10));
    EXPECT_TRUE(result.get());
    EXPECT_EQ(request->info.result, 6);
    EXPECT_FALSE(request->info.document.IsValid());
}

TEST_F(Converter, SecondRequestWaitsForTheFirst)
{
    auto first = NewRequest(file);
    auto second = NewRequest(file);
    auto a = ConvertAsync(first.get(), 0);
    auto b = std::async(std::launch::async, [&] { return converter->Convert(&second->info); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(kit.printed(), 1u);  // the second is not printed while the first runs
    kit.Emit(1, 1);
    kit.Emit(1, 8, PlainBmp(10, 10));
    kit.Emit(1, 4);
    ASSERT_TRUE(a.get());
    ASSERT_TRUE(WaitFor([&] { return kit.printed() == 2u; }));
    EXPECT_EQ(b.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    kit.Emit(2, 1);
    kit.Emit(2, 8, PlainBmp(20, 20));
    kit.Emit(2, 8, PlainBmp(20, 20));
    kit.Emit(2, 4);
    ASSERT_TRUE(b.get());
    EXPECT_EQ(first->info.result, 0);
    EXPECT_EQ(second->info.result, 0);
    EXPECT_EQ(DocumentPages(first->info.document.Get()).size(), 1u);
    EXPECT_EQ(DocumentPages(second->info.document.Get()).size(), 2u);
}

TEST_F(Converter, AStoppedRequestFailsAtOnceAndTheNextPrints)
{
    // The first is stopped while its job runs; the second, waiting behind it, is stopped before
    // it prints; the third prints once the first is gone.
    auto first = NewRequest(file), second = NewRequest(file), third = NewRequest(file);
    std::atomic<bool> stopFirst{false}, stopSecond{false};
    auto a = std::async(std::launch::async, [&] { return converter->Convert(&first->info, &stopFirst); });
    ASSERT_TRUE(WaitFor([&] { return kit.printed() == 1u; }));
    auto b = std::async(std::launch::async, [&] { return converter->Convert(&second->info, &stopSecond); });
    kit.Emit(1, 1);
    kit.Emit(1, 8, PlainBmp(10, 10));
    ASSERT_TRUE(WaitFor([&] { return DocumentPages(first->info.document.Get()).size() == 1u; }));
    stopSecond = true;
    b.get();
    EXPECT_EQ(second->info.result, KOM_CONVERSION_FAILED);
    EXPECT_FALSE(second->info.document.IsValid());
    EXPECT_TRUE(second->done->Wait(0));
    EXPECT_EQ(kit.printed(), 1u) << "a request stopped while it waits is not printed";
    stopFirst = true;
    a.get();
    EXPECT_EQ(first->info.result, KOM_CONVERSION_FAILED);
    EXPECT_FALSE(first->info.document.IsValid());
    EXPECT_TRUE(first->done->Wait(0));

    auto c = ConvertAsync(third.get(), 1);
    kit.Emit(1, 8, PlainBmp(10, 10));  // late, of the stopped job: dropped
    kit.Emit(2, 1);
    kit.Emit(2, 8, PlainBmp(20, 20));
    kit.Emit(2, 4);
    ASSERT_TRUE(c.get());
    EXPECT_EQ(third->info.result, 0);
    EXPECT_EQ(DocumentPages(third->info.document.Get()).size(), 1u);
}

TEST_F(Converter, RequestsThatCannotPrint)
{
    // A missing file fails at once, without printing.
    auto missing = NewRequest(folder + "/absent.pdf");
    EXPECT_FALSE(converter->Convert(&missing->info));
    EXPECT_EQ(missing->info.result, 6);
    EXPECT_FALSE(missing->info.document.IsValid());
    EXPECT_TRUE(missing->done->Wait(0));
    EXPECT_EQ(kit.printed(), 0u);

    // The printer refuses the job.
    kit.reset(true, false);
    auto refused = NewRequest(file);
    EXPECT_FALSE(converter->Convert(&refused->info));
    EXPECT_EQ(refused->info.result, 6);

    // No printing at all: nothing converted.
    kit.reset(false, true);
    auto unprinted = NewRequest(file);
    EXPECT_TRUE(converter->Convert(&unprinted->info));
    EXPECT_EQ(unprinted->info.result, 1);
    EXPECT_TRUE(unprinted->info.document.IsValid());
}

TEST_F(Converter, UnreadablePagePictureIsLeftOut)
{
    auto request = NewRequest(file);
    auto result = ConvertAsync(request.get(), 0);
    kit.Emit(1, 1);
    kit.Emit(1, 8, {'B', 'M', 1, 2, 3});
    kit.Emit(1, 8);
    kit.Emit(1, 4);
    ASSERT_TRUE(result.get());
    EXPECT_EQ(request->info.result, 1);
    EXPECT_TRUE(DocumentPages(request->info.document.Get()).empty());
}

}  // namespace
