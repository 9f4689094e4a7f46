// The splash and the about box in a system-process core on the headless display: what the splash
// draws and where, its own end and the manager's stop, and the about box's picture, grid and
// result.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "GuiQueue.h"
#include "HeadlessTestCore.h"
#include "KCMAboutWindow.h"
#include "KCMComponentImpl.h"
#include "KCMComponentManagerImpl.h"
#include "KCMSplashWindow.h"
#include "KCMSystemCommands.h"
#include "KOSRefCounted.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKXML.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/display.h"
#include "kpl/time.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

HeadlessTestCore hostCore;

class CoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        hostCore.Start("splashabout", 61760, {"framekit.so", "paintkit.so"}, 1,
                       {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                        IID_KGSGraphicsManager});
    }
    void TearDown() override { hostCore.Stop(); }
};

const bool kEnvironment = [] {
    ::testing::AddGlobalTestEnvironment(new CoreEnvironment);
    return true;
}();

constexpr uint32_t kNavy = 0xFF000080;
constexpr uint32_t kRed = 0xFFFF0000;

KDKPtr<KGSImage> Plain(uint32_t width, uint32_t height, uint32_t colour)
{
    std::vector<uint32_t> pixels(size_t{width} * height, colour);
    KDKPtr<KGSBitmapImage> image;
    EXPECT_TRUE(KDKGraphicsFactory->CreateBitmapImage(width, height, pixels.data(), &image));
    return KDKPtr<KGSImage>(image.Get());
}

// The pixels of a picture, row after row.
struct Pixels {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> data;
    uint32_t At(uint32_t x, uint32_t y) const { return data[size_t{y} * width + x]; }
    // The bounding box of the pixels for which `match` holds within [x1, x2) x [y1, y2); empty
    // (right < left) when there is none.
    KOSRECT Box(const std::function<bool(uint32_t)>& match, uint32_t x1 = 0, uint32_t y1 = 0, uint32_t x2 = ~0u,
                uint32_t y2 = ~0u) const
    {
        KOSRECT box{1e9f, 1e9f, -1, -1};
        for (uint32_t y = y1; y < std::min(y2, height); ++y)
            for (uint32_t x = x1; x < std::min(x2, width); ++x)
                if (match(At(x, y))) {
                    box.left = std::min(box.left, float(x));
                    box.top = std::min(box.top, float(y));
                    box.right = std::max(box.right, float(x));
                    box.bottom = std::max(box.bottom, float(y));
                }
        return box;
    }
};

Pixels Read(KGSImage* image)
{
    Pixels out;
    KDKPtr<KGSBitmapImage> bitmap;
    if (image == nullptr || !image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap))) return out;
    out.width = image->GetWidth();
    out.height = image->GetHeight();
    out.data.resize(size_t{out.width} * out.height);
    bitmap->GetPixels(out.data.data());
    return out;
}

Pixels Paint(const KCMSplashArt& art)
{
    KDKPtr<KGSGraphics> graphics;
    EXPECT_TRUE(KDKGraphicsFactory->CreateBitmapGraphics(art.splash->GetWidth(), art.splash->GetHeight(), &graphics));
    KCMPaintSplash(graphics.Get(), art);
    KGSImage* image = nullptr;
    graphics->GetImage(&image);
    return Read(image);
}

bool Light(uint32_t p) { return ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0; }
bool Dark(uint32_t p) { return ((p >> 16) & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40; }
// Copyright grey drawn over navy: red and green come up from 0.
bool Greyish(uint32_t p) { return ((p >> 16) & 0xFF) > 0x10 && ((p >> 16) & 0xFF) < 0xC0; }

class Windows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(hostCore.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(hostCore.root, u"plugincatalog.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
    }
    void TearDown() override
    {
        PumpUntil([] { return true; });
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
    }
    static KCMSplashArt Art(uint32_t width, uint32_t height, std::u16string title, std::u16string copyright)
    {
        KCMSplashArt art;
        art.splash = Plain(width, height, kNavy);
        art.title = std::move(title);
        art.copyright = std::move(copyright);
        art.font = KCMDefaultFont();
        return art;
    }
};

} // namespace

