// The printer's backend run as CUPS runs it, reporting to a listener of the test's own; the
// listener's handling of what peers send; page sizes of the capture.
#include <cairo-pdf.h>
#include <cups/backend.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "CaptureTestSupport.h"
#include "KOMCaptureListener.h"
#include "KOMCaptureRender.h"
#include "PdfTestSupport.h"

extern char** environ;

namespace {

struct Heard {
    uint32_t connection, code;
    uint32_t width = 0, height = 0;  // of a page
    uint32_t topLeft = 0, bottomLeft = 0;  // its pixels 20 pixels in from those corners (0xRRGGBB)
    size_t size = 0;
    uint32_t reason = 0;  // of a failure that gives one
};

class Capture : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = ::testing::TempDir() + "capture-backend.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        name = "kavra-capture-test." + std::to_string(getpid()) + "." + std::to_string(++serial);
        ASSERT_TRUE(listener.Open(name));
        passwd* own = getpwuid(getuid());
        ASSERT_NE(own, nullptr);
        user = own->pw_name;
        Arm();
    }
    void TearDown() override
    {
        listener.Close();
        std::filesystem::remove_all(folder);
    }

    static void Sink(void* context, uint32_t connection, uint32_t code, const uint8_t* data, size_t size)
    {
        auto* self = static_cast<Capture*>(context);
        Heard heard{connection, code};
        heard.size = size;
        if (code == 5 && size == 4) heard.reason = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t{data[3]} << 24);
        if (code == 8 && size >= 26) {
            heard.width = data[18] | (data[19] << 8) | (data[20] << 16) | (uint32_t{data[21]} << 24);
            heard.height = data[22] | (data[23] << 8) | (data[24] << 16) | (uint32_t{data[25]} << 24);
            // Bottom-up rows of 32-bit BGRA pixels.
            const auto pixel = [&](uint32_t x, uint32_t y) -> uint32_t {
                const uint64_t at = 54 + (uint64_t{heard.height - 1 - y} * heard.width + x) * 4;
                return at + 3 < size ? data[at] | (data[at + 1] << 8) | (uint32_t{data[at + 2]} << 16) : 0xDEAD;
            };
            if (heard.width > 20 && heard.height > 20) {
                heard.topLeft = pixel(20, 20);
                heard.bottomLeft = pixel(20, heard.height - 21);
            }
        }
        std::lock_guard<std::mutex> hold(self->lock);
        self->heard.push_back(heard);
    }
    std::vector<Heard> Events()
    {
        std::lock_guard<std::mutex> hold(lock);
        return heard;
    }
    std::vector<uint32_t> Codes()
    {
        std::vector<uint32_t> codes;
        for (const Heard& h : Events()) codes.push_back(h.code);
        return codes;
    }

    // A PDF made by cairo with pages of the given sizes in points.
    std::string CairoPdf(const std::vector<std::pair<double, double>>& sizes)
    {
        const std::string path = folder + "/job" + std::to_string(++files) + ".pdf";
        WriteCairoPdf(path, sizes);
        return path;
    }

    // Makes the listener expect job 7 under a new key.
    void Arm()
    {
        key = "key-" + std::to_string(++serial);
        listener.Expect(key);
        listener.ExpectJob(key, 7);
    }
    // The options of the expected job.
    std::string Options() const { return "kavra-listener=" + name; }
    // Connects and claims job `job` as `claimUser`; the connection.
    int Claim(uint32_t job, const std::string& claimUser)
    {
        const int fd = KOMConnectCaptureListener(name);
        EXPECT_GE(fd, 0);
        if (fd >= 0) KOMSendCaptureClaim(fd, job, claimUser);
        return fd;
    }

    // Starts the backend as CUPS does; its process id.
    pid_t StartBackend(const std::string& job, const std::string& options)
    {
        std::vector<std::string> args = {"kavracapture", "7", user, "title", "1", options, job};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {"DEVICE_URI=kavracapture:/"};
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t child = 0;
        EXPECT_EQ(posix_spawn(&child, KAVRA_CAPTURE_BACKEND, nullptr, nullptr, argv.data(), envp.data()), 0);
        return child;
    }
    // Runs the backend on `job` to its end; its exit status. `peakBytes`: its peak resident memory.
    int RunBackend(const std::string& job, uint64_t* peakBytes = nullptr)
    {
        const pid_t child = StartBackend(job, Options());
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        if (peakBytes != nullptr) *peakBytes = uint64_t(usage.ru_maxrss) * 1024;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Waits until the listener has heard the end of the job.
    bool HeardEnd()
    {
        return WaitFor([this] {
            const std::vector<uint32_t> codes = Codes();
            return !codes.empty() && (codes.back() == 4 || codes.back() == 5);
        });
    }

    static inline int serial = 0;
    int files = 0;
    std::string folder, name, user, key;
    std::mutex lock;
    std::vector<Heard> heard;
    KOMCaptureListener listener{&Sink, this};
};

