// Lessons of other whiteboard programs on an X display, with the staged install and fresh user
// folders: the notebook opens each from its command line (an IWB package whose JPEG picture is
// named .png, a SMART Notebook file, a quiz pool, a flipchart, and an IWB lesson holding one 30 MB
// word) and shows its first page with the picture where the lesson put it; saved in the notebook's
// own format, the document holds the lesson's pages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "NotebookScreen.h"
#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"
#include "kpl/codecs.h"

// Named, not anonymous: the folder's tests are compiled as one unit.
namespace notebook_lessons {

namespace fs = std::filesystem;
using namespace notebook_screen;

// The picture of every lesson: one colour, far from the frame's and the page's own.
constexpr uint32_t kPictureColour = 0x2060C0;

std::string Picture(kpl::codecs::ImageFormat format, uint32_t w, uint32_t h)
{
    const std::vector<uint32_t> pixels(size_t{w} * h, 0xFF000000u | kPictureColour);
    std::vector<uint8_t> bytes;
    if (!kpl::codecs::EncodeImage(format, pixels.data(), w, h, bytes)) return {};
    return std::string(bytes.begin(), bytes.end());
}

// A pixel within `tolerance` of the picture's colour in every channel (JPEG moves colours a little).
bool NearPicture(uint32_t pixel, int tolerance)
{
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF), b = static_cast<int>((kPictureColour >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance) return false;
    }
    return true;
}

ShotBox PictureOf(const XWindowShot& shot, const ShotBox& page, int tolerance)
{
    ShotBox box;
    for (int y = page.top; y <= page.bottom; ++y)
        for (int x = page.left; x <= page.right; ++x)
            if (NearPicture(shot.Pixel(x, y), tolerance)) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// An IWB page of 800 x 600 with the picture at (200, 150), 240 x 120, placed as some writers do:
// translated, and its size given at twice the size with a scale of one half.
std::string IwbContent(const std::string& extra)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<iwb xmlns=\"http://www.imsglobal.org/xsd/iwb_v1p0\" xmlns:svg=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><svg:svg viewBox=\"0 0 800 600\"><svg:pageset>"
           "<svg:page id=\"p1\"><svg:image id=\"i1\" x=\"0\" y=\"0\" width=\"480\" height=\"240\" "
           "xlink:href=\"images/photo.png\" transform=\"translate(200,150) rotate(0) scale(0.5,0.5)\"/>" +
           extra + "</svg:page><svg:page id=\"p2\"><svg:rect x=\"10\" y=\"10\" width=\"50\" height=\"50\"/></svg:page>"
                   "<svg:page id=\"p3\"/></svg:pageset></svg:svg></iwb>";
}

struct Lesson {
    const char* name;
    std::string file;                           // under the documents folder
    std::map<std::string, std::string> entries; // of the zip archive; none: the file is written already
    size_t pages; // saved in the notebook's own format; 0: not saved
    bool placed;   // the picture's place on the page is checked against (200, 150)-(440, 270)
    int tolerance; // of the picture's colour
    bool text = false; // a text in the box (100, 400)-(400, 450) shows dark letters
};

