// The devices page and the pen settings dialog in the real settings window of a system-process
// core on the headless display, over devices of a test class and the stage's capture bar: what the
// lists and buttons show, the sizes typed and applied, combining, and the pens' pending values.
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CoreTestHelpers.h"
#include "GuiQueue.h"
#include "HeadlessTestCore.h"
#include "kcs/KCSDevice.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSObjectFactory.h"
#include "kpl/format.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"
#include "ui/KCSDeviceSettingsWindow.h"
#include "ui/KCSPenSettingsWindow.h"
#include "ui/KCSSurfaceDialogs.h"

struct KCSDeviceSettingsTestPeer {
    static KWSListWindow* Devices(KCSDeviceSettingsWindow* p) { return p->m_deviceList.Get(); }
    static KWSListWindow* Sizes(KCSDeviceSettingsWindow* p) { return p->m_sizeList.Get(); }
    static KWSListWindow* Styles(KCSDeviceSettingsWindow* p) { return p->m_styleList.Get(); }
    static KWSWindow* WidthEdit(KCSDeviceSettingsWindow* p) { return p->m_widthEdit.Get(); }
    static KWSWindow* Combine(KCSDeviceSettingsWindow* p) { return p->m_combineButton.Get(); }
    static KWSWindow* AutoSize(KCSDeviceSettingsWindow* p) { return p->m_autoSizeButton.Get(); }
    static KWSWindow* Page(KCSDeviceSettingsWindow* p) { return p->m_window; }
    static void UseInches(KCSDeviceSettingsWindow* p, bool inches)
    {
        p->m_inches = inches;
        p->m_lastShown = -1;
        p->Refresh(true);
    }
};

struct KCSPenSettingsTestPeer {
    static KWSModalDialogWindow* Dialog(KCSPenSettingsWindow* d) { return d->m_window; }
    static KWSGridWindow* Grid(KCSPenSettingsWindow* d) { return d->m_grid.Get(); }
    static KWSRangeWindow* Slider(KCSPenSettingsWindow* d) { return d->m_slider.Get(); }
    static KWSWindow* WidthEdit(KCSPenSettingsWindow* d) { return d->m_widthEdit.Get(); }
    static bool Modified(KCSPenSettingsWindow* d) { return d->m_modified; }
    static void UseInches(KCSPenSettingsWindow* d, bool inches) { d->m_inches = inches; }
};

struct KCSSurfaceDialogsTestPeer {
    static KWSModalDialogWindow* Dialog(KCSAutoSizeWindow* d) { return d->m_window; }
    static KWSModalDialogWindow* Dialog(KCSExtendedSurfaceWindow* d) { return d->m_window; }
    static KWSListWindow* Tilings(KCSExtendedSurfaceWindow* d) { return d->m_styles.Get(); }
    static KWSWindow* NameEdit(KCSExtendedSurfaceWindow* d) { return d->m_nameEdit.Get(); }
    static KWSWindow* Ok(KCSExtendedSurfaceWindow* d) { return d->m_ok.Get(); }
    static bool Ready(KCSAutoSizeWindow* d) { return d->m_ready; }
    static bool Ready(KCSExtendedSurfaceWindow* d) { return d->m_ready; }
};

