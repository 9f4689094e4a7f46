// The devices page and the pen settings dialog in the real settings window of a system-process
// core on the headless display, over devices of a test class and the stage's capture bar: what the
// lists and buttons show, the sizes typed and applied, combining, and the pens' pending values.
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
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"
#include "ui/KCSDeviceSettingsWindow.h"
#include "ui/KCSPenSettingsWindow.h"

struct KCSDeviceSettingsTestPeer {
    static KWSListWindow* Devices(KCSDeviceSettingsWindow* p) { return p->m_deviceList.Get(); }
    static KWSListWindow* Sizes(KCSDeviceSettingsWindow* p) { return p->m_sizeList.Get(); }
    static KWSListWindow* Styles(KCSDeviceSettingsWindow* p) { return p->m_styleList.Get(); }
    static KWSWindow* WidthEdit(KCSDeviceSettingsWindow* p) { return p->m_widthEdit.Get(); }
    static KWSWindow* Combine(KCSDeviceSettingsWindow* p) { return p->m_combineButton.Get(); }
    static KWSWindow* AutoSize(KCSDeviceSettingsWindow* p) { return p->m_autoSizeButton.Get(); }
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

namespace {

using Peer = KCSDeviceSettingsTestPeer;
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
        KDKPtr<KCSDeviceClass> cls;
        EXPECT_TRUE(KDKDeviceFactory->CreateDeviceClass(0x7A0001, u"Wall Board", u"", nullptr, nullptr,
                                                        KCS_CLASS_STORES_SHAPE, nullptr, nullptr, styles.Get(), nullptr,
                                                        0, &cls, 1));
        KDKPtr<KCSDevice> device;
        EXPECT_TRUE(KDKDeviceFactory->CreateSimpleDevice(u"Wall", u"", cls.Get(), id, 0, KCS_STYLE_OFFERED, &device));
        if (device.IsValid()) {
            device->Connect(nullptr);
            devices.push_back(device);
        }
        return device;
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
    void Press(uint16_t command)
    {
        ASSERT_TRUE(KDKWindowSystem->PostCommand(settings.Get(), command));
        PumpUntil([] { return true; });
    }

    KDKPtr<KWSSystemWindow> settings;
    std::unique_ptr<KCSDeviceSettingsWindow> page;
    std::vector<KDKPtr<KCSDevice>> devices;
};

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

    static void Tick(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD)
    {
        if (!steps.empty() && steps.front()()) steps.erase(steps.begin());
        if (kpl::GetTickCount64() > deadline && !timedOut) {
            timedOut = true;
            if (KWSModalDialogWindow* w = PenPeer::Dialog(dialog)) w->EndModal(0xDEAD);
        }
    }
};

class PenDialogTest : public DevicePageTest {
protected:
    int32_t RunScript(KCSPenSettingsWindow& dialog, std::vector<Step> steps)
    {
        PenScript::steps = std::move(steps);
        PenScript::dialog = &dialog;
        PenScript::timedOut = false;
        PenScript::deadline = kpl::GetTickCount64() + 20000;
        const kpl::UINT_PTR timer = kpl::SetTimer(nullptr, 0, 10, &PenScript::Tick);
        const int32_t result = dialog.DoModal(nullptr);
        kpl::KillTimer(nullptr, timer);
        EXPECT_FALSE(PenScript::timedOut) << "the dialog did not end in time";
        EXPECT_TRUE(PenScript::steps.empty()) << PenScript::steps.size() << " steps left";
        PenScript::steps.clear();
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

} // namespace
