// The teacher's poll from the notebook on the X display, across the programs of
// a desktop: this process is the system process, with a vote base unit behind a
// radio hub on its simulated HID bus and the vote model, vote devices and vote
// view loaded by its core; the staged notebook (from a copy of the staged
// install whose machine folder is this process's) joins its bus and opens a
// lesson of three vote questions. The vote toolbar shows at the foot of the
// frame; the anonymous class is chosen in its drop-down, the poll button asks
// the first page's question, three handsets answer on the unit, the counter
// reads 03 and a second click ends the poll; the results window shows the
// answers' bars. Saved, the lesson keeps the question answered and the result
// in the page's result object, and opened again it shows the strip.
//
// KAVRA_ROAD_SHOTS names a folder that keeps the screen pictures of the road.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CollectionItems.h"
#include "HeadlessTestCore.h"
#include "NotebookScreen.h"
#include "SimHub.h"
#include "SimVoteHub.h"
#include "VoteUnitStage.h"
#include "XDeleteWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKInteractiveDeclarations.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKXML.h"
#include "khd/KHDHub.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kpl/hid.h"
#include "kpl/text.h"
#include "kvd/KVDDevice.h"
#include "kvm/KVMModel.h"
#include "kvm/KVMVoteView.h"
#include "kws/KWSWindowFactory.h"

namespace {

namespace fs = std::filesystem;
using namespace notebook_screen;

constexpr uint32_t kUnitProduct = 0x01030001;
constexpr uint32_t kUnitRadio = 0x00000888;

template <class T>
KDKPtr<T> Service(KOSRoot* root, const GUID& id)
{
    KDKPtr<KOSInterface> service;
    KDKPtr<T> typed;
    if (root->GetService(&id, &service) && service.IsValid())
        service->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

// The three questions of the lesson, one a page.
constexpr const char16_t* kQuestions[] = {
    u"<QUESTION TYPE=\"ABCD\"><TEXT>Which planet is "
    u"red?</TEXT><ANSWER>Venus</ANSWER>"
    u"<ANSWER "
    u"CORRECT=\"YES\">Mars</ANSWER><ANSWER>Earth</ANSWER><ANSWER>Jupiter</"
    u"ANSWER></QUESTION>",
    u"<QUESTION TYPE=\"TF\"><TEXT>The sun is a star.</TEXT><ANSWER "
    u"CORRECT=\"YES\">True</ANSWER>"
    u"<ANSWER>False</ANSWER></QUESTION>",
    u"<QUESTION TYPE=\"ABC\"><TEXT>How many moons has "
    u"Mars?</TEXT><ANSWER>One</ANSWER>"
    u"<ANSWER CORRECT=\"YES\">Two</ANSWER><ANSWER>Three</ANSWER></QUESTION>",
};

// The metadata value `name` of the first item that has it in a notebook's
// objects.xml, as text: a string as it is, an XML element from its base64
// UTF-16 text (characters past ASCII dropped).
std::string Metadata(const std::string& objects, const std::string& name)
{
    const size_t item = objects.find("NAME=\"" + name + "\"");
    const size_t value = item == std::string::npos ? item : objects.find("VALUE=\"", item);
    if (value == std::string::npos) return {};
    const size_t begin = value + 7, end = objects.find('"', begin);
    if (objects.compare(item, objects.find("VALUE=\"", item) - item, "NAME=\"" + name + "\" TYPE=\"XML\" ") != 0)
        return objects.substr(begin, end - begin);
    static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = begin; i < end && objects[i] != '='; ++i) {
        const size_t digit = kDigits.find(objects[i]);
        if (digit == std::string::npos) return {};
        bits = (bits << 6) | static_cast<uint32_t>(digit);
        if ((count += 6) >= 8) bytes.push_back(static_cast<char>((bits >> (count -= 8)) & 0xFF));
    }
    std::string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes[i + 1] == 0) text.push_back(bytes[i]);
    return text;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The poll button's green arrow; the results button's drop arrow in the strip,
// whose elements are laid out from its left edge.
constexpr uint32_t kPollGreen = 0x28A03C;
constexpr int kResultsArrowX = 394; // behind the counter, wide enough for three digits

// The ten digit pictures of the strip's clock and counter, 0 to 9: 9 x 16 marks
// of their dark pixels, read from the package's picture (1 to 9 from the top,
// then 0, then the colon).
using Digits = std::vector<std::vector<bool>>;
Digits ReadDigits()
{
    const std::string raw =
        RunCommand("ffmpeg -loglevel error -i '" + std::string(KAVRA_VOTE_NUMBERS) + "' -f rawvideo -pix_fmt rgba - 2>/dev/null");
    Digits digits;
    if (raw.size() != 9u * 176u * 4u) return digits;
    for (int d = 0; d < 10; ++d) {
        const int top = (d == 0 ? 9 : d - 1) * 16;
        std::vector<bool> mark;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 9; ++x) {
                const auto* p = reinterpret_cast<const unsigned char*>(raw.data()) + ((top + y) * 9 + x) * 4;
                mark.push_back(p[3] > 128 && p[0] + p[1] + p[2] < 3 * 128);
            }
        digits.push_back(mark);
    }
    return digits;
}