namespace {

using Peer = KCSDeviceSettingsTestPeer;
using Dialogs = KCSSurfaceDialogsTestPeer;
using PenPeer = KCSPenSettingsTestPeer;

HeadlessTestCore pageCore;

class PageCoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        pageCore.Start("devicepage", 59700, {"stylusmgr.so", "framekit.so", "paintkit.so"}, KOS_CORE_SYSTEM_PROCESS,
                       {IID_KCSDeviceManager, IID_KCSDeviceFactory, IID_KCSPenFactory, IID_KWSWindowManager,
                        IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory, IID_KGSGraphicsManager},
                       [](TemporaryInstall& install) {
                           std::filesystem::copy(std::string(KAVRA_STAGE_DIR) + "/devices", install.Install() + "/devices");
                       });
        ASSERT_NE(pageCore.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(pageCore.root, u"stylusmgr.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        ASSERT_TRUE(KDKConnectDevice());
        KDKEventManager::Startup();
    }
    void TearDown() override
    {
        KDKEventManager::Shutdown();
        KDKDisconnectDevice();
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
        pageCore.Stop();
    }
};

const bool kPageEnvironment = [] {
    ::testing::AddGlobalTestEnvironment(new PageCoreEnvironment);
    return true;
}();

std::u16string TextOf(KWSWindow* window)
{
    KDKPtr<KOSString> text;
    if (window == nullptr || !window->GetText(&text) || !text.IsValid()) return u"<none>";
    return text->GetBuffer();
}

std::vector<std::u16string> Items(KWSListWindow* list)
{
    std::vector<std::u16string> texts;
    for (uint16_t i = 0; list != nullptr && i < list->GetItemCount(); ++i) {
        KDKPtr<KOSString> text;
        if (list->GetItemText(list->GetItemID(i), &text) && text.IsValid()) texts.emplace_back(text->GetBuffer());
    }
    return texts;
}

std::u16string SelectedText(KWSListWindow* list)
{
    KDKPtr<KOSString> text;
    if (list == nullptr || !list->GetItemText(list->GetSelectedItem(), &text) || !text.IsValid()) return u"";
    return text->GetBuffer();
}

KOSRECT BoundsOf(KCSDevice* device)
{
    KDKPtr<KOSShape> shape;
    KOSRECT r{0, 0, 0, 0};
    if (device->GetShape(&shape) && shape.IsValid()) shape->GetBounds(&r);
    return r;
}

class DevicePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(pageCore.root, nullptr);
        ASSERT_TRUE(KDKWindowSystem->GetSystemWindow(&settings));
        settings->SetApplyEnabled(false);
    }
    void TearDown() override
    {
        page.reset();
        for (auto& d : devices) {
            d->SetParent(nullptr, 0, nullptr);
            while (d->IsConnected() && d->Disconnect()) {
            }
        }
        devices.clear();
        PumpUntil([] { return true; });
        settings->SetApplyEnabled(false);
    }
    void MakePage()
    {
        page = std::make_unique<KCSDeviceSettingsWindow>(KDKDeviceManager.Get(), KDKDeviceFactory.Get(), KDKPenManager.Get());
        ASSERT_TRUE(page->IsCreated());
    }
    // A connected device `name` of a new class `classId` named `className` with the mounting
    // `styles`, whose size may be typed; kept for TearDown.
    KDKPtr<KCSDevice> ConnectedDevice(uint32_t classId, const char16_t* className, const char16_t* name,
                                      KOSArray* styles, uint32_t id)
    {
        KDKPtr<KCSDeviceClass> cls;
        EXPECT_TRUE(KDKDeviceFactory->CreateDeviceClass(classId, className, u"", nullptr, nullptr,
                                                        KCS_CLASS_STORES_SHAPE, nullptr, nullptr, styles, nullptr, 0,
                                                        &cls, 1));
        KDKPtr<KCSDevice> device;
        EXPECT_TRUE(KDKDeviceFactory->CreateSimpleDevice(name, u"", cls.Get(), id, 0, KCS_STYLE_OFFERED, &device));
        if (device.IsValid()) {
            device->Connect(nullptr);
            devices.push_back(device);
        }
        return device;
    }
    // A connected device of a class whose one style ("wall", at the bottom right) offers 48 x 36
    // and 72 x 48 inches, allows 10 x 10 to 100 x 60 and lets the size be typed.
    KDKPtr<KCSDevice> WallDevice(uint32_t id)
    {
        KDKPtr<KOSArray> shapes, styles;
        KDKObjectFactory->CreateArray(&shapes);
        KDKObjectFactory->CreateArray(&styles);
        for (auto [w, h] : {std::pair{48.0f, 36.0f}, std::pair{72.0f, 48.0f}}) {
            KDKPtr<KOSShape> shape;
            KDKGeometryFactory->CreateRectShape(0, 0, w, h, nullptr, &shape);
            shapes->Add(shape.Get());
        }
        KDKPtr<KCSMountingStyle> style;
        EXPECT_TRUE(KDKDeviceFactory->CreateMountingStyle(u"wall", KCS_ALIGN_BOTTOM | KCS_ALIGN_RIGHT, nullptr,
                                                          shapes.Get(), 0, 10, 10, 100, 60, &style, 1));
        styles->Add(style.Get());
        return ConnectedDevice(0x7A0001, u"Wall Board", u"Wall", styles.Get(), id);
    }
    // A connected device whose class has the styles "wall" (48 x 36 by default, 10 x 10 to
    // 100 x 60) and an unnamed one (150 x 80 only).
    KDKPtr<KCSDevice> TwoStyleDevice(uint32_t id)
    {
        KDKPtr<KOSArray> styles;
        KDKObjectFactory->CreateArray(&styles);
        struct Made {
            const char16_t* name;
            float w, h, minW, minH, maxW, maxH;
        };
        for (const Made& m : {Made{u"wall", 48, 36, 10, 10, 100, 60}, Made{u"", 150, 80, 150, 80, 150, 80}}) {
            KDKPtr<KOSArray> shapes;
            KDKObjectFactory->CreateArray(&shapes);
            KDKPtr<KOSShape> shape;
            KDKGeometryFactory->CreateRectShape(0, 0, m.w, m.h, nullptr, &shape);
            shapes->Add(shape.Get());
            KDKPtr<KCSMountingStyle> style;
            EXPECT_TRUE(KDKDeviceFactory->CreateMountingStyle(m.name, KCS_ALIGN_TOP | KCS_ALIGN_LEFT, nullptr, shapes.Get(),
                                                              0, m.minW, m.minH, m.maxW, m.maxH, &style, 1));
            styles->Add(style.Get());
        }
        return ConnectedDevice(0x7A0002, u"Two Styles", u"Two", styles.Get(), id);
    }
    KDKPtr<KCSDevice> Bar(uint32_t id)
    {
        KDKPtr<KCSDevice> device;
        EXPECT_TRUE(KDKDeviceFactory->CreateDevice(0x00010002, id, 0, &device));
        if (device.IsValid()) {
            device->Connect(nullptr);
            devices.push_back(device);
        }
        return device;
    }
    void Choose(KWSListWindow* list, const std::u16string& text)
    {
        ASSERT_NE(list, nullptr);
        for (uint16_t i = 0; i < list->GetItemCount(); ++i) {
            KDKPtr<KOSString> item;
            if (list->GetItemText(list->GetItemID(i), &item) && item.IsValid() && text == item->GetBuffer()) {
                ASSERT_TRUE(list->SetSelectedItem(list->GetItemID(i)));
                page->OnSelectionChanged(list);
                return;
            }
        }
        FAIL() << "no item " << kpl::ToUtf8(text);
    }
    // The settings window's button command, handled by the page as its command event would be.
    // Posted through the window system, the event reaches the page on the event host's thread,
    // which may be after the test's next step (a Cancel then dropped the size typed after it).
    void Press(uint16_t command)
    {
        page->OnCommand(settings.Get(), command);
        PumpUntil([] { return true; });
    }

    KDKPtr<KWSSystemWindow> settings;
    std::unique_ptr<KCSDeviceSettingsWindow> page;
    std::vector<KDKPtr<KCSDevice>> devices;
};

