// The cursor manager: the pictures it hands out with their hot spots, their grey copies, and a
// package that lacks a picture.
#include <fstream>
#include <sstream>
#include <string>

#include "EditorTest.h"
#include "KOMCursorManager.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSImage.h"

namespace {

// The cursor pictures the fake package holds: 32x32, every pixel 0x80FF0000, all but `missing`.
const char16_t* g_missing = nullptr;
std::vector<std::u16string> g_asked;

bool FakePackage(const char16_t* name, KGSImage** out)
{
    *out = nullptr;
    g_asked.emplace_back(name);
    if (g_missing != nullptr && std::u16string(name) == g_missing) return false;
    const std::vector<uint32_t> pixels(32 * 32, 0x80FF0000);
    KGSBitmapImage* image = nullptr;
    if (!KDKGraphicsFactory->CreateBitmapImage(32, 32, pixels.data(), &image)) return false;
    *out = image;
    return true;
}

uint32_t FirstPixel(KGSImage* image)
{
    KDKPtr<KGSBitmapImage> bitmap;
    std::vector<uint32_t> pixels(static_cast<size_t>(image->GetWidth()) * image->GetHeight());
    if (pixels.empty() || !image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)) ||
        !bitmap->GetPixels(pixels.data()))
        return 0;
    return pixels[0];
}

const char16_t* const kNames[] = {
    u"IMAGE_CURSOR_POINTER", u"IMAGE_CURSOR_DIAGONAL_DOWN", u"IMAGE_CURSOR_DIAGONAL_UP", u"IMAGE_CURSOR_HORIZONTAL",
    u"IMAGE_CURSOR_VERTICAL", u"IMAGE_CURSOR_MOVE", u"IMAGE_CURSOR_ROTATE", u"IMAGE_CURSOR_CROSSHAIR",
    u"IMAGE_CURSOR_PEN", u"IMAGE_CURSOR_HIGHLIGHTER", u"IMAGE_CURSOR_ERASER", u"IMAGE_CURSOR_ZOOM_IN",
    u"IMAGE_CURSOR_ZOOM_OUT", u"IMAGE_CURSOR_INVALID", u"IMAGE_CURSOR_HAND", u"IMAGE_CURSOR_ANIMATION",
    u"IMAGE_CURSOR_HYPERLINK", u"IMAGE_CURSOR_CLONE", u"IMAGE_CURSOR_AUDIO", u"IMAGE_CURSOR_COMPLEX",
    u"IMAGE_CURSOR_FILL", u"IMAGE_CURSOR_BRUSH"};

class CursorsTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        ASSERT_TRUE(KDKConnectGraphics());
        g_missing = nullptr;
        g_asked.clear();
    }
    void TearDown() override
    {
        KDKDisconnectGraphics();
        EditorTest::TearDown();
    }
};

} // namespace