bool Dark(uint32_t pixel)
{
    return ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) < 3 * 128;
}

// Whether `mark` shows at column `x` of the shot, at some height around `row`.
bool DigitMatches(const XWindowShot& shot, const std::vector<bool>& mark, int x, int row)
{
    for (int top = row - 16; top <= row; ++top) {
        int misses = 0;
        for (int y = 0; y < 16 && misses <= 2; ++y)
            for (int dx = 0; dx < 9; ++dx) misses += Dark(shot.Pixel(x + dx, top + y)) != mark[y * 9 + dx];
        if (misses <= 2) return true;
    }
    return false;
}

// The columns right of the poll button at which the digit `d` shows, left to
// right.
std::vector<int> DigitsAt(const XWindowShot& shot, const Digits& digits, int d, const ShotBox& poll)
{
    std::vector<int> found;
    const int row = (poll.top + poll.bottom) / 2;
    for (int x = poll.right + 1; x < poll.right + 160; ++x)
        if (DigitMatches(shot, digits[d], x, row + 8)) {
            found.push_back(x);
            x += 8;
        }
    return found;
}

// Whether the shot shows the strip with its clock and counter at zero: the poll
// button's arrow below the page (`poll`), six zero digits right of it (`zeros`,
// their columns).
bool StripShows(const XWindowShot& shot, const Digits& digits, ShotBox& poll, std::vector<int>& zeros)
{
    const ShotBox page = PageOf(shot);
    if (!page.Valid()) return false;
    poll = BoxOf(shot, kPollGreen, {0, page.bottom + 1, shot.Width() - 1, shot.Height() - 1});
    zeros = poll.Valid() ? DigitsAt(shot, digits, 0, poll) : std::vector<int>{};
    return zeros.size() == 6;
}

// How many columns of `box` hold a dark pixel.
int DarkColumns(const XWindowShot& shot, const ShotBox& box)
{
    int columns = 0;
    for (int x = box.left; x <= box.right; ++x) {
        bool dark = false;
        for (int y = box.top; y <= box.bottom && !dark; ++y) dark = Dark(shot.Pixel(x, y));
        columns += dark;
    }
    return columns;
}