TEST_F(Capture, LetterPagesAt96DpiFromEitherWriter)
{
    // Jobs as cairo writes them and as the suite's own PDF export writes them (its pages are
    // Letter, turned to the picture's shape, with one picture each).
    const auto ownPdf = [this](int pages, uint32_t width, uint32_t height) {
        KDKPtr<KOMPdfDocument> document = NewPdfDocument();
        for (int i = 0; i < pages; ++i) {
            KDKPtr<KOMPdfPageObject> page = AddPdfPage(document.Get(), static_cast<float>(width), static_cast<float>(height));
            page->DrawImageAt(Plain(width / 8, height / 8, 0xFFFF0000u).Get(), 0, 0);
        }
        bool ok = false;
        const std::string bytes = WritePdf(document.Get(), &ok);
        EXPECT_TRUE(ok);
        const std::string path = folder + "/own" + std::to_string(++files) + ".pdf";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    const struct {
        const char* what;
        std::string job;
        size_t pages;
        uint32_t width, height;
        bool square;
    } cases[] = {
        {"cairo, three Letter pages", CairoPdf({{612, 792}, {612, 792}, {612, 792}}), 3, 816, 1056, true},
        {"cairo, a landscape page", CairoPdf({{792, 612}}), 1, 1056, 816, true},
        {"own writer, three portrait pages", ownPdf(3, 768, 1024), 3, 816, 1056, false},
        {"own writer, a landscape page", ownPdf(1, 1024, 768), 1, 1056, 816, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> hold(lock);
            heard.clear();
        }
        Arm();
        ASSERT_EQ(RunBackend(c.job), 0);
        ASSERT_TRUE(HeardEnd());
        const std::vector<Heard> events = Events();
        ASSERT_EQ(events.size(), c.pages + 2);
        EXPECT_EQ(events.front().code, 1u);
        for (size_t i = 1; i <= c.pages; ++i) {
            EXPECT_EQ(events[i].code, 8u);
            EXPECT_EQ(events[i].width, c.width);
            EXPECT_EQ(events[i].height, c.height);
            if (c.square) {  // drawn at the top left, 10 points in
                EXPECT_EQ(events[i].topLeft, 0xFF0000u);
                EXPECT_EQ(events[i].bottomLeft, 0xFFFFFFu);
            }
        }
        EXPECT_EQ(events.back().code, 4u);
    }
}

TEST_F(Capture, CorruptOrBrokenJobFails)
{
    const std::string corrupt = folder + "/corrupt.pdf";
    std::ofstream(corrupt) << "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\nxref\n0 9\nnonsense\n";
    // Cancelled, not failed: the scheduler would run a failed job again, into a later import.
    EXPECT_EQ(RunBackend(corrupt), CUPS_BACKEND_CANCEL);
    ASSERT_TRUE(HeardEnd());
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{1, 5}));

    // Another file whose cross-reference table is broken but whose objects can be found.
    std::string good;
    {
        std::ifstream in(CairoPdf({{612, 792}}), std::ios::binary);
        good.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    const size_t xref = good.rfind("xref");
    ASSERT_NE(xref, std::string::npos);
    good.replace(xref + 5, 10, "9999999999");
    const std::string broken = folder + "/broken-xref.pdf";
    std::ofstream(broken, std::ios::binary) << good;
    Arm();
    RunBackend(broken);  // poppler may repair it; either way the job ends with an answer
    EXPECT_TRUE(WaitFor([this] { return Codes().size() >= 4 && (Codes().back() == 4 || Codes().back() == 5); }));
}

