// Lessons of other whiteboard programs on an X display, with the staged install and fresh user
// folders: the notebook opens each from its command line (an IWB package whose JPEG picture is
// named .png, a SMART Notebook file, a quiz pool, and an IWB lesson holding one 30 MB word) and
// shows its first page with the picture where the lesson put it; saved in the notebook's own
// format, the document holds the lesson's pages.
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
    std::map<std::string, std::string> entries; // of the zip archive
    size_t pages; // saved in the notebook's own format; 0: not saved
    bool placed;   // the picture's place on the page is checked against (200, 150)-(440, 270)
    int tolerance; // of the picture's colour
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
        ASSERT_TRUE(WriteArchive(path, lesson.entries));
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

// One word of 30 MB in a text of an IWB lesson: the lesson opens with its picture, and the
// notebook stays alive and ends as asked.
TEST_F(NotebookLessons, IwbLessonWithAThirtyMegabyteWord)
{
    const std::string jpeg = Picture(kpl::codecs::ImageFormat::Jpeg, 48, 24);
    ASSERT_FALSE(jpeg.empty());
    const std::string word =
        "<svg:textarea id=\"t1\" x=\"100\" y=\"400\" width=\"300\" height=\"40\"><svg:tspan>" +
        std::string(30u << 20, 'w') + "</svg:tspan></svg:textarea>";
    OpenShowAndCount({"word", "word.iwb", {{"content.xml", IwbContent(word)}, {"images/photo.png", jpeg}}, 0, false, 12});
}

} // namespace notebook_lessons