// Without a device every control is grey: the rows keep their columns and the device's picture
// says why.
TEST_F(DevicePageTest, WithoutADeviceTheRowsLineUpAndThePictureSaysWhy)
{
    MakePage();
    ASSERT_EQ(Peer::Devices(page.get())->GetItemCount(), 0);
    const auto place = [&](const char16_t* name) {
        KDKPtr<KWSWindow> element;
        KOSRECT r{-1, -1, -1, -1};
        float x = 0, y = 0, w = 0, h = 0;
        if (Peer::Page(page.get())->GetElement(name, true, &element) && element.IsValid()) {
            element->GetPosition(&x, &y);
            element->GetSize(&w, &h);
            r = {x, y, x + w, y + h};
        }
        return r;
    };
    const KOSRECT width = place(u"TEXT_SURFACE_WIDTH"), widthEdit = place(u"EDIT_SURFACE_WIDTH");
    const KOSRECT height = place(u"TEXT_SURFACE_HEIGHT"), display = place(u"WINDOW_DEVICE_DISPLAY");
    const KOSRECT pens = place(u"BUTTON_PENS"), measure = place(u"BUTTON_AUTO_SIZE");
    ASSERT_GE(width.left, 0);
    EXPECT_EQ(height.left, width.left);
    EXPECT_GE(height.top, widthEdit.bottom);
    EXPECT_EQ(display.left, width.left);
    EXPECT_GE(display.top, place(u"EDIT_SURFACE_HEIGHT").bottom);
    EXPECT_EQ(measure.left, pens.left);
    EXPECT_GE(measure.top, pens.bottom);

    // The picture of the device holds the explanation: more than its grey.
    KDKPtr<KWSWindow> picture;
    ASSERT_TRUE(Peer::Page(page.get())->GetElement(u"WINDOW_DEVICE_DISPLAY", true, &picture));
    const uint32_t w = static_cast<uint32_t>(display.right - display.left), h = static_cast<uint32_t>(display.bottom - display.top);
    KDKPtr<KGSBitmapImage> image;
    KDKPtr<KGSGraphics> graphics;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapImage(w, h, nullptr, &image));
    ASSERT_TRUE(KDKGraphicsFactory->CreateImageGraphics(image.Get(), &graphics));
    page->OnPaint(picture.Get(), graphics.Get(), KOSRECT{0, 0, display.right - display.left, display.bottom - display.top});
    graphics.Release();
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    ASSERT_TRUE(image->GetPixels(pixels.data()));
    const uint32_t grey = KDKWindowSystem->GetSystemColor(12);
    EXPECT_EQ(pixels[0], grey);
    EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [&](uint32_t p) { return p != grey; }), 200)
        << "no words in the picture";
}

