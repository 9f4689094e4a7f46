// The launch pad: LAUNCH values, label lines, the tiles' layout, launching and activating, the
// opening and closing animation with Escape, clicks and the focus, and what the window paints.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "LaunchTest.h"
#include "KDKApplicationCallbackImpl.h"
#include "KOSRef.h"
#include "KOSZipFileIOImpl.h"
#include "kdk/KDKApplication.h"
#include "kpl/process.h"
#include "kpl/text.h"
#include "kpl/window.h"

namespace {

// The pixel of the pad's painted image (0xAARRGGBB).
uint32_t Pixel(KSALaunchpadWindow* pad, int x, int y)
{
    float left = 0, top = 0;
    pad->Window()->GetPosition(&left, &top);
    const kpl::HWND hwnd = kpl::WindowFromPoint(kpl::POINT{static_cast<int>(left) + 3, static_cast<int>(top) + 3});
    kpl::WindowImage image{};
    if (!kpl::GetWindowImage(kpl::GetAncestor(hwnd, kpl::GA_ROOT), &image) || x < 0 || y < 0 || x >= image.width ||
        y >= image.height)
        return 0;
    return image.pixels[static_cast<size_t>(y) * (image.stride / 4) + static_cast<size_t>(x)];
}

} // namespace

TEST(LaunchValues, TheColonSeparatesTheStartFromTheActivationCommand)
{
    struct Case {
        std::u16string value, start, activate;
    };
    const Case cases[] = {
        {u"a:b", u"a", u"b"}, {u"ab", u"ab", u"ab"}, {u":b", u"", u""},
        {u"a:", u"a", u""},   {u"a:b:c", u"a", u"b:c"}, {u"", u"", u""},
    };
    for (const Case& c : cases) {
        const KSALaunchCommands commands = KSASplitLaunchValue(c.value);
        EXPECT_EQ(commands.start, c.start);
        EXPECT_EQ(commands.activate, c.activate);
    }
}

TEST(LaunchLabels, ALabelIsCutAfterHalfItsWords)
{
    struct Case {
        std::u16string label, first, second;
    };
    const Case cases[] = {
        {u"Gradebook", u"Gradebook", u""},
        {u"Screen Recorder", u"Screen", u"Recorder"},
        {u"Instant Vote Tool", u"Instant", u"Vote Tool"},
        {u"Desktop Markup Ink Layer", u"Desktop Markup", u"Ink Layer"},
        {u"a b c d e", u"a b", u"c d e"},
    };
    for (const Case& c : cases) {
        const KSALabelLines lines = KSASplitLabel(c.label);
        EXPECT_EQ(lines.first, c.first);
        EXPECT_EQ(lines.second, c.second);
        EXPECT_EQ(lines.split, !c.second.empty());
    }
}

TEST_F(LaunchTest, NineApplicationsMakeTwoRowsOfEightAndOne)
{
    std::vector<std::unique_ptr<StandInApplication>> apps;
    for (int i = 0; i < 9; ++i) {
        const std::u16string id = u"App" + std::u16string(1, static_cast<char16_t>(u'A' + i));
        apps.push_back(std::make_unique<StandInApplication>(id, id, std::map<std::u16string, std::u16string>{{u"LAUNCH", u"GO"}}));
        manager.applications.push_back(apps.back().get());
    }
    StandInApplication plain(u"Plain", u"Plain", {}); // no LAUNCH value: no tile
    manager.applications.push_back(&plain);
    Open();
    ASSERT_EQ(pad->Tiles().size(), 9u);
    const float w = 64, h = 104, top = LogoHeight() + 6;
    EXPECT_FLOAT_EQ(pad->FullWidth(), (w + 20) * 8 + 26);
    EXPECT_FLOAT_EQ(pad->FullHeight(), top + (h + 10) * 2 + 10);
    for (size_t i = 0; i < 9; ++i) {
        const KOSRECT icon = pad->Tiles()[i]->IconRect();
        EXPECT_FLOAT_EQ(icon.left, (w + 20) * static_cast<float>(i % 8) + 23) << i;
        EXPECT_FLOAT_EQ(icon.top, top + 13 + (h + 10) * static_cast<float>(i / 8)) << i;
    }
    // Open, the window has its full size in the middle of the monitor.
    float x = 0, y = 0, width = 0, height = 0;
    pad->Window()->GetPosition(&x, &y);
    pad->Window()->GetSize(&width, &height);
    EXPECT_FLOAT_EQ(width, pad->FullWidth());
    EXPECT_FLOAT_EQ(height, pad->FullHeight());
    EXPECT_NEAR(x + width / 2, 640, 1);
    EXPECT_NEAR(y + height / 2, 512, 1);
}