class NotebookLessons : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo && command -v unzip && "
                                   "command -v python3"),
                  0)
            << "xdotool, xwd, xwininfo, unzip or python3 is missing (scripts/deps installs them)";
        desktop = std::make_unique<StagedDesktop>("notebook-lessons", 58400);
        ASSERT_TRUE(desktop->Ok());
        home = desktop->Home();
    }
    void TearDown() override { desktop.reset(); }

    // Writes the zip archive `path` of `entries` (through a folder of their files).
    bool WriteArchive(const std::string& path, const std::map<std::string, std::string>& entries)
    {
        const std::string folder = home + "/archive";
        fs::remove_all(folder);
        std::string names;
        for (const auto& [name, bytes] : entries) {
            fs::create_directories(fs::path(folder + "/" + name).parent_path());
            std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
            names += "'" + name + "', ";
        }
        return RunCommandStatus("cd '" + folder + "' && python3 -c \"import zipfile; z = zipfile.ZipFile('" + path +
                                "', 'w', zipfile.ZIP_DEFLATED); [z.write(n) for n in [" + names + "]]\"") == 0;
    }

    // Opens the lesson, checks its first page and its picture, saves it in the notebook's own
    // format and counts its pages there (when asked), and ends the notebook.
    void OpenShowAndCount(const Lesson& lesson)
    {
        SCOPED_TRACE(lesson.name);
        const std::string path = home + "/documents/" + lesson.file;
        if (!lesson.entries.empty()) { // else written already
            ASSERT_TRUE(WriteArchive(path, lesson.entries));
        }
        auto notebook = desktop->Start("notebook", {path});
        ASSERT_TRUE(notebook->Started());
        std::string id;
        ASSERT_TRUE(WaitUntil([&] { return !(id = XWindowIdOf("Untitled - Notebook")).empty(); }, 60))
            << "no notebook\n" << desktop->Report(true);
        ASSERT_TRUE(WaitForTheSplashToGo());
        XWindowShot shot;
        ShotBox page, picture;
        ASSERT_TRUE(WaitUntil([&] {
            shot = TakeXWindowShot(id, home);
            if (!shot.Valid() || !(page = PageOf(shot)).Valid()) return false;
            picture = PictureOf(shot, page, lesson.tolerance);
            return picture.Valid() && picture.right - picture.left > 20;
        }, 60)) << "the lesson's picture is not shown\n" << desktop->Report(true);
        if (lesson.placed) {
            const double scale = (page.right - page.left + 1) / 800.0;
            EXPECT_NEAR(picture.left, page.left + 200 * scale, 3);
            EXPECT_NEAR(picture.top, page.top + 150 * scale, 3);
            EXPECT_NEAR(picture.right, page.left + 440 * scale, 3);
            EXPECT_NEAR(picture.bottom, page.top + 270 * scale, 3);
        }
        if (lesson.text) {
            const double scale = (page.right - page.left + 1) / 800.0;
            int dark = 0;
            for (int y = page.top + static_cast<int>(400 * scale); y <= page.top + static_cast<int>(450 * scale); ++y)
                for (int x = page.left + static_cast<int>(100 * scale); x <= page.left + static_cast<int>(400 * scale); ++x)
                    dark += (shot.Pixel(x, y) & 0xFFFFFF) < 0x404040 ? 1 : 0;
            EXPECT_GT(dark, 100) << "the text does not show";
        }
        // The picture's middle is all of its colour.
        const int cx = (picture.left + picture.right) / 2, cy = (picture.top + picture.bottom) / 2;
        for (int dy = -5; dy <= 5; ++dy)
            for (int dx = -5; dx <= 5; ++dx)
                EXPECT_TRUE(NearPicture(shot.Pixel(cx + dx, cy + dy), lesson.tolerance))
                    << std::hex << shot.Pixel(cx + dx, cy + dy);

        const XWindowPlace origin = XWindowPlaceOf(id);
        if (lesson.pages > 0) SaveAndCount(id, lesson);
        RunCommand("timeout 20 xdotool windowfocus --sync " + id + " key ctrl+q");
        ASSERT_TRUE(notebook->Ended(30) || ExitByMenu(origin, *notebook))
            << "the notebook does not end\n" << desktop->Report(true);
        EXPECT_EQ(notebook->ExitCode(), 0);
    }

    // Saves the notebook in its own format (the lesson opened untitled) and counts its pages.
    void SaveAndCount(const std::string& id, const Lesson& lesson)
    {
        const std::string saved = home + "/documents/" + std::string(lesson.name) + ".ink";
        RunCommand("timeout 20 xdotool windowfocus --sync " + id + " key ctrl+s");
        std::string dialog;
        ASSERT_TRUE(WaitUntil([&] { return !(dialog = XWindowIdOf("Save As")).empty(); })) << "no save dialog";
        RunCommand("timeout 20 xdotool windowfocus --sync " + dialog + " type --delay 20 '" + saved + "'");
        RunCommand("xdotool key Return");
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(saved) && fs::file_size(saved) > 0; })) << "not saved";
        std::string objects;
        WaitUntil([&] { return !(objects = RunCommand("unzip -p '" + saved + "' objects.xml 2>/dev/null")).empty(); });
        EXPECT_EQ(Count(objects, "<PAGE"), lesson.pages);
    }

    std::unique_ptr<StagedDesktop> desktop;
    std::string home;
};