TEST_F(DevicePageTest, ListsTheBarsStylesAndSizesInTheShownUnit)
{
    KDKPtr<KCSDevice> bar = Bar(601);
    MakePage();
    Peer::UseInches(page.get(), true);
    ASSERT_TRUE(PumpUntil([&] { return Peer::Devices(page.get())->GetItemCount() == 1; }));
    EXPECT_EQ(Items(Peer::Styles(page.get())), (std::vector<std::u16string>{u"Top", u"Left"}));
    EXPECT_EQ(Items(Peer::Sizes(page.get())),
              (std::vector<std::u16string>{u"48 x 36 in", u"72 x 48 in", u"96 x 48 in"}));
    EXPECT_EQ(SelectedText(Peer::Sizes(page.get())), u"72 x 48 in");
    EXPECT_EQ(TextOf(Peer::WidthEdit(page.get())), u"72");
    EXPECT_FALSE(Peer::WidthEdit(page.get())->IsEnabled()) << "the bar's class takes no typed size";

    Peer::UseInches(page.get(), false);
    EXPECT_EQ(Items(Peer::Sizes(page.get()))[0], u"121.92 x 91.44 cm");
    EXPECT_EQ(TextOf(Peer::WidthEdit(page.get())), u"182.88");
}

TEST_F(DevicePageTest, ATypedSizeWaitsForApplyAndIsHeldWithinTheStyle)
{
    KDKPtr<KCSDevice> wall = WallDevice(602);
    MakePage();
    Peer::UseInches(page.get(), false);
    ASSERT_EQ(Items(Peer::Sizes(page.get())),
              (std::vector<std::u16string>{u"121.92 x 91.44 cm", u"182.88 x 121.92 cm", u"Custom"}));
    EXPECT_TRUE(Peer::AutoSize(page.get())->IsEnabled()) << "typed sizes and a corner alignment";
    Choose(Peer::Sizes(page.get()), u"Custom");
    KWSWindow* width = Peer::WidthEdit(page.get());
    ASSERT_TRUE(width->IsEnabled());

    // Within 0.01 inch of the current width: nothing changes.
    width->SetText(u"121.93");
    page->OnEditTextChanged(width);
    EXPECT_FALSE(settings->IsApplyEnabled());

    width->SetText(u"48");
    page->OnEditTextChanged(width);
    EXPECT_TRUE(settings->IsApplyEnabled());
    EXPECT_FLOAT_EQ(BoundsOf(wall.Get()).right, 48) << "pending until Apply";
    Press(KCSDeviceSettingsWindow::kCommandApply);
    EXPECT_NEAR(BoundsOf(wall.Get()).right, 48 / 2.54f, 1e-4);

    // Beyond the style's maximum width of 100 inches.
    settings->SetApplyEnabled(false);
    width->SetText(u"1000");
    page->OnEditTextChanged(width);
    Press(KCSDeviceSettingsWindow::kCommandCancel);
    EXPECT_NEAR(BoundsOf(wall.Get()).right, 48 / 2.54f, 1e-4) << "cancel drops the pending size";
    width->SetText(u"1000");
    page->OnEditTextChanged(width);
    Press(KCSDeviceSettingsWindow::kCommandOk);
    EXPECT_FLOAT_EQ(BoundsOf(wall.Get()).right, 100);
}