TEST_F(CursorsTest, PicturesComeWithTheirHotSpotsAndGreyCopies)
{
    KDKPtr<KOMCursorManager> cursors;
    cursors.Attach(KOMCursorManager::Create(FakePackage));
    ASSERT_TRUE(cursors.IsValid());
    EXPECT_EQ(g_asked, std::vector<std::u16string>(std::begin(kNames), std::end(kNames)));

    KOS_POINTF spot{-1, -1};
    KGSImage* eraser = cursors->GetCursor(u"IMAGE_CURSOR_ERASER", &spot, false);
    ASSERT_NE(eraser, nullptr);
    EXPECT_EQ(spot.x, 7.0f);
    EXPECT_EQ(spot.y, 16.0f);
    EXPECT_EQ(FirstPixel(eraser), 0x80FF0000u);

    spot = {-1, -1};
    KGSImage* grey = cursors->GetCursor(u"IMAGE_CURSOR_ERASER", &spot, true);
    ASSERT_NE(grey, nullptr);
    EXPECT_NE(grey, eraser);
    EXPECT_EQ(spot.x, 7.0f);
    EXPECT_EQ(spot.y, 16.0f);
    EXPECT_EQ(FirstPixel(grey), 0x804C4C4Cu);
    // The grey copy by its own name, and a grey copy asked for a grey name falls back to it.
    EXPECT_EQ(cursors->GetCursor(u"IMAGE_CURSOR_ERASERGRAYSCALE", &spot, false), grey);
    EXPECT_EQ(cursors->GetCursor(u"IMAGE_CURSOR_ERASERGRAYSCALE", &spot, true), grey);

    struct Spot {
        const char16_t* name;
        float x, y;
    };
    for (const Spot& s : {Spot{u"IMAGE_CURSOR_POINTER", 2, 2}, Spot{u"IMAGE_CURSOR_VERTICAL", 16, 16},
                          Spot{u"IMAGE_CURSOR_ROTATE", 13, 13}, Spot{u"IMAGE_CURSOR_HAND", 5, 0},
                          Spot{u"IMAGE_CURSOR_FILL", 2, 18}, Spot{u"IMAGE_CURSOR_BRUSH", 2, 2}}) {
        ASSERT_NE(cursors->GetCursor(s.name, &spot, true), nullptr);
        EXPECT_EQ(spot.x, s.x);
        EXPECT_EQ(spot.y, s.y);
    }

    // Unknown names: null, the hot spot untouched.
    spot = {-1, -1};
    for (const char16_t* name : {u"IMAGE_CURSOR_UNKNOWN", u"image_cursor_eraser", u"", u"GRAYSCALE"}) {
        EXPECT_EQ(cursors->GetCursor(name, &spot, true), nullptr);
        EXPECT_EQ(cursors->GetCursor(name, &spot, false), nullptr);
    }
    EXPECT_EQ(cursors->GetCursor(nullptr, &spot, false), nullptr);
    EXPECT_EQ(spot.x, -1.0f);
    EXPECT_EQ(spot.y, -1.0f);
}

TEST_F(CursorsTest, APictureMissingFromThePackageIsLeftOut)
{
    g_missing = u"IMAGE_CURSOR_MOVE";
    KDKPtr<KOMCursorManager> cursors;
    cursors.Attach(KOMCursorManager::Create(FakePackage));
    ASSERT_TRUE(cursors.IsValid());
    KOS_POINTF spot{-1, -1};
    int found = 0;
    for (const char16_t* name : kNames) {
        KGSImage* image = cursors->GetCursor(name, &spot, false);
        KGSImage* grey = cursors->GetCursor(name, &spot, true);
        EXPECT_EQ(image != nullptr, grey != nullptr);
        if (image != nullptr) {
            ++found;
            EXPECT_NE(image, grey);
        }
    }
    EXPECT_EQ(found, 21);
    spot = {-1, -1};
    EXPECT_EQ(cursors->GetCursor(u"IMAGE_CURSOR_MOVE", &spot, true), nullptr);
    EXPECT_EQ(cursors->GetCursor(u"IMAGE_CURSOR_MOVEGRAYSCALE", &spot, false), nullptr);
    EXPECT_EQ(spot.x, -1.0f);
}

TEST_F(CursorsTest, ThePackageListsEveryPicture)
{
    const std::string folder = KAVRA_EDITOR_RESOURCES;
    std::ifstream file(folder + "/resource.xml");
    std::stringstream text;
    text << file.rdbuf();
    for (const char16_t* name : kNames) {
        const std::string narrow(name, name + std::char_traits<char16_t>::length(name));
        const size_t at = text.str().find("NAME=\"" + narrow + "\" FILE=\"");
        ASSERT_NE(at, std::string::npos) << narrow;
        const size_t start = at + narrow.size() + 14;
        const std::string picture = text.str().substr(start, text.str().find('"', start) - start);
        std::ifstream png(folder + "/" + picture, std::ios::binary);
        char signature[8] = {};
        png.read(signature, 8);
        EXPECT_EQ(std::string(signature + 1, 3), "PNG") << picture;
    }
}