TEST_F(Capture, APasswordProtectedJobFailsSayingSo)
{
    const std::string plain = CairoPdf({{612, 792}}), locked = folder + "/locked.pdf";
    ASSERT_EQ(std::system(("qpdf --encrypt user owner 256 -- " + plain + " " + locked).c_str()), 0);
    EXPECT_EQ(RunBackend(locked), CUPS_BACKEND_CANCEL);
    ASSERT_TRUE(HeardEnd());
    const std::vector<Heard> events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].code, 5u);
    EXPECT_EQ(events[1].reason, uint32_t{KOM_KIT_FAILURE_PASSWORD});

    // A file readable without one (an owner password only) is printed.
    Arm();
    ASSERT_EQ(std::system(("qpdf --encrypt '' owner 256 -- " + plain + " " + locked).c_str()), 0);
    EXPECT_EQ(RunBackend(locked), 0);
    ASSERT_TRUE(WaitFor([this] { return Codes().size() == 5 && Codes().back() == 4; }));
}

TEST_F(Capture, JobWithoutListenerFails)
{
    const std::string job = CairoPdf({{612, 792}});
    for (const char* options : {"copies=1", "kavra-listener=", "kavra-listener=no-such-listener"}) {
        SCOPED_TRACE(options);
        const pid_t child = StartBackend(job, options);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == CUPS_BACKEND_CANCEL);
    }
    EXPECT_TRUE(Events().empty());
}

TEST_F(Capture, ListenerCountsAnUnfinishedConnectionAsFailed)
{
    // A peer that starts a job and goes away, one that sends a record longer than allowed, one
    // cut inside a record, and one whose unknown code is passed on.
    auto session = [this](const std::function<void(int)>& send) {
        Arm();
        const int fd = Claim(7, user);
        ASSERT_GE(fd, 0);
        send(fd);
        close(fd);
    };
    session([](int fd) { KOMSendCaptureRecord(fd, 1, nullptr, 0); });
    ASSERT_TRUE(WaitFor([this] { return Codes().size() == 2; }));
    session([](int fd) {
        KOMSendCaptureRecord(fd, 1, nullptr, 0);
        const uint8_t header[8] = {8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        send(fd, header, sizeof header, MSG_NOSIGNAL);
    });
    ASSERT_TRUE(WaitFor([this] { return Codes().size() == 4; }));
    session([](int fd) {
        KOMSendCaptureRecord(fd, 1, nullptr, 0);
        const uint8_t cut[12] = {8, 0, 0, 0, 100, 0, 0, 0, 'B', 'M', 0, 0};
        send(fd, cut, sizeof cut, MSG_NOSIGNAL);
    });
    ASSERT_TRUE(WaitFor([this] { return Codes().size() == 6; }));
    session([](int fd) {
        KOMSendCaptureRecord(fd, 1, nullptr, 0);
        const uint8_t odd[3] = {1, 2, 3};
        KOMSendCaptureRecord(fd, 77, odd, sizeof odd);
        KOMSendCaptureRecord(fd, 4, nullptr, 0);
    });
    ASSERT_TRUE(WaitFor([this] { return Codes().size() == 9; }));
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{1, 5, 1, 5, 1, 5, 1, 77, 4}));
    const std::vector<Heard> events = Events();
    EXPECT_NE(events[0].connection, events[2].connection);
}

TEST_F(Capture, KilledBackendCountsAsFailed)
{
    // A job long enough to be stopped part way: many large pages.
    std::vector<std::pair<double, double>> pages(200, {612, 792});
    const pid_t child = StartBackend(CairoPdf(pages), Options());
    ASSERT_TRUE(WaitFor([this] { return Codes().size() >= 2; }));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(HeardEnd());
    EXPECT_EQ(Codes().front(), 1u);
    EXPECT_EQ(Codes().back(), 5u);
}