TEST_F(Windows, TheSuiteTitleEndsAtTheBottomRightCornerAndAnEmptyOneDrawsNothing)
{
    EXPECT_FALSE(KCMDefaultFont().empty());
    EXPECT_NE(KCMDefaultFont(), u"%DEFAULT_FONT%");
    for (const char16_t* title : {u"Classroom Suite", u""}) {
        SCOPED_TRACE(kpl::ToUtf8(title));
        const Pixels pixels = Paint(Art(400, 300, title, u""));
        const KOSRECT box = pixels.Box(Light);
        if (*title == 0) {
            EXPECT_LT(box.right, box.left) << "nothing white on the splash";
            continue;
        }
        ASSERT_GE(box.right, box.left);
        EXPECT_LE(box.right, 398) << "one pixel kept free on the right";
        EXPECT_GE(box.right, 390);
        EXPECT_GE(box.bottom, 290);
        EXPECT_GE(box.left, 250) << "a short title stays in the corner";
        EXPECT_GE(box.top, 270);
    }
}

TEST_F(Windows, TheLogoIsCentredTwoOfItsHeightsAboveTheBottomLessFive)
{
    KCMSplashArt art = Art(400, 300, u"", u"");
    art.logo = Plain(40, 20, kRed);
    const Pixels pixels = Paint(art);
    const KOSRECT box = pixels.Box([](uint32_t p) { return p == kRed; });
    EXPECT_EQ(box.left, 180);
    EXPECT_EQ(box.top, 265);
    EXPECT_EQ(box.right, 219);
    EXPECT_EQ(box.bottom, 284);
}

TEST_F(Windows, TheInstalledSplashShowsTheSuitesLogoClearOfTheCopyrightBox)
{
    const KCMSplashArt art = KCMLoadSplashArt(u"Suite");
    ASSERT_TRUE(art.splash.IsValid()) << "IMAGE_SPLASH of the module's package";
    ASSERT_TRUE(art.logo.IsValid()) << "IMAGE_SYSTEM_LOGO of the core's package";
    const uint32_t width = art.splash->GetWidth(), height = art.splash->GetHeight();
    const uint32_t logoWidth = art.logo->GetWidth(), logoHeight = art.logo->GetHeight();
    ASSERT_LE(logoWidth, width);
    // The logo's foot, one logo height above the splash's foot plus 5, stays above the copyright
    // box, which starts 50 above the foot.
    EXPECT_LE(height - logoHeight + 5, height - 50);
    const Pixels pixels = Paint(art);
    // The logo's white card shows at the middle of its top, between the K's strokes.
    EXPECT_EQ(pixels.At(width / 2, height - 2 * logoHeight + 5 + 8), 0xFFFFFFFFu);
}

TEST_F(Windows, ACopyrightTooTallAtEverySizeIsLeftOutWhileThePicturesAndTitleAreDrawn)
{
    std::u16string tall;
    for (int i = 0; i < 400; ++i) tall += u"Copyright line\n";
    for (const auto& [copyright, drawn] : {std::pair{std::u16string(u"Copyright the suite's makers"), true},
                                           std::pair{tall, false}}) {
        SCOPED_TRACE(drawn);
        KCMSplashArt art = Art(400, 300, u"Suite", copyright);
        art.logo = Plain(40, 20, kRed);
        const Pixels pixels = Paint(art);
        // The copyright box's left part, clear of the logo and the title.
        const KOSRECT grey = pixels.Box(Greyish, 5, 250, 170, 295);
        EXPECT_EQ(grey.right >= grey.left, drawn);
        EXPECT_EQ(pixels.At(10, 10), kNavy);
        EXPECT_EQ(pixels.At(200, 270), kRed);
        EXPECT_GE(pixels.Box(Light, 300, 270).right, 390) << "the title";
    }
}