TEST_F(DevicePageTest, ANewStyleBringsItsOwnSizeWhenThePendingOneDoesNotFitAndDefaultsComeBack)
{
    KDKPtr<KCSDevice> device = TwoStyleDevice(605);
    MakePage();
    Peer::UseInches(page.get(), true);
    // The devices of the tests before are gone from the list (their removal is delivered late).
    ASSERT_TRUE(PumpUntil([&] { return Peer::Devices(page.get())->GetItemCount() == 1; }));
    // An unnamed style without a text of its own.
    EXPECT_EQ(Items(Peer::Styles(page.get())),
              (std::vector<std::u16string>{u"Wall", std::u16string(KDKGetString(u"STR_MOUNTING_STYLE")) + u" 0"}));
    EXPECT_TRUE(Peer::AutoSize(page.get())->IsEnabled()) << "typed sizes and an alignment on both axes";

    Choose(Peer::Styles(page.get()), Items(Peer::Styles(page.get()))[1]);
    EXPECT_TRUE(settings->IsApplyEnabled());
    EXPECT_EQ(Items(Peer::Sizes(page.get())), (std::vector<std::u16string>{u"150 x 80 in", u"Custom"}));
    EXPECT_EQ(SelectedText(Peer::Sizes(page.get())), u"150 x 80 in");
    Press(KCSDeviceSettingsWindow::kCommandApply);
    EXPECT_FLOAT_EQ(BoundsOf(device.Get()).right, 150);
    // The device's own notices of the new style and shape come back on the event host and
    // refresh the page; they are let in before the defaults are asked for.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    PumpUntil([&] { return std::chrono::steady_clock::now() > settled; });
    KDKPtr<KCSSimpleDevice> simple;
    ASSERT_TRUE(device->QueryInterface(&IID_KCSSimpleDevice, reinterpret_cast<void**>(&simple)));
    KDKPtr<KCSMountingStyle> style;
    ASSERT_TRUE(simple->GetMountingStyle(&style));
    KDKPtr<KOSString> name;
    EXPECT_FALSE(style->GetName(&name) && name.IsValid() && name->GetBuffer()[0] != u'\0');

    // Defaults: the class's first style and its size, pending until Apply.
    settings->SetApplyEnabled(false);
    ASSERT_TRUE(KDKWindowSystem->PostCommand(Peer::Page(page.get()), KDKWindowTable->GetCommandID(u"BUTTON_DEFAULTS")));
    PumpUntil([] { return true; });
    EXPECT_EQ(SelectedText(Peer::Styles(page.get())), u"Wall");
    EXPECT_EQ(TextOf(Peer::WidthEdit(page.get())), u"48");
    EXPECT_TRUE(settings->IsApplyEnabled());
    EXPECT_FLOAT_EQ(BoundsOf(device.Get()).right, 150);
    Press(KCSDeviceSettingsWindow::kCommandOk);
    EXPECT_FLOAT_EQ(BoundsOf(device.Get()).right, 48);
}

TEST_F(DevicePageTest, CombineFollowsTheTopLevelDevicesAndACombinedSurfaceOffersSplit)
{
    KDKPtr<KCSDevice> first = WallDevice(603);
    MakePage();
    KWSWindow* combine = Peer::Combine(page.get());
    const std::u16string combineText = KDKGetString(u"STR_COMBINE");
    EXPECT_EQ(TextOf(combine), combineText);
    EXPECT_FALSE(combine->IsEnabled());

    KDKPtr<KCSDevice> second = WallDevice(604);
    ASSERT_TRUE(PumpUntil([&] { return combine->IsEnabled(); }));

    ASSERT_TRUE(page->Combine({first, second}, 2, u"Both walls"));
    ASSERT_TRUE(PumpUntil([&] { return Items(Peer::Devices(page.get())) == std::vector<std::u16string>{u"Both walls"}; }))
        << "the members leave the list, the combined surface joins it";
    EXPECT_EQ(TextOf(combine), std::u16string(KDKGetString(u"STR_SPLIT")));
    EXPECT_TRUE(combine->IsEnabled());
    // Side by side: the second wall starts where the first ends.
    KDKPtr<KCSDevice> parent;
    ASSERT_TRUE(second->GetParent(&parent));
    EXPECT_FLOAT_EQ(BoundsOf(parent.Get()).right, 96);
    EXPECT_FLOAT_EQ(BoundsOf(parent.Get()).bottom, 36);
    KDKPtr<KOSTransform> place;
    ASSERT_TRUE(second->GetTransform(&place));
    EXPECT_DOUBLE_EQ(place->GetTranslateX(), 48);
    devices.push_back(parent);
}