// The bars of the results chart (its first colour) standing on its grey base
// line: each one's left edge and height, left to right.
std::vector<std::pair<int, int>> Bars(const XWindowShot& shot)
{
    constexpr uint32_t kBar = 0x3573D7;
    std::vector<std::pair<int, int>> bars;
    // The base line: the row with the most of its grey (text edges have that grey
    // too).
    int lineRow = -1, longest = 0;
    for (int y = 0; y < shot.Height(); ++y) {
        int n = 0;
        for (int x = 0; x < shot.Width(); ++x) n += shot.Pixel(x, y) == 0xD0D0D0;
        if (n > longest) longest = n, lineRow = y;
    }
    if (longest < shot.Width() / 2) return bars;
    const ShotBox line = BoxOf(shot, 0xD0D0D0, {0, lineRow, shot.Width() - 1, lineRow});
    const int foot = lineRow - 3; // above the line's blended edge
    for (int x = line.left; x <= line.right; ++x) {
        if (shot.Pixel(x, foot) != kBar || shot.Pixel(x - 1, foot) == kBar) continue;
        int top = foot;
        while (shot.Pixel(x + 2, top - 1) == kBar) --top;
        bars.emplace_back(x, foot - top + 1);
    }
    return bars;
}

// A mapped window whose title is `title` exactly, or "".
std::string ShownWindowOf(const std::string& title)
{
    std::string id = RunCommand("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// A click at (x, y) of the screen. The server takes the move and the click in their order; a
// move with --sync to where the pointer already is would wait 15 s for a motion that never comes
// (the poll button is clicked twice at one place).
void ClickAt(int x, int y)
{
    RunCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    usleep(300 * 1000);
}

class NotebookVoteRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (std::getenv("DISPLAY") == nullptr) return;
        s_vote.Plug(kUnitProduct, kUnitRadio);
        s_hub = s_vote.hub;
        s_unit = s_vote.unit;
        s_index = s_vote.index;
        const std::string stage = KAVRA_STAGE_DIR;
        s_core = new HeadlessTestCore;
        s_core->Start("notebookvoteroad", 58300,
                      {"framekit.so", "paintkit.so", "mediakit.so", "docmodel.so", "pollengine.so", "pollpads.so",
                       "pollscreen.so", "stylusmgr.so", "streamfeed.so", "usagelink.so", "basewire.so", "pollwire.so",
                       "basestation.so", "pointerbridge.so"},
                      KOS_CORE_SYSTEM_PROCESS,
                      {IID_KVMManager, IID_KVDDeviceManager, IID_KHDHubManager, IID_KWSWindowFactory,
                       IID_KVMVoteViewFactory, IID_KOMObjectFactory, IID_KOMSerializerManager,
                       IID_KMSMultimediaFactory, IID_KISManager},
                      [&stage](TemporaryInstall& install) {
                          fs::copy(stage + "/devices", install.Install() + "/devices");
                          fs::create_directories(install.Install() + "/var");
                          CopyStageBesideThisSystemProgram(install.Root() + "/notebook", install.Install() + "/var");
                      });
        if (s_core->root == nullptr) return;
        KDKConnectCore(s_core->root, nullptr);
        s_home = s_core->install->Root();
        s_bound = BindVoteUnit(s_core->root, *s_hub, s_index, kUnitProduct, kUnitRadio);
    }
    static void TearDownTestSuite()
    {
        KDKDisconnectCore();
        if (s_core != nullptr) s_core->Stop();
        delete s_core;
        s_core = nullptr;
        s_hub.reset();
        s_unit.reset();
        s_vote.Unplug();
    }

    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && "
                                   "command -v xwininfo && command -v unzip"),
                  0)
            << "xdotool, xwd, xwininfo or unzip is missing (scripts/deps installs "
               "them)";
        ASSERT_NE(s_core, nullptr);
        ASSERT_NE(s_core->root, nullptr);
        ASSERT_TRUE(s_bound) << "the base unit is not bound";
    }
    void TearDown() override
    {
        // What the notebook started on this desktop (the tools palette) goes with
        // it.
        KillDesktopPrograms();
    }

    // A handset's answer as the unit sends it: `code` 1 to 5 are A to E.
    static void Answer(uint32_t handset, uint32_t code)
    {
        const auto data = SimVoteUnit::VoterData({{handset, 0, code, 40}});
        s_hub->RadioSend(s_index, data[0], data[1], std::vector<uint8_t>(data.begin() + 3, data.end()));
    }

    // A lesson of three pages, a vote question on each and a question result
    // object on the first, written in the native format by this process's object
    // model.
    static void WriteLesson(const std::string& path)
    {
        auto objects = Service<KOMObjectFactory>(s_core->root, IID_KOMObjectFactory);
        auto serializers = Service<KOMSerializerManager>(s_core->root, IID_KOMSerializerManager);
        auto media = Service<KMSMultimediaFactory>(s_core->root, IID_KMSMultimediaFactory);
        ASSERT_TRUE(objects.IsValid() && serializers.IsValid() && media.IsValid());
        const std::string clipFile = s_home + "/question.kvq";
        std::ofstream(clipFile) << "KVQ1\n";
        KDKPtr<KMSMultimediaClip> clip;
        ASSERT_TRUE(media->CreateClip(kpl::FromUtf8(clipFile).c_str(), nullptr, u"kvq", true, &clip));
        KDKPtr<KOMDocumentObject> document;
        ASSERT_TRUE(objects->CreateDocument(nullptr, &document));
        auto add = [&](KOSList* layerObjects, float x1, float y1, float x2, float y2, const char16_t* key,
                       const char16_t* xml) {
            KDKPtr<KOMObject> object;
            KDKPtr<KOSXMLDocument> parsed;
            KDKPtr<KOSXMLElement> element;
            ASSERT_TRUE(KDKXMLFromString(xml, &parsed));
            ASSERT_TRUE(parsed->GetDocumentElement(&element));
            ASSERT_TRUE(objects->CreateMultimedia(x1, y1, x2, y2, 0, clip.Get(), nullptr, 255, &object));
            object->SetMetaData(key, element.Get(), 0);
            layerObjects->AddTail(object.Get());
        };
        for (int i = 0; i < 3; ++i) {
            KDKPtr<KOSList> layerObjects, layers;
            ASSERT_TRUE(KDKObjectFactory->CreateList(&layerObjects));
            add(layerObjects.Get(), 40, 40, 450, 360, u"MM_VOTE_QUESTION", kQuestions[i]);
            if (i == 0) add(layerObjects.Get(), 500, 40, 940, 370, u"MM_VOTE_QUESTION_RESULT", u"<EMPTY/>");
            KDKPtr<KOMLayerObject> layer;
            KDKPtr<KOMPageObject> page;
            ASSERT_TRUE(objects->CreateLayer(layerObjects.Get(), &layer));
            ASSERT_TRUE(KDKObjectFactory->CreateList(&layers));
            layers->AddTail(layer.Get());
            ASSERT_TRUE(objects->CreatePage(1024, 768, 0xFFFFFFFF, layers.Get(), &page));
            document->AddPage(page.Get());
        }
        KDKPtr<KOMSerializer> ink;
        ASSERT_TRUE(serializers->GetSerializer(u"ink", &ink));
        KDKPtr<KOSList> saved;
        ASSERT_TRUE(KDKObjectFactory->CreateList(&saved));
        saved->AddTail(document.Get());
        ASSERT_EQ(ink->Save(saved.Get(), kpl::FromUtf8(path).c_str(), 0, 0, nullptr, nullptr, 1), 0u);
    }

    // The notebook of the copied install on this desktop, with the user's folders
    // of this test.
    std::unique_ptr<StagedProcess> Notebook(const std::vector<std::string>& arguments)
    {
        return std::make_unique<StagedProcess>(
            s_home + "/notebook/notebook", arguments,
            std::map<std::string, std::string>{{"HOME", s_home}, {"XDG_STATE_HOME", s_home + "/state"}});
    }

    // A picture of the window `id`, kept as <KAVRA_ROAD_SHOTS>/<name>.png when
    // that is set.
    static XWindowShot Shot(const std::string& id, const std::string& name)
    {
        if (const char* shots = std::getenv("KAVRA_ROAD_SHOTS")) {
            fs::create_directories(shots);
            RunCommand("xwd -silent -id " + id + " -out '" + s_home + "/shot.xwd' && ffmpeg -loglevel error -y -i '" +
                       s_home + "/shot.xwd' '" + shots + "/" + name + ".png'");
        }
        return TakeXWindowShot(id, s_home);
    }

    // Ends what runs on this desktop besides this process (the programs a
    // notebook starts).
    static void KillDesktopPrograms()
    {
        const std::string mark = std::string("KAVRA_BUS_RENDEZVOUS=") + std::getenv("KAVRA_BUS_RENDEZVOUS") + '\0';
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename().string();
            if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos ||
                pid == std::to_string(getpid()))
                continue;
            std::ifstream variables(entry.path() / "environ", std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(variables), {}};
            if (text.find(mark) != std::string::npos) kill(std::atoi(pid.c_str()), SIGKILL);
        }
    }

    static inline HeadlessTestCore* s_core = nullptr;
    static inline std::string s_home;
    static inline bool s_bound = false;
    static inline std::shared_ptr<SimHub> s_hub;
    static inline std::shared_ptr<SimVoteUnit> s_unit;
    static inline size_t s_index = 0;
    static inline SimVoteHub s_vote; // the hub with the unit on its radio, and its polls
};

} // namespace