TEST(SplashOrigin, IsTheWorkAreasCentreLessHalfTheSplashRoundedDown)
{
    const struct {
        KOSRECT area;
        uint32_t width, height;
        float x, y;
    } cases[] = {{{0, 0, 1024, 768}, 400, 300, 312, 234},
                 {{1024, 40, 2048, 808}, 400, 300, 1336, 274},
                 {{0, 0, 1024, 768}, 401, 301, 311, 233},
                 {{0, 0, 300, 200}, 400, 300, -50, -50}};
    for (const auto& c : cases) {
        const KOS_POINTF origin = KCMSplashOrigin(c.area, c.width, c.height);
        EXPECT_EQ(origin.x, c.x);
        EXPECT_EQ(origin.y, c.y);
    }
}

TEST_F(Windows, TheSplashIsCentredOnTheMonitorsWorkAreaAndClosesItselfAfterItsTimeOnScreen)
{
    kpl::SetHeadlessMonitors({{{0, 0, 1024, 768}, {0, 0, 1024, 768}}});
    KCMSplashList list;
    KCMSplashWindow* splash = KCMSplashWindow::Show(0, Art(400, 300, u"Suite", u""), &list);
    ASSERT_NE(splash, nullptr);
    ASSERT_TRUE(list.Contains(splash));
    KWSWindow* window = splash->Window();
    ASSERT_NE(window, nullptr);
    KDKPtr<KOSString> name;
    ASSERT_TRUE(window->GetText(&name));
    EXPECT_EQ(std::u16string(name->GetBuffer()), KCMSplashWindow::kWindowName);
    float x = 0, y = 0, width = 0, height = 0;
    window->GetPosition(&x, &y);
    window->GetSize(&width, &height);
    EXPECT_EQ(x, 312);
    EXPECT_EQ(y, 234);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    EXPECT_TRUE(window->IsVisible());

    // The thread is busy for a while, as a program's is while it starts, before it first paints
    // the splash: the splash's time runs from then.
    std::this_thread::sleep_for(std::chrono::milliseconds(KCMSplashWindow::kLifetimeMs));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PumpUntil([&] { return list.IsEmpty(); }, 1)) << "still open a second after it was painted";
    EXPECT_TRUE(PumpUntil([&] { return list.IsEmpty(); }, 10)) << "closed after its time";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(KCMSplashWindow::kLifetimeMs - 50));
    kpl::SetHeadlessMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}});
}