// ---- pen settings -------------------------------------------------------------------------------

using Step = std::function<bool()>;

struct PenScript {
    static inline std::vector<Step> steps;
    static inline uint64_t deadline = 0;
    static inline bool timedOut = false;
    static inline KCSPenSettingsWindow* dialog = nullptr;
    // The running dialog's window, for ending it when the script takes too long.
    static inline std::function<KWSModalDialogWindow*()> running;

    static void Tick(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD)
    {
        if (!steps.empty() && steps.front()()) steps.erase(steps.begin());
        if (kpl::GetTickCount64() > deadline && !timedOut) {
            timedOut = true;
            if (KWSModalDialogWindow* w = running ? running() : nullptr) w->EndModal(0xDEAD);
        }
    }

    // Runs `run` (a dialog's modal run) with the script; its result.
    static int32_t Run(std::vector<Step> script, std::function<KWSModalDialogWindow*()> window,
                       const std::function<int32_t()>& run)
    {
        steps = std::move(script);
        running = std::move(window);
        timedOut = false;
        deadline = kpl::GetTickCount64() + 20000;
        const kpl::UINT_PTR timer = kpl::SetTimer(nullptr, 0, 10, &Tick);
        const int32_t result = run();
        kpl::KillTimer(nullptr, timer);
        EXPECT_FALSE(timedOut) << "the dialog did not end in time";
        EXPECT_TRUE(steps.empty()) << steps.size() << " steps left";
        steps.clear();
        running = nullptr;
        return result;
    }
};

class PenDialogTest : public DevicePageTest {
protected:
    int32_t RunScript(KCSPenSettingsWindow& dialog, std::vector<Step> steps)
    {
        PenScript::dialog = &dialog;
        const int32_t result = PenScript::Run(
            std::move(steps), [&] { return PenPeer::Dialog(&dialog); }, [&] { return dialog.DoModal(nullptr); });
        PenScript::dialog = nullptr;
        return result;
    }
    static Step Post(uint16_t command)
    {
        return [=] { return KDKWindowSystem->PostCommand(PenPeer::Dialog(PenScript::dialog), command); };
    }
    // The bar's four styluses, each with a width of 0.05 inch at first.
    std::vector<KDKPtr<KCSStylus>> Styluses()
    {
        std::vector<KDKPtr<KCSStylus>> found;
        KDKPtr<KOSList> pens;
        KDKPtr<KOSEnumeration> walk;
        KOSInterface* item = nullptr;
        if (KDKPenManager->GetPens(0, 0, &pens, 0) && pens->GetEnumeration(&walk))
            while (walk->HasMoreElements() && walk->GetNextElement(&item)) {
                KDKPtr<KCSStylus> stylus;
                if (item->QueryInterface(&IID_KCSStylus, reinterpret_cast<void**>(&stylus)) && stylus.IsValid() &&
                    stylus->GetKind() == KCS_PEN_STYLUS)
                    found.push_back(stylus);
            }
        return found;
    }
};

TEST_F(PenDialogTest, SelectingAStylusShowsItsWidthInSteps)
{
    Bar(611);
    auto styluses = Styluses();
    ASSERT_FALSE(styluses.empty());
    const float before = styluses[0]->GetWidth();
    const uint32_t colour = styluses[0]->GetColor();
    styluses[0]->SetWidth(0.123f);
    KCSPenSettingsWindow dialog(KDKPenManager.Get());
    PenPeer::UseInches(&dialog, false);
    const int32_t result = RunScript(dialog, {
        [] { return PenPeer::Grid(PenScript::dialog) != nullptr && PenPeer::Grid(PenScript::dialog)->GetItemCount() > 0; },
        [] {
            KWSGridWindow* grid = PenPeer::Grid(PenScript::dialog);
            grid->SetSelectedItem(grid->GetItemID(0));
            PenScript::dialog->OnSelectionChanged(grid);
            return true;
        },
        [] {
            return PenPeer::Slider(PenScript::dialog)->GetRangePosition() == 13 &&
                   TextOf(PenPeer::WidthEdit(PenScript::dialog)) == u"0.33" && PenPeer::Modified(PenScript::dialog);
        },
        Post(2),
    });
    EXPECT_EQ(result, 2);
    EXPECT_FLOAT_EQ(styluses[0]->GetWidth(), 0.123f) << "cancel writes nothing";
    styluses[0]->SetWidth(before);
    styluses[0]->SetColor(colour);
}