TEST_F(LaunchTest, LongLabelsWidenEveryTileAndOneWordKeeps64)
{
    StandInApplication oneWord(u"One", u"Supercalifragilisticexpialidocious", {{u"LAUNCH", u"GO"}});
    manager.applications = {&oneWord};
    Open();
    EXPECT_FLOAT_EQ(pad->MeasureShortcut(pad->Tiles()[0].Get()).width, 64);
    EXPECT_FLOAT_EQ(pad->MeasureShortcut(pad->Tiles()[0].Get()).height, 104);
    EXPECT_FLOAT_EQ(pad->FullWidth(), 84 + 26);
    pad->Release();
    pad = nullptr;

    StandInApplication wide(u"Wide", u"Extraordinarily Comprehensive Classroom Gradebook", {{u"LAUNCH", u"GO"}});
    manager.applications = {&oneWord, &wide};
    Open();
    const float measured = pad->MeasureShortcut(pad->Tiles()[1].Get()).width;
    EXPECT_GT(measured, 64);
    EXPECT_EQ(measured, std::ceil(measured));
    EXPECT_FLOAT_EQ(pad->FullWidth(), (measured + 20) * 2 + 26);
    // The icon keeps 64 pixels in the middle of the wider cell.
    const KOSRECT icon = pad->Tiles()[0]->IconRect();
    EXPECT_FLOAT_EQ(icon.right - icon.left, 64);
    EXPECT_FLOAT_EQ(icon.left, 23 + (measured - 64) / 2);
}

TEST_F(LaunchTest, WithoutApplicationsThePadShowsOnlyTheLogo)
{
    Open();
    EXPECT_TRUE(pad->Tiles().empty());
    EXPECT_FLOAT_EQ(pad->FullWidth(), 26);
    EXPECT_FLOAT_EQ(pad->FullHeight(), LogoHeight() + 26);
}

TEST_F(LaunchTest, AStoppedProgramIsStartedWithItsQuotedCommandAndARunningOneActivated)
{
    StandInApplication stopped(u"Stopped", u"Stopped", {{u"LAUNCH", u"START:SHOW"}});
    StandInApplication quoted(u"Quoted", u"Quoted", {{u"LAUNCH", u"say \"hi\" there:SHOW"}});
    StandInApplication running(u"Running", u"Running", {{u"LAUNCH", u"START:SHOW"}});
    StandInApplication silent(u"Silent", u"Silent", {{u"LAUNCH", u":"}});
    StandInInstance first, second;
    running.running = {&first, &second};
    manager.applications = {&stopped, &quoted, &running, &silent};
    Open();
    for (const KDKPtr<KSAShortcut>& tile : pad->Tiles()) pad->LaunchShortcut(tile.Get());
    EXPECT_EQ(stopped.launches, std::vector<std::u16string>{u"\"<START>\""});
    // The started program receives exactly one argument: the bracketed start command.
    ASSERT_EQ(quoted.launches.size(), 1u);
    EXPECT_EQ(kpl::SplitCommandLine(quoted.launches[0]), std::vector<std::u16string>{u"<say \"hi\" there>"});
    EXPECT_TRUE(running.launches.empty());
    EXPECT_EQ(first.activations, std::vector<std::u16string>{u"SHOW"});
    EXPECT_EQ(second.activations, std::vector<std::u16string>{u"SHOW"});
    EXPECT_TRUE(silent.launches.empty());
}