// A splash that is never painted (its thread serves every message but the paint, as when the
// window is never exposed) does not stay: it goes after twice its time.
TEST_F(Windows, ASplashThatIsNeverPaintedGoesAfterTwiceItsTime)
{
    KCMSplashList list;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_NE(KCMSplashWindow::Show(0, Art(400, 300, u"Suite", u""), &list), nullptr);
    const auto end = start + std::chrono::seconds(10);
    while (!list.IsEmpty() && std::chrono::steady_clock::now() < end) {
        kpl::MSG message;
        while (kpl::PeekMessage(&message, nullptr, 0, kpl::WM_PAINT - 1, kpl::PM_REMOVE) ||
               kpl::PeekMessage(&message, nullptr, kpl::WM_PAINT + 1, 0xFFFFFFFF, kpl::PM_REMOVE)) {
            kpl::TranslateMessage(&message);
            kpl::DispatchMessage(&message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(list.IsEmpty()) << "an unpainted splash stays";
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(2 * KCMSplashWindow::kLifetimeMs - 50))
        << "gone after its first time, as if it had been seen";
    PumpUntil([] { return true; }, 1);
}

TEST_F(Windows, StoppingTheManagerClosesItsSplashesAndReturnsOnceTheyAreGone)
{
    KDKPtr<KCMComponentManagerImpl> manager;
    manager.Attach(KCMComponentManagerImpl::Create(false));
    ASSERT_TRUE(manager.IsValid());
    manager->ShowSplash(-1);
    manager->ShowSplash(0);
    ASSERT_FALSE(manager->Splashes().IsEmpty()) << "IMAGE_SPLASH of the module's package";
    EXPECT_TRUE(manager->Stop());
    EXPECT_TRUE(manager->Splashes().IsEmpty());
}

TEST_F(Windows, AStopWhoseSplashIsNotServedGoesOnAfterItsWaitAndTheSplashGoesLater)
{
    auto list = std::make_unique<KCMSplashList>();
    KCMSplashList observer = *list;
    ASSERT_NE(KCMSplashWindow::Show(0, Art(400, 300, u"Suite", u""), list.get()), nullptr);
    // The stop runs on another thread while the splash's thread is busy and does not serve the
    // close it posts.
    const auto start = std::chrono::steady_clock::now();
    auto stop = std::async(std::launch::async, [&] { return list->CloseAll(); });
    const bool returned = stop.wait_for(KCMSplashList::kCloseWait * 3) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the stop still waits for the splash";
    if (!returned) PumpUntil([&] { return stop.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_FALSE(stop.get());
    EXPECT_GE(std::chrono::steady_clock::now() - start, KCMSplashList::kCloseWait);
    // The owner's list is gone; served at last, the splash closes and unlists itself.
    list.reset();
    EXPECT_TRUE(PumpUntil([&] { return observer.IsEmpty(); }, 10));
}

TEST_F(Windows, TheAboutPictureIsTurnedOnItsSideWithTheTitleInItsCorner)
{
    // A picture whose left column is red: turned by 270 degrees the column is the bottom row.
    std::vector<uint32_t> source(size_t{200} * 100, kNavy);
    for (uint32_t y = 0; y < 100; ++y) source[size_t{y} * 200] = kRed;
    KDKPtr<KGSBitmapImage> picture;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapImage(200, 100, source.data(), &picture));
    for (const char16_t* title : {u"Suite", u""}) {
        SCOPED_TRACE(kpl::ToUtf8(title));
        KDKPtr<KGSImage> turned = KCMMakeAboutImage(picture.Get(), title, KCMDefaultFont(), 0xFFC0C0C0);
        ASSERT_TRUE(turned.IsValid());
        const Pixels pixels = Read(turned.Get());
        ASSERT_EQ(pixels.width, 100u);
        ASSERT_EQ(pixels.height, 200u);
        const KOSRECT red = pixels.Box([](uint32_t p) { return p == kRed; });
        EXPECT_EQ(red.left, 0);
        EXPECT_EQ(red.right, 99);
        EXPECT_EQ(red.top, 199);
        const KOSRECT black = pixels.Box(Dark);
        if (*title == 0) {
            EXPECT_LT(black.right, black.left);
        } else {
            ASSERT_GE(black.right, black.left);
            EXPECT_LE(black.right, 98);
            EXPECT_GE(black.right, 90);
            EXPECT_GE(black.bottom, 190);
        }
    }
}

namespace {

// A manager that lists the components it is given.
class ListingManager final : public KOSRefCounted<KCMComponentManager, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (out == nullptr || id == nullptr || (*id != IID_KCMComponentManager && *id != IID_KOSInterface)) return false;
        AddRef();
        *out = static_cast<KCMComponentManager*>(this);
        return true;
    }
    void CheckForUpdates() override {}
    bool GetComponents(uint32_t mask, KOSList** out, bool) override
    {
        KDKObjectFactory->CreateList(out);
        for (auto& c : components)
            if (c->GetInstallState() & mask) (*out)->AddTail(c.Get());
        return true;
    }
    bool InstallComponents(KOSList*, bool) override { return false; }
    bool InstallComponent(KCMComponent*) override { return false; }
    bool CancelInstall() override { return false; }
    uint32_t GetUpdateFrequency() override { return 0; }
    bool SetUpdateFrequency(uint32_t) override { return false; }
    KOS_DATETIME* GetLastUpdateCheckTime(KOS_DATETIME* out) override { return out; }
    bool GetEventSource(KOSEventSource**) override { return false; }
    void ShowAbout(KWSWindow* parent, uint32_t option, bool option2) override
    {
        abouts.push_back({parent != nullptr ? parent->GetID() : 0, option, option2});
    }
    void ShowSplash(int32_t) override {}

    void Add(const char16_t* name, const char16_t* title, const char16_t* version, uint32_t state)
    {
        const std::u16string xml = std::u16string(u"<SOFTPKG NAME=\"") + name + u"\" VERSION=\"" + version +
                                   u"\"><TITLE>" + title + u"</TITLE></SOFTPKG>";
        KDKPtr<KOSXMLDocument> document;
        KDKPtr<KOSXMLElement> root;
        ASSERT_TRUE(KDKXMLFromString(xml.c_str(), &document) && document->GetDocumentElement(&root));
        KDKPtr<KCMComponentImpl> component;
        component.Attach(KCMComponentImpl::FromElement(root.Get(), {}, nullptr, state));
        ASSERT_TRUE(component.IsValid());
        components.push_back(component);
    }
    std::vector<KDKPtr<KCMComponentImpl>> components;
    struct About {
        uint32_t parent;
        uint32_t option;
        bool option2;
    };
    std::vector<About> abouts;
};

KCMAboutWindow* g_about = nullptr;
std::function<void(KCMAboutWindow*)> g_look;

void CALLBACK_LOOK(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD)
{
    if (g_about == nullptr || g_about->Dialog() == nullptr || g_about->Grid() == nullptr || !g_look) return;
    auto look = std::move(g_look);
    g_look = nullptr;
    look(g_about);
    g_about->Dialog()->EndModal(1);
}

// Runs `about` over no owner, calling `look` once its grid is filled.
uint32_t RunAbout(KCMAboutWindow& about, std::function<void(KCMAboutWindow*)> look)
{
    g_about = &about;
    g_look = std::move(look);
    const kpl::UINT_PTR timer = kpl::SetTimer(nullptr, 0, 10, &CALLBACK_LOOK);
    const uint32_t result = about.Run(nullptr);
    kpl::KillTimer(nullptr, timer);
    g_about = nullptr;
    return result;
}

std::u16string Cell(KWSGridWindow* grid, uint16_t index, uint16_t column)
{
    KDKPtr<KOSString> text;
    return grid->GetCellText(grid->GetItemID(index), grid->GetColumnID(column), &text) && text.IsValid()
               ? text->GetBuffer()
               : u"(none)";
}

} // namespace

TEST_F(Windows, TheAboutBoxListsTheInstalledComponentsAndSelectsTheOneNamed)
{
    KDKPtr<ListingManager> manager;
    manager.Attach(new ListingManager);
    manager->Add(u"Notebook", u"Notebook", u"9,5,0,0", KCM_STATE_INSTALLED);
    manager->Add(u"Offered", u"Offered update", u"10,0,0,0", KCM_STATE_UPDATE);
    manager->Add(u"Gradebook", u"Gradebook", u"2,10,0,0", KCM_STATE_INSTALLED);
    manager->Add(u"New", u"New one", u"1,0,0,0", KCM_STATE_AVAILABLE);
    const struct {
        const char16_t* name;
        uint16_t selected;
    } cases[] = {{u"", 0}, {u"Gradebook", 1}, {u"Unknown", 0}, {u"Offered", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(kpl::ToUtf8(c.name));
        KCMAboutWindow about(manager.Get(), c.name, u"Suite");
        bool looked = false;
        const uint32_t result = RunAbout(about, [&](KCMAboutWindow* box) {
            looked = true;
            KWSGridWindow* grid = box->Grid();
            ASSERT_EQ(grid->GetItemCount(), 2);
            EXPECT_EQ(Cell(grid, 0, 0), u"Notebook");
            EXPECT_EQ(Cell(grid, 0, 1), u"9.05");
            EXPECT_EQ(Cell(grid, 1, 0), u"Gradebook");
            EXPECT_EQ(Cell(grid, 1, 1), u"2.10");
            EXPECT_EQ(grid->GetSelectedItem(), grid->GetItemID(c.selected));
            EXPECT_EQ(box->RowComponent(grid->GetItemID(1)), manager->components[2].Get());
            ASSERT_NE(box->Image(), nullptr);
            KDKPtr<KGSImage> shown;
            ASSERT_TRUE(box->Image()->GetImage(&shown));
            EXPECT_GT(shown->GetHeight(), shown->GetWidth()) << "the picture stands on its side";
            // Column 0 takes what column 1 leaves, also after a resize.
            for (float widthChange : {0.0f, 120.0f}) {
                float width = 0, height = 0;
                if (widthChange != 0) {
                    grid->GetSize(&width, &height);
                    grid->SetSize(width + widthChange, height);
                    PumpUntil([] { return true; }, 1);
                }
                grid->GetClientSize(&width, &height);
                EXPECT_EQ(grid->GetColumnWidth(KWS_GRID_FIRST_COLUMN) + grid->GetColumnWidth(grid->GetColumnID(1)),
                          width);
            }
        });
        EXPECT_TRUE(looked);
        EXPECT_EQ(result, 1u);
        EXPECT_EQ(about.Grid(), nullptr) << "the controls go with the dialog";
    }
}

TEST_F(Windows, TheAboutBoxAnswersCancelledWhenItsLayoutCannotBeMade)
{
    KDKPtr<ListingManager> manager;
    manager.Attach(new ListingManager);
    KDKDisconnectWindowSystem();
    KCMAboutWindow about(manager.Get(), u"", u"Suite");
    EXPECT_EQ(about.Run(nullptr), KCMAboutWindow::kCancelled);
    ASSERT_TRUE(KDKConnectWindowSystem());
}

namespace {

KCMAboutWindow* g_closing = nullptr;
uint16_t g_command = 0;
bool g_posted = false;
int g_ticks = 0;

// Posts the command once the box runs; ends the run with 99 should it still run 3 s later.
void CALLBACK_CLOSE(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD)
{
    if (g_closing == nullptr || g_closing->Dialog() == nullptr || g_closing->Grid() == nullptr) return;
    if (!g_posted) {
        g_posted = KDKWindowSystem->PostCommand(g_closing->Dialog(), g_command);
    } else if (++g_ticks == 300) {
        g_closing->Dialog()->EndModal(99);
    }
}

} // namespace

TEST_F(Windows, TheAboutBoxEndsWithItsOkButtonAndWithEscape)
{
    KDKPtr<ListingManager> manager;
    manager.Attach(new ListingManager);
    manager->Add(u"Notebook", u"Notebook", u"9,5,0,0", KCM_STATE_INSTALLED);
    for (uint16_t command : {KCMAboutWindow::kCommandOk, KCMAboutWindow::kCommandCancel}) {
        SCOPED_TRACE(command);
        KCMAboutWindow about(manager.Get(), u"", u"Suite");
        g_closing = &about;
        g_command = command;
        g_posted = false;
        g_ticks = 0;
        const kpl::UINT_PTR timer = kpl::SetTimer(nullptr, 0, 10, &CALLBACK_CLOSE);
        const uint32_t result = about.Run(nullptr);
        kpl::KillTimer(nullptr, timer);
        g_closing = nullptr;
        EXPECT_TRUE(g_posted);
        EXPECT_EQ(result, command) << "the box did not end by its command";
    }
}

TEST_F(Windows, TheSettingsWindowsAboutCommandOpensTheAboutBoxOverItAndItsOtherCommandsDoNot)
{
    KDKPtr<KWSSystemWindow> settings;
    ASSERT_TRUE(KDKWindowSystem->GetSystemWindow(&settings) && settings.IsValid());
    KDKPtr<ListingManager> manager;
    manager.Attach(new ListingManager);
    {
        KCMSystemCommands commands(manager.Get());
        ASSERT_TRUE(commands.IsListening());
        for (uint16_t command : {4, 6, 5}) KDKWindowSystem->PostCommand(settings.Get(), command);
        // Posted commands arrive in order: once the about box was asked for, 4 and 6 were handled.
        EXPECT_TRUE(PumpUntil([&] { return !manager->abouts.empty(); }, 5));
        ASSERT_EQ(manager->abouts.size(), 1u);
        EXPECT_EQ(manager->abouts[0].parent, settings->GetID());
        EXPECT_EQ(manager->abouts[0].option, 0u);
        EXPECT_FALSE(manager->abouts[0].option2);
    }
    // Gone with its maker: the command does nothing more.
    KDKWindowSystem->PostCommand(settings.Get(), KCMSystemCommands::kAboutCommand);
    PumpUntil([] { return false; }, 1);
    EXPECT_EQ(manager->abouts.size(), 1u);
}