// IWB: a JPEG picture named .png, placed by translate and scale, in a page set of three pages
// under a root in the IWB namespace.
TEST_F(NotebookLessons, IwbLesson)
{
    const std::string jpeg = Picture(kpl::codecs::ImageFormat::Jpeg, 48, 24);
    ASSERT_FALSE(jpeg.empty());
    OpenShowAndCount({"iwb", "lesson.iwb", {{"content.xml", IwbContent("")}, {"images/photo.png", jpeg}}, 3, true, 12});
}

// SMART Notebook: a manifest naming two pages, the first with the picture in a group.
TEST_F(NotebookLessons, SmartNotebookLesson)
{
    const std::string png = Picture(kpl::codecs::ImageFormat::Png, 48, 24);
    ASSERT_FALSE(png.empty());
    const std::string manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest identifier=\"lesson\"><resources>"
        "<resource identifier=\"pages\" href=\"page0.svg\"><file href=\"page0.svg\"/><file href=\"page1.svg\"/>"
        "</resource><resource identifier=\"images\"><file href=\"images/photo.png\"/></resource></resources></manifest>";
    auto page = [](const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><svg xmlns=\"http://www.w3.org/2000/svg\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"800\" height=\"600\">"
               "<rect x=\"0\" y=\"0\" width=\"800\" height=\"600\" fill=\"#ffffff\"/><g class=\"foreground\">" +
               body + "</g></svg>";
    };
    OpenShowAndCount({"smart",
                      "lesson.notebook",
                      {{"imsmanifest.xml", manifest},
                       {"page0.svg", page("<image x=\"200\" y=\"150\" width=\"240\" height=\"120\" "
                                          "xlink:href=\"images/photo.png\"/>")},
                       {"page1.svg", page("<rect x=\"10\" y=\"10\" width=\"50\" height=\"50\" fill=\"#ff0000\"/>")},
                       {"images/photo.png", png}},
                      2,
                      true,
                      0});
}

// A quiz pool: two questions, the first with a picture of the archive in its text.
TEST_F(NotebookLessons, QuizPoolLesson)
{
    const std::string gif = Picture(kpl::codecs::ImageFormat::Png, 96, 48);
    ASSERT_FALSE(gif.empty());
    const std::string manifest =
        "<?xml version=\"1.0\"?><manifest><resources><resource file=\"pool.dat\" baseurl=\"res00001\">"
        "<file href=\"q1.png\"/></resource></resources></manifest>";
    const std::string pool =
        "<?xml version=\"1.0\"?><POOL><QUESTIONLIST><QUESTION id=\"q1\" class=\"QUESTION_TRUEFALSE\"/>"
        "<QUESTION id=\"q2\" class=\"QUESTION_MULTIPLECHOICE\"/></QUESTIONLIST>"
        "<QUESTION_TRUEFALSE id=\"q1\"><BODY><TEXT>Is 3 &amp;lt; 5 &amp;amp; 5 &amp;gt; 3 true? "
        "&lt;img src=\"q1.png\"&gt;</TEXT></BODY><ANSWER id=\"f\"><TEXT>False</TEXT></ANSWER>"
        "<ANSWER id=\"t\"><TEXT>True</TEXT></ANSWER><GRADABLE><CORRECTANSWER answer_id=\"t\"/></GRADABLE>"
        "</QUESTION_TRUEFALSE>"
        "<QUESTION_MULTIPLECHOICE id=\"q2\"><BODY><TEXT>Which is even?</TEXT></BODY>"
        "<ANSWER id=\"a\"><TEXT>3</TEXT></ANSWER><ANSWER id=\"b\"><TEXT>4</TEXT></ANSWER>"
        "<GRADABLE><CORRECTANSWER answer_id=\"b\"/></GRADABLE></QUESTION_MULTIPLECHOICE></POOL>";
    OpenShowAndCount({"quiz", "pool.zip", {{"imsmanifest.xml", manifest}, {"pool.dat", pool}, {"res00001/q1.png", gif}}, 2, false, 0});
}

// A flipchart's layout (a container of named records holding node files, object streams, page
// containers and the resources), written by a short program from the same records the flipchart
// reader's own tests write: Qt's data-stream forms, little-endian.
constexpr const char* kFlipchartWriter = R"(
import struct, sys, zlib
def i8(v): return struct.pack('<b', v)
def u8(v): return struct.pack('<B', v)
def i16(v): return struct.pack('<h', v)
def i32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v)
def i64(v): return struct.pack('<q', v)
def u64(v): return struct.pack('<Q', v)
def dbl(v): return struct.pack('<d', v)
def qstr(t): b = t.encode('utf-16-le'); return u32(len(b)) + b
def record(name, data, compressed=False):
    stored = struct.pack('>I', len(data)) + zlib.compress(data) if compressed else data
    return qstr(name) + qstr('t1') + qstr('t2') + qstr('t3') + u64(7) + u8(compressed) + u64(len(stored)) + stored