TEST_F(LaunchTest, AClickOnATileLaunchesItOnlyOnceOpenAndThenCloses)
{
    StandInApplication app(u"App", u"App", {{u"LAUNCH", u"GO"}});
    manager.applications = {&app};
    pad = new KSALaunchpadWindow();
    const KOSRECT hit = pad->Tiles()[0]->HitRect();
    const float cx = (hit.left + hit.right) / 2, cy = (hit.top + hit.bottom) / 2;
    // While opening a click does nothing.
    pad->OnMouseUp(pad->Window(), 1, cx, cy, 0);
    EXPECT_TRUE(app.launches.empty());
    ASSERT_TRUE(PumpWindowMessagesUntil([&] { return pad->Mode() == KSALaunchpadWindow::kOpen; }));
    // A click beside the tiles launches nothing but closes the pad.
    pad->OnMouseUp(pad->Window(), 1, 2, 2, 0);
    EXPECT_TRUE(app.launches.empty());
    EXPECT_EQ(pad->Mode(), KSALaunchpadWindow::kClosing);
    pad->Release();
    pad = new KSALaunchpadWindow();
    ASSERT_TRUE(PumpWindowMessagesUntil([&] { return pad->Mode() == KSALaunchpadWindow::kOpen; }));
    pad->OnMouseUp(pad->Window(), 1, cx, cy, 0);
    EXPECT_EQ(app.launches, std::vector<std::u16string>{u"\"<GO>\""});
    EXPECT_EQ(pad->Mode(), KSALaunchpadWindow::kClosing);
    EXPECT_TRUE(PumpWindowMessagesUntil([&] { return pad->Mode() == KSALaunchpadWindow::kClosed; }));
}

TEST_F(LaunchTest, EscapeWhileOpeningDoesNothingAndOnceOpenClosesThePad)
{
    pad = new KSALaunchpadWindow();
    EXPECT_EQ(pad->Mode(), KSALaunchpadWindow::kOpening);
    pad->OnKeyUp(pad->Window(), KSALaunchpadWindow::kEscape);
    EXPECT_EQ(pad->Mode(), KSALaunchpadWindow::kOpening);
    ASSERT_TRUE(PumpWindowMessagesUntil([&] { return pad->Mode() == KSALaunchpadWindow::kOpen; }));
    pad->OnKeyUp(pad->Window(), 72); // another key
    EXPECT_EQ(pad->Mode(), KSALaunchpadWindow::kOpen);
    pad->OnKeyUp(pad->Window(), KSALaunchpadWindow::kEscape);
    EXPECT_EQ(pad->Mode(), KSALaunchpadWindow::kClosing);
    // The window shrinks back to its centre and is closed.
    EXPECT_TRUE(PumpWindowMessagesUntil([&] { return pad->Mode() == KSALaunchpadWindow::kClosed; }));
    EXPECT_TRUE(PumpWindowMessagesUntil([&] { return !pad->Window()->IsVisible(); }));
}

TEST_F(LaunchTest, LosingTheFocusClosesThePad)
{
    Open();
    KDKPtr<KWSWindow> other;
    ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"other", 10, 10, 50, 50, KWS_STYLE_CAPTION, 0, nullptr, &other));
    other->SetVisible(true);
    other->SetFocus();
    PumpWindowMessages(20);
    EXPECT_FALSE(pad->Window()->HasFocus());
    pad->OnFocusChanged(pad->Window());
    EXPECT_EQ(pad->Mode(), KSALaunchpadWindow::kClosing);
    other->Close();
}