TEST_F(NotebookVoteRoad, APollFromTheNotebookIsAnsweredShownAndSavedWithTheLesson)
{
    const std::string lesson = s_home + "/documents/planets.ink";
    fs::create_directories(s_home + "/documents");
    WriteLesson(lesson);
    ASSERT_FALSE(HasFailure());
    const Digits digits = ReadDigits();
    ASSERT_EQ(digits.size(), 10u) << "the digit strip cannot be read";

    auto notebook = Notebook({lesson});
    ASSERT_TRUE(notebook->Started());
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = XWindowIdOf("planets[.a-z]* - Notebook")).empty(); }, 90))
        << "no notebook window; the program " << (notebook->Ended(0) ? "ended" : "runs") << "; windows: "
        << ShownWindowNames();
    WaitForTheSplashToGo();
    const XWindowPlace frame = XWindowPlaceOf(id);

    // The strip at the foot of the frame once the notebook's vote devices mirror
    // the unit: the class drop-down, attendance, poll, the clock "00:00", the
    // counter "00", results, raised hands, self-paced test and print.
    XWindowShot shot;
    ShotBox poll;
    std::vector<int> zeros;
    ASSERT_TRUE(WaitUntil([&] { return StripShows(shot = Shot(id, "1-strip"), digits, poll, zeros); }, 60))
        << "no strip with its clock and counter at zero";
    EXPECT_GT(poll.top, shot.Height() * 3 / 4) << "the strip lies at the foot of the frame";
    const int row = (poll.top + poll.bottom) / 2;
    const ShotBox classBox = BoxOf(shot, 0xFFFFFF, {0, row - 12, poll.left - 1, row + 12});
    ASSERT_TRUE(classBox.Valid()) << "no class drop-down left of the poll button";
    EXPECT_GT(classBox.right - classBox.left, 150);
    EXPECT_GT(DarkColumns(shot, {zeros.back() + 30, row - 12, shot.Width() / 2, row + 12}), 40)
        << "no buttons right of the counter";
    const int counterX = zeros[4];
    // Whether the poll button shows its start arrow (not its stop square).
    auto startShows = [&](const XWindowShot& now) {
        return BoxOf(now, kPollGreen, {poll.left - 4, poll.top - 4, poll.right + 4, poll.bottom + 4}).Valid();
    };

    // The anonymous class, chosen by the drop-down's keys: it follows "Choose a
    // class".
    ClickAt(frame.x + (classBox.left + classBox.right) / 2, frame.y + row);
    RunCommand("xdotool key Down Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // The poll: the question reaches the unit and the button turns into the stop
    // button.
    const size_t questionPackets = s_unit->Written(0x03, 0x83).size();
    ClickAt(frame.x + (poll.left + poll.right) / 2, frame.y + row);
    ASSERT_TRUE(WaitUntil([&] { return s_unit->Written(0x03, 0x83).size() > questionPackets; }, 30))
        << "the question did not reach the unit";
    ASSERT_TRUE(WaitUntil([&] { return !startShows(Shot(id, "2-polling")); }, 30)) << "the poll did not start";
    // The unit takes answers once it has started the poll: then the clock runs.
    ASSERT_TRUE(WaitUntil([&] { return !DigitMatches(Shot(id, "2-polling"), digits[0], zeros[3], row); }, 30))
        << "the poll's clock does not run";

    // Three of the class's handsets answer A, B and B: the counter reads 03, and
    // the teacher's second click ends the poll.
    Answer(0, 1);
    Answer(1, 2);
    Answer(2, 2);
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = Shot(id, "3-answered");
            return DigitMatches(shot, digits[0], counterX, row) && DigitMatches(shot, digits[3], zeros[5], row);
        },
        30))
        << "the counter does not read 03";
    ClickAt(frame.x + (poll.left + poll.right) / 2, frame.y + row);
    EXPECT_TRUE(WaitUntil([&] { return startShows(Shot(id, "4-stopped")); }, 30)) << "the poll did not end";

    // The question's results: one bar for A, one twice as high for B, none for C
    // and D.
    ClickAt(frame.x + kResultsArrowX, frame.y + row);
    RunCommand("xdotool key Down Return");
    std::string results;
    ASSERT_TRUE(WaitUntil([&] { return !(results = ShownWindowOf("Question Results")).empty(); }, 30))
        << "no results window";
    XWindowShot chart;
    std::vector<std::pair<int, int>> bars;
    EXPECT_TRUE(WaitUntil([&] { return (bars = Bars(chart = Shot(results, "5-results"))).size() == 2; }, 20))
        << bars.size() << " bars";
    if (bars.size() == 2) {
        EXPECT_LT(bars[0].first, bars[1].first) << "A's bar left of B's";
        EXPECT_NEAR(bars[1].second, 2 * bars[0].second, 3) << "B has twice A's answers";
    }
    ASSERT_TRUE(SendDeleteWindowMessage(results));
    ASSERT_TRUE(WaitUntil([&] { return !XWindowViewable(results); })) << "the results window stays";

    // Saved under its name and closed; the question is answered and the page's
    // result object holds the record.
    const auto before = fs::last_write_time(lesson);
    RunCommand("timeout 20 xdotool windowfocus --sync " + id + " key ctrl+s");
    ASSERT_TRUE(WaitUntil([&] { return fs::last_write_time(lesson) != before; })) << "not saved";
    ASSERT_TRUE(ExitByMenu(frame, *notebook)) << "the notebook does not end after Exit";
    const std::string objects = RunCommand("unzip -p '" + lesson + "' objects.xml 2>/dev/null");
    EXPECT_EQ(Metadata(objects, "MM_VOTE_QUESTION_MODE"), "ANSWER");
    EXPECT_EQ(Metadata(objects, "MM_EDIT_MODE_ENABLED"), "TRUE");
    const std::string record = Metadata(objects, "MM_VOTE_QUESTION_RESULT");
    EXPECT_NE(record.find("<MM_VOTE_QUESTION_RESULT>"), std::string::npos) << record.substr(0, 300);
    EXPECT_EQ(Count(record, "RESPONSE=\"A\""), 1u);
    EXPECT_EQ(Count(record, "RESPONSE=\"B\""), 2u);
    EXPECT_EQ(Count(record, "RESPONSE=\"\""), Count(record, "<STUDENT ") - 3) << "the others did not answer";

    // Opened again, the lesson shows its question and the strip.
    auto again = Notebook({lesson});
    ASSERT_TRUE(WaitUntil([&] { return !(id = XWindowIdOf("planets[.a-z]* - Notebook")).empty(); }, 90));
    WaitForTheSplashToGo();
    EXPECT_TRUE(WaitUntil([&] { return StripShows(Shot(id, "6-reopened"), digits, poll, zeros); }, 60))
        << "no strip after reopening";
    EXPECT_TRUE(ExitByMenu(XWindowPlaceOf(id), *again));
}