TEST_F(PenDialogTest, OkWithoutAChangeWritesNothingAndOkWritesTheTypedWidth)
{
    Bar(612);
    auto styluses = Styluses();
    ASSERT_FALSE(styluses.empty());
    // A width between two steps: a dialog that wrote it back would round it.
    const float before = styluses[0]->GetWidth();
    styluses[0]->SetWidth(0.057f);
    {
        KCSPenSettingsWindow dialog(KDKPenManager.Get());
        EXPECT_EQ(RunScript(dialog, {[] { return PenPeer::Grid(PenScript::dialog) != nullptr; }, Post(1)}), 1);
        EXPECT_FLOAT_EQ(styluses[0]->GetWidth(), 0.057f);
    }
    {
        KCSPenSettingsWindow dialog(KDKPenManager.Get());
        PenPeer::UseInches(&dialog, false);
        EXPECT_EQ(RunScript(dialog,
                            {
                                [] { return PenPeer::Grid(PenScript::dialog) != nullptr; },
                                [] {
                                    KWSGridWindow* grid = PenPeer::Grid(PenScript::dialog);
                                    grid->SetSelectedItem(grid->GetItemID(0));
                                    PenScript::dialog->OnSelectionChanged(grid);
                                    KWSWindow* edit = PenPeer::WidthEdit(PenScript::dialog);
                                    edit->SetText(u"0.5");
                                    PenScript::dialog->OnEditTextChanged(edit);
                                    return PenPeer::Slider(PenScript::dialog)->GetRangePosition() == 20;
                                },
                                Post(1),
                            }),
                  1);
        EXPECT_FLOAT_EQ(styluses[0]->GetWidth(), 0.20f);
    }
    styluses[0]->SetWidth(before);
}

// ---- measuring and combining -------------------------------------------------------------------

// Casts a device record of `groupAndCode` on the device's source, as its device thread does.
void CastOnDevice(KCSDevice* device, uint32_t groupAndCode, float x = 0, float y = 0, uint32_t command = 0)
{
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(device->GetEventSource(&source));
    const uint32_t code = KCSEventCode(KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE), groupAndCode);
    KDKPtr<KOSEvent> event;
    if (groupAndCode == KCS_INPUT_COMMAND) {
        KCS_COMMAND_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = code;
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        record.device = device;
        record.deviceAccessor = KOSEventAccessor;
        record.command = command;
        ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
    } else {
        KCS_INPUT_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = code;
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        record.device = device;
        record.deviceAccessor = KOSEventAccessor;
        record.x = x;
        record.y = y;
        ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
    }
    source->Cast(event.Get());
}

TEST_F(DevicePageTest, OneTapAtTheCornerMeasuresTheSurface)
{
    KDKPtr<KCSDevice> wall = WallDevice(621);
    KCSDeviceData record;
    ASSERT_TRUE(KCSDeviceData::Fill(wall.Get(), false, &record));
    ASSERT_FLOAT_EQ(record.Width(), 48);
    const uint32_t style = wall->GetStyle();
    int32_t result = 0;
    float width = 0, height = 0;
    {
        KCSAutoSizeWindow measure(record);
        EXPECT_NE(wall->GetStyle() & KCS_STYLE_ANYWHERE, 0u) << "a tap beyond the surface must arrive";
        result = PenScript::Run(
            {
                [&] { return Dialogs::Ready(&measure); },
                [&] {
                    CastOnDevice(wall.Get(), KCS_INPUT_UP, 10.2f, 3.1f);
                    return true;
                },
            },
            [&] { return Dialogs::Dialog(&measure); }, [&] { return measure.DoModal(nullptr); });
        width = measure.MeasuredWidth();
        height = measure.MeasuredHeight();
    }
    EXPECT_EQ(result, 1);
    EXPECT_FLOAT_EQ(width, 38);
    EXPECT_FLOAT_EQ(height, 33);
    EXPECT_EQ(wall->GetStyle(), style) << "the style is as it was";
}