def container(records): return i64(1) + i16(2) + qstr('header') + i32(3) + i32(4) + b''.join(records)
def stream(items): return i64(0) + i16(0) + i16(0) + b''.join(items)
def obj(kind, ident, body): return i8(ord('X')) + i16(kind) + i32(ident) + body + u8(ord('o'))
def nested(kind, ident, body): return u8(ord('O')) + i16(kind) + i32(ident) + body + u8(ord('o'))
def prop(number, code): return u8(ord('P')) + i16(number) + i16(code)
def N(node, kind, ident): return u8(ord('N')) + i32(node) + i16(kind) + i32(ident)
n = b'n'
index = prop(1, 127) + i16(3) + i32(1) + i32(0) + i16(1) + qstr('12.ir') + i16(2) + qstr('photo.png') + i16(3) + qstr('') + i32(0)
chart = stream([obj(1, 1, nested(16, 50, index))])
size = stream([obj(2, 2, prop(6, 22) + dbl(800) + dbl(600))])
picture = obj(9, 30, prop(2, 3) + u32(12) + prop(8, 2) + i32(0) + prop(1, 127) + i16(5) + dbl(150) + dbl(200) + dbl(240) + dbl(120) + prop(6, 1) + u8(1))
page1 = container([record('7.in', stream([N(7, 2, 2), N(30, 9, 30), n, n])), record('30.io', stream([picture]))])
page2 = container([record('9.in', stream([N(9, 2, 4), n]))])
out = container([record('101.in', stream([N(101, 1, 1), N(7, 2, 2), n, N(9, 2, 4), n, n])), record('1.io', chart, True),
                 record('2.io', size), record('4.io', stream([obj(2, 4, prop(6, 22) + dbl(800) + dbl(600))])),
                 record('7.fpg', page1, True), record('9.fpg', page2, True),
                 record('12.ir', stream([obj(26, 12, prop(3, 10) + i16(0) + qstr('photo.png'))])),
                 record('photo.png', open(sys.argv[1], 'rb').read())])
open(sys.argv[2], 'wb').write(out)
)";

// A flipchart: two pages of 800 x 600, the first with the picture.
bool WriteFlipchart(const std::string& home, const std::string& path)
{
    const std::string png = Picture(kpl::codecs::ImageFormat::Png, 48, 24);
    std::ofstream(home + "/photo.png", std::ios::binary) << png;
    std::ofstream(home + "/flipchart.py") << kFlipchartWriter;
    return !png.empty() && RunCommandStatus("python3 '" + home + "/flipchart.py' '" + home + "/photo.png' '" + path +
                                            "'") == 0;
}

TEST_F(NotebookLessons, FlipchartLesson)
{
    ASSERT_TRUE(WriteFlipchart(home, home + "/documents/lesson.flipchart"));
    OpenShowAndCount({"flipchart", "lesson.flipchart", {}, 2, true, 0});
}

// One word of 30 MB in a text of an IWB lesson: the lesson opens with its picture and the start of
// its text, is saved in the notebook's own format with its three pages, and the notebook ends as
// asked. (What each reader keeps of such a text, and its save and reopening, are the readers'
// and the writer's own tests; this is the one road through the program.)
TEST_F(NotebookLessons, IwbLessonWithAThirtyMegabyteWord)
{
    const std::string jpeg = Picture(kpl::codecs::ImageFormat::Jpeg, 48, 24);
    ASSERT_FALSE(jpeg.empty());
    const std::string word =
        "<svg:textarea id=\"t1\" x=\"100\" y=\"400\" width=\"300\" height=\"40\"><svg:tspan>" +
        std::string(30u << 20, 'w') + "</svg:tspan></svg:textarea>";
    OpenShowAndCount({"word", "word.iwb", {{"content.xml", IwbContent(word)}, {"images/photo.png", jpeg}}, 3, false, 12, true});
}

} // namespace notebook_lessons