TEST_F(Capture, OtherUsersAreRefused)
{
    if (getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const int fd = KOMConnectCaptureListener(name);
        if (fd < 0) _exit(3);
        KOMSendCaptureClaim(fd, 7, user);
        KOMSendCaptureRecord(fd, 1, nullptr, 0);
        KOMSendCaptureRecord(fd, 4, nullptr, 0);
        char byte = 0;
        // The listener closes the connection without reading, though the claim is right.
        _exit(recv(fd, &byte, 1, 0) <= 0 ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(Events().empty());
}

TEST_F(Capture, OnlyTheExpectedJobOfTheListenersUserIsHeardOnce)
{
    if (getuid() != 0) GTEST_SKIP() << "needs root to connect as the print system's user";
    passwd* lp = getpwnam("lp");
    if (lp == nullptr) GTEST_SKIP() << "no user lp";
    const uid_t lpUid = lp->pw_uid;
    const gid_t lpGid = lp->pw_gid;
    // A job as the print system sends it: the claim (when `claim` is set), start, end.
    auto job = [&](bool claim, uint32_t id, const std::string& claimUser) {
        const pid_t child = fork();
        if (child == 0) {
            if (setgid(lpGid) != 0 || setuid(lpUid) != 0) _exit(2);
            const int fd = KOMConnectCaptureListener(name);
            if (fd < 0) _exit(3);
            if (claim) KOMSendCaptureClaim(fd, id, claimUser);
            KOMSendCaptureRecord(fd, 1, nullptr, 0);
            KOMSendCaptureRecord(fd, 4, nullptr, 0);
            char byte = 0;
            _exit(recv(fd, &byte, 1, 0) <= 0 ? 0 : 4);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const struct {
        const char* what;
        bool claim;
        uint32_t id;
        std::string user;
    } refused[] = {
        {"no claim", false, 7, user},
        {"another user's job", true, 7, "nobody"},
        {"another job of the listener's user", true, 8, user},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(job(c.claim, c.id, c.user), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(Events().empty());
    // The expected job is heard, without its claim; once.
    EXPECT_EQ(job(true, 7, user), 0);
    ASSERT_TRUE(HeardEnd());
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(job(true, 7, user), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Codes().size(), 2u);
}

TEST_F(Capture, AClaimMayComeBeforeTheSubmissionIsAnswered)
{
    // The print system may start the job before the kit knows its id: the claim waits for it.
    listener.Expect(key);
    const int fd = Claim(7, user);
    ASSERT_GE(fd, 0);
    KOMSendCaptureRecord(fd, 1, nullptr, 0);
    KOMSendCaptureRecord(fd, 4, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(Events().empty());
    listener.ExpectJob(key, 7);
    ASSERT_TRUE(HeardEnd());
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{1, 4}));
    close(fd);

    // A claim of another id is refused once the id is known.
    Arm();
    listener.Expect(key);
    const int other = Claim(9, user);
    KOMSendCaptureRecord(other, 1, nullptr, 0);
    listener.ExpectJob(key, 7);
    char byte = 0;
    EXPECT_LE(recv(other, &byte, 1, 0), 0);
    close(other);
    EXPECT_EQ(Codes().size(), 2u);
}

TEST_F(Capture, SilentAndStaleConnectionsAreCut)
{
    // Each short limit is given only to the connection that is to overrun it: a backend or a
    // claim of this test on a loaded machine can take longer than a fraction of a second between
    // two records, and must not be cut for it.
    // A connection that claims nothing is cut once its time to claim is up, and does not keep the
    // expected job out.
    listener.SetLimits(200, 60000);
    const int idle = KOMConnectCaptureListener(name);
    ASSERT_GE(idle, 0);
    const timeval patience{30, 0};
    ASSERT_EQ(setsockopt(idle, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience), 0);
    char byte = 0;
    EXPECT_EQ(recv(idle, &byte, 1, 0), 0) << "the silent connection is not cut";
    listener.SetLimits(60000, 60000);
    ASSERT_EQ(RunBackend(CairoPdf({{612, 792}})), 0);
    ASSERT_TRUE(HeardEnd());
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{1, 8, 4}));
    close(idle);

    // A served job that goes silent fails, and so does one whose import is over (a newer job is
    // expected), without keeping the newer job out.
    listener.SetLimits(60000, 300);
    Arm();
    const int silent = Claim(7, user);
    KOMSendCaptureRecord(silent, 1, nullptr, 0);
    ASSERT_TRUE(WaitFor([this] { return Codes().size() == 5; }));
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{1, 8, 4, 1, 5}));
    close(silent);

    listener.SetLimits(60000, 60000);
    Arm();
    const int stale = Claim(7, user);
    KOMSendCaptureRecord(stale, 1, nullptr, 0);
    ASSERT_TRUE(WaitFor([this] { return Codes().size() == 6; }));
    Arm();
    ASSERT_EQ(RunBackend(CairoPdf({{612, 792}})), 0);
    ASSERT_TRUE(WaitFor([this] { return Codes().size() == 10; }));
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{1, 8, 4, 1, 5, 1, 5, 1, 8, 4}));
    close(stale);
}