TEST_F(DevicePageTest, ADeviceThatDisconnectsCancelsTheMeasuring)
{
    KDKPtr<KCSDevice> wall = WallDevice(624);
    KCSDeviceData record;
    ASSERT_TRUE(KCSDeviceData::Fill(wall.Get(), false, &record));
    KCSAutoSizeWindow measure(record);
    const int32_t result = PenScript::Run(
        {
            [&] { return Dialogs::Ready(&measure); },
            [&] {
                while (wall->IsConnected() && wall->Disconnect()) {
                }
                return true;
            },
        },
        [&] { return Dialogs::Dialog(&measure); }, [&] { return measure.DoModal(nullptr); });
    EXPECT_EQ(result, 2);
}

TEST_F(DevicePageTest, TheCombiningDialogOffersTheTilingsAndTakesTheDevicesTapped)
{
    KDKPtr<KCSDevice> first = WallDevice(622);
    KDKPtr<KCSDevice> second = WallDevice(623);
    KCSExtendedSurfaceWindow dialog(KDKDeviceManager.Get());
    std::vector<std::u16string> tilings;
    const int32_t result = PenScript::Run(
        {
            [&] { return Dialogs::Ready(&dialog); },
            [&] {
                tilings = Items(Dialogs::Tilings(&dialog));
                CastOnDevice(second.Get(), KCS_INPUT_COMMAND, 0, 0, 1); // not the choosing button
                CastOnDevice(second.Get(), KCS_INPUT_COMMAND);
                CastOnDevice(second.Get(), KCS_INPUT_COMMAND); // chosen once only
                return true;
            },
            [&] { return dialog.Chosen().size() == 1 && !Dialogs::NameEdit(&dialog)->IsEnabled(); },
            [&] {
                CastOnDevice(first.Get(), KCS_INPUT_COMMAND);
                return true;
            },
            [&] { return Dialogs::NameEdit(&dialog)->IsEnabled() && !Dialogs::Ok(&dialog)->IsEnabled(); },
            [&] {
                Dialogs::NameEdit(&dialog)->SetText(u"Pair");
                dialog.OnEditTextChanged(Dialogs::NameEdit(&dialog));
                return Dialogs::Ok(&dialog)->IsEnabled();
            },
            [&] { return KDKWindowSystem->PostCommand(Dialogs::Dialog(&dialog), 1); },
        },
        [&] { return Dialogs::Dialog(&dialog); }, [&] { return dialog.DoModal(nullptr); });
    EXPECT_EQ(result, 1);
    const std::u16string format = KDKGetString(u"STR_EXTENDED_SURFACE_TILING");
    EXPECT_EQ(tilings, (std::vector<std::u16string>{kpl::Format(format.c_str(), 1, 2), kpl::Format(format.c_str(), 2, 1)}));
    const auto chosen = dialog.Chosen();
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0]->GetUniqueID(), second->GetUniqueID()) << "in the order tapped";
    EXPECT_EQ(dialog.Name(), u"Pair");
    EXPECT_EQ(dialog.Tiling(), (std::pair<uint8_t, uint8_t>{1, 2}));
}

TEST_F(PenDialogTest, DefaultsThenOkWritesTheDefaultWidthAndColour)
{
    Bar(613);
    auto styluses = Styluses();
    ASSERT_FALSE(styluses.empty());
    const float before = styluses[0]->GetWidth();
    const uint32_t colour = styluses[0]->GetColor();
    styluses[0]->SetWidth(0.31f);
    styluses[0]->SetColor(0xFF123456);
    KCSPenSettingsWindow dialog(KDKPenManager.Get());
    EXPECT_EQ(RunScript(dialog, {[] { return PenPeer::Grid(PenScript::dialog) != nullptr; },
                                 Post(KDKWindowTable->GetCommandID(u"BUTTON_DEFAULTS")), Post(1)}),
              1);
    EXPECT_FLOAT_EQ(styluses[0]->GetWidth(), styluses[0]->GetDefaultWidth());
    EXPECT_EQ(styluses[0]->GetColor(), styluses[0]->GetDefaultColor());
    styluses[0]->SetWidth(before);
    styluses[0]->SetColor(colour);
}

} // namespace