TEST_F(LaunchTest, TheOpenPadPaintsItsFrameAndAPlaceholderForAMissingIcon)
{
    StandInApplication app(u"App", u"Classroom Tool", {{u"LAUNCH", u"GO"}});
    manager.applications = {&app};
    Open();
    ASSERT_EQ(pad->Tiles()[0]->Icon(), nullptr); // its program file does not exist
    pad->Window()->Redraw(KWS_REDRAW_NOW, nullptr);
    PumpWindowMessages(20);
    const int w = static_cast<int>(pad->FullWidth()), h = static_cast<int>(pad->FullHeight());
    EXPECT_EQ(Pixel(pad, 3, 3), 0xFF808080u);
    EXPECT_EQ(Pixel(pad, w - 4, h - 4), 0xFF808080u);
    // The two black outlines, 1 pixel wide, each on the pixels just before its coordinates.
    EXPECT_EQ(Pixel(pad, w - 2, h / 2), 0xFF000000u);
    EXPECT_EQ(Pixel(pad, 5, h / 2), 0xFF000000u);
    EXPECT_EQ(Pixel(pad, 10, h - 10), 0xFF1E1E1Eu);
    // The placeholder: the outline and both diagonals of the icon rectangle.
    const KOSRECT icon = pad->Tiles()[0]->IconRect();
    auto grey = [](uint32_t pixel) { return ((pixel >> 8) & 0xFF) > 0x50; };
    const int left = static_cast<int>(icon.left), top = static_cast<int>(icon.top);
    EXPECT_TRUE(grey(Pixel(pad, left + 32, top))) << std::hex << Pixel(pad, left + 32, top);
    EXPECT_TRUE(grey(Pixel(pad, left + 16, top + 16))) << std::hex << Pixel(pad, left + 16, top + 16);
    EXPECT_TRUE(grey(Pixel(pad, left + 48, top + 15)) || grey(Pixel(pad, left + 48, top + 16)))
        << std::hex << Pixel(pad, left + 48, top + 15);
    EXPECT_FALSE(grey(Pixel(pad, left + 32, top + 8))) << std::hex << Pixel(pad, left + 32, top + 8);
}

TEST_F(LaunchTest, AProgramNoDesktopEntryStartsHasItsManifestsPicture)
{
    // A manifest package as the build stages it: manifest.xml beside the picture its ICON names.
    const std::string package = std::filesystem::temp_directory_path() / ("launch-" + std::to_string(getpid()) + ".kmf");
    std::ifstream png(KAVRA_LAUNCH_TEST_PICTURE, std::ios::binary);
    const std::string picture((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(picture.empty());
    {
        KOSRef<KOSZipFileIOImpl> zip(KOSZipFileIOImpl::Create());
        ASSERT_TRUE(zip->Open(kpl::FromUtf8(package).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(zip->OpenEntry(u"tile.png"));
        ASSERT_TRUE(zip->Write(picture.data(), 1, static_cast<uint32_t>(picture.size()), nullptr));
        ASSERT_TRUE(zip->CloseEntry());
        ASSERT_TRUE(zip->Close());
    }
    StandInApplication named(u"Named", u"Named", {{u"LAUNCH", u"GO"}, {u"ICON", u"tile.png"}});
    StandInApplication missing(u"Missing", u"Missing", {{u"LAUNCH", u"GO"}, {u"ICON", u"gone.png"}});
    named.manifest = missing.manifest = kpl::FromUtf8(package);
    manager.applications = {&named, &missing};
    Open();
    ASSERT_EQ(pad->Tiles().size(), 2u);
    ASSERT_NE(pad->Tiles()[0]->Icon(), nullptr);
    EXPECT_EQ(pad->Tiles()[0]->Icon()->GetWidth(), 48u);
    EXPECT_EQ(pad->Tiles()[1]->Icon(), nullptr); // the placeholder then
    std::filesystem::remove(package);
}

TEST_F(LaunchTest, CloseFromASecondStartRequestsTheShutDown)
{
    KDKApplicationCallbackImpl callback;
    EXPECT_TRUE(callback.OnAppCommand(nullptr));
    ASSERT_TRUE(callback.OnAppStart(nullptr));
    ASSERT_NE(callback.Window(), nullptr);
    EXPECT_FALSE(KDKSystem->IsShuttingDown());
    char16_t other[] = u"OTHER";
    char16_t close[] = u"CLOSE";
    char16_t* brackets[] = {other};
    KOS_COMMAND_LINE line{0, nullptr, 1, brackets};
    callback.OnAppCommand(&line);
    EXPECT_FALSE(KDKSystem->IsShuttingDown());
    brackets[0] = close;
    callback.OnAppCommand(&line);
    EXPECT_TRUE(KDKSystem->IsShuttingDown());
    EXPECT_TRUE(callback.OnAppStop());
    EXPECT_EQ(callback.Window(), nullptr);
}