TEST_F(Capture, IdleConnectionsHoldUpNoJob)
{
    // Idle connections of the listener's own user, each allowed a minute to claim, are waiting
    // when the expected job's backend comes.
    listener.SetLimits(60000, 60000);
    std::vector<int> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(KOMConnectCaptureListener(name));
        ASSERT_GE(idle.back(), 0);
    }
    const pid_t backend = StartBackend(CairoPdf({{612, 792}}), Options());
    EXPECT_TRUE(HeardEnd()) << "the job waits behind the idle connections";
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{1, 8, 4}));
    for (int fd : idle) close(fd);
    int status = 0;
    waitpid(backend, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Capture, AJobThatNeverReachedThePrinterFailsOnce)
{
    listener.FailExpected("another key");
    EXPECT_TRUE(Events().empty());
    listener.FailExpected(key);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{1, 5}));
    // Its backend, were it to come after all, is not heard.
    listener.FailExpected(key);
    const int fd = Claim(7, user);
    KOMSendCaptureRecord(fd, 1, nullptr, 0);
    char byte = 0;
    EXPECT_LE(recv(fd, &byte, 1, 0), 0);
    close(fd);
    EXPECT_EQ(Codes().size(), 2u);
}

TEST(CaptureRender, HairlinesAreAtLeastAPixelWide)
{
    // Lines of 0.1 pt (0.13 pixel at 96 dpi), as an office draws a slide's outlines, across a
    // Letter page and down it, off the pixel grid.
    const std::string path = ::testing::TempDir() + "capture-hairline." + std::to_string(getpid()) + ".pdf";
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 0.1);
    cairo_move_to(cr, 36, 100.3);
    cairo_line_to(cr, 576, 100.3);
    cairo_move_to(cr, 300.3, 200);
    cairo_line_to(cr, 300.3, 700);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // The darkest pixel near each line: 100.3 pt is row 133.7, 300.3 pt is column 400.4.
    uint32_t across = 255, down = 255;
    ASSERT_TRUE(KOMRenderPdfPages(path, 96, 0, [&](const KOMCapturePage& page) {
        const auto grey = [&](uint32_t x, uint32_t y) {  // bottom-up BGRA rows
            return uint32_t{page.pixels[(size_t{page.height - 1 - y} * page.width + x) * 4 + 1]};
        };
        for (uint32_t y = 131; y <= 136; ++y) across = std::min(across, grey(200, y));
        for (uint32_t x = 398; x <= 403; ++x) down = std::min(down, grey(x, 500));
        return true;
    }));
    std::filesystem::remove(path);
    EXPECT_LT(across, 100u);
    EXPECT_LT(down, 100u);
}

TEST(CapturePageSize, FitsTheLimit)
{
    const struct {
        double w, h;
        uint32_t width, height;
    } cases[] = {
        {612, 792, 816, 1056},
        {792, 612, 1056, 816},
        {0, 792, 1, 1056},
    };
    for (const auto& c : cases) {
        uint32_t w = 0, h = 0;
        KOMCapturePageSize(c.w, c.h, 96, &w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_LE(uint64_t{w} * h, KOM_CAPTURE_MAX_PAGE_PIXELS);
    }
    // A page of 200 by 200 inches is scaled down to at most 2^26 pixels, its shape kept.
    uint32_t w = 0, h = 0;
    KOMCapturePageSize(14400, 14400, 96, &w, &h);
    EXPECT_LE(uint64_t{w} * h, KOM_CAPTURE_MAX_PAGE_PIXELS);
    EXPECT_GT(uint64_t{w} * h, KOM_CAPTURE_MAX_PAGE_PIXELS - 2 * 8192);
    EXPECT_EQ(w, h);
}

TEST_F(Capture, AHugePageIsScaledDownWithinTheMemoryOfOnePicture)
{
    // A page of 200 by 200 inches (19,200 pixels square at 96 dpi) comes out as the largest
    // picture of its shape, drawn (the square at its top left) and sent without a copy of it.
    uint64_t peak = 0;
    ASSERT_EQ(RunBackend(CairoPdf({{14400, 14400}}), &peak), 0);
    ASSERT_TRUE(HeardEnd());
    const std::vector<Heard> events = Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].code, 8u);
    EXPECT_EQ(events[1].width, 8192u);
    EXPECT_EQ(events[1].height, 8192u);
    EXPECT_EQ(events[1].size, 54 + KOM_CAPTURE_MAX_PAGE_PIXELS * 4);
    EXPECT_EQ(events[1].topLeft, 0xFF0000u);
    EXPECT_EQ(events[1].bottomLeft, 0xFFFFFFu);
    EXPECT_EQ(events[2].code, 4u);
    const uint64_t picture = KOM_CAPTURE_MAX_PAGE_PIXELS * 4;
    EXPECT_LT(peak, picture + picture / 2) << "the backend held the page's picture more than once";
}

TEST_F(Capture, AJobOverTheLimitsFailsBeforeDrawingAPage)
{
    // Stated sizes only: 9 pages of 200 inches are 2.25 GiB of pictures, never drawn.
    ASSERT_NE(RunBackend(CairoPdf(std::vector<std::pair<double, double>>(9, {14400, 14400}))), 0);
    ASSERT_TRUE(HeardEnd());
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{1, 5}));
}

TEST(CaptureJobLimits, JobsOverTheLimitsDrawNoPage)
{
    // Pages past 1,000, and pictures past 2 GiB: a 200-inch page is the largest picture, 256 MiB,
    // so a Letter page and 7 of them fit and a Letter page and 8 do not. A job that fits draws its
    // first (Letter) page, where the test stops it; one over a limit draws none.
    using Sizes = std::vector<std::pair<double, double>>;
    const auto letterAnd = [](int huge) {
        Sizes sizes = {{612, 792}};
        sizes.insert(sizes.end(), huge, {14400, 14400});
        return sizes;
    };
    const struct {
        const char* what;
        Sizes sizes;
        int drawn;
    } cases[] = {
        {"1,000 pages", Sizes(1000, {10, 10}), 1},
        {"1,001 pages", Sizes(1001, {10, 10}), 0},
        {"10,000 pages", Sizes(10000, {10, 10}), 0},
        {"1.75 GiB of pictures", letterAnd(7), 1},
        {"2 GiB and a Letter page of pictures", letterAnd(8), 0},
        {"2.25 GiB of pictures", Sizes(9, {14400, 14400}), 0},
    };
    const std::string path = ::testing::TempDir() + "capture-job-limits." + std::to_string(getpid()) + ".pdf";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteCairoPdf(path, c.sizes);
        int pages = 0;
        uint32_t width = 0;
        EXPECT_FALSE(KOMRenderPdfPages(path, 96, 0, [&](const KOMCapturePage& page) {
            ++pages;
            width = page.width;
            return false;
        }));
        EXPECT_EQ(pages, c.drawn);
        if (c.drawn != 0) {
            EXPECT_EQ(width, c.sizes[0].first == 10 ? 13u : 816u);
        }
    }
    std::filesystem::remove(path);
}

}  // namespace
