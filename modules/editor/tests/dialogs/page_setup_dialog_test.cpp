// The page setup dialog: its size list (display and device strings, a capture device's surface
// shapes), its units, the check at OK with its message, its scope, the clicks and keys of its
// user, and the document manager's page setup command that applies its result in one undo step.
#include <cmath>

#include "PageDialogTest.h"
#include "kos/KOSGeometry.h"

namespace {

using SetupPeer = KSAPageSettingsDlgTestPeer;
using Steps = std::vector<PageDialogSteps::Step>;

// A mounting style with one surface shape and its size limits, in inches.
class SetupMountingStyle final : public KOMEditorCounted<KCSMountingStyle> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    bool Clone(KOSObject** out) override { return *out = nullptr, false; }
    int32_t Compare(KOSObject*) override { return 0; }
    const GUID* GetTypeId() override { return &IID_KOSInterface; }
    bool GetName(KOSString** out) override { return *out = nullptr, false; }
    void SetName(const char16_t*) override {}
    uint32_t GetAlignment() override { return 0; }
    void SetAlignment(uint32_t) override {}
    bool GetTransform(KOSTransform** out) override { return *out = nullptr, false; }
    void SetTransform(KOSTransform*) override {}
    KCS_SIZEF* GetMaximumSize(KCS_SIZEF* out) override { return &(*out = maximum); }
    KCS_SIZEF* GetMinimumSize(KCS_SIZEF* out) override { return &(*out = minimum); }
    bool GetSurfaceShapes(KOSArray** out, uint32_t) override
    {
        if (!KDKObjectFactory->CreateArray(out)) return false;
        KDKPtr<KOSShape> shape;
        KDKGeometryFactory->CreateRectShape(0, 0, surface.width, surface.height, nullptr, &shape);
        (*out)->Add(shape.Get());
        return true;
    }
    void SetSurfaceShapes(KOSArray*) override {}
    bool GetSurfaceShape(KOSShape** out) override { return *out = nullptr, false; }
    void SetSurfaceShape(KOSShape*) override {}

    KCS_SIZEF surface{77, 48}, minimum{20, 15}, maximum{100, 60};
};

class SetupDeviceClass final : public KOMEditorCounted<UnusedClassOperations> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    uint32_t GetStyle() override { return 2; } // the page size may set the surface
};

// A connected capture device: a simple device with a mounting style, or (without one) a plain
// device with a shape. It records the shapes it is given.
class SetupDevice final : public KOMEditorCounted<KCSSimpleDevice> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (*id == IID_KCSSimpleDevice && !style.IsValid()) return *out = nullptr, false;
        return Answer(this, id, out, IID_KCSSimpleDevice, IID_KCSDevice, IID_KOSInterface);
    }
    bool GetName(KOSString** out) override { return *out = nullptr, false; }
    void SetName(const char16_t*) override {}
    bool GetDescription(KOSString** out) override { return *out = nullptr, false; }
    void SetDescription(const char16_t*) override {}
    uint32_t GetStyle() override { return 0; }
    bool ModifyStyle(uint32_t, uint32_t) override { return false; }
    bool GetDeviceClass(KCSDeviceClass** out) override
    {
        *out = deviceClass.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    uint32_t GetUniqueID() override { return 7; }
    uint32_t GetDeviceID() override { return 7; }
    uint32_t GetNetID() override { return 0; }
    bool Disconnect() override { return false; }
    bool Connect(KOSInterface*) override { return false; }
    bool IsConnected() override { return true; }
    bool QueryDeviceInterface(const GUID*, void** out) override { return *out = nullptr, false; }
    bool SetShape(KOSShape* shape) override
    {
        KOSRECT bounds{};
        shape->GetBounds(&bounds);
        shapes.push_back(bounds);
        return true;
    }
    bool GetShape(KOSShape** out) override { return KDKGeometryFactory->CreateRectShape(0, 0, 60, 40, nullptr, out); }
    bool HasParent() override { return false; }
    bool GetParent(KCSDevice** out) override { return *out = nullptr, false; }
    bool SetParent(KCSDevice*, int32_t, KOSTransform*) override { return false; }
    uint32_t GetRelationship() override { return 0; }
    bool SetRelationship(uint32_t) override { return false; }
    bool GetTransform(KOSTransform** out) override { return *out = nullptr, false; }
    bool SetTransform(KOSTransform*) override { return false; }
    uint32_t GetChildCount() override { return 0; }
    bool GetChildren(KOSArray** out, uint32_t) override { return *out = nullptr, false; }
    void Draw(KGSGraphics*, void*) override {}
    bool GetEventSource(KOSEventSource** out) override { return *out = nullptr, false; }
    bool SetMountingStyle(KCSMountingStyle*) override { return false; }
    bool GetMountingStyle(KCSMountingStyle** out) override
    {
        *out = style.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }

    KDKPtr<SetupMountingStyle> style;
    KDKPtr<SetupDeviceClass> deviceClass;
    std::vector<KOSRECT> shapes;
};

class PageSetupDialogTest : public PageDialogTest {
protected:
    void SetUp() override
    {
        PageDialogTest::SetUp();
        MakeThreePages();
        KDKPtr<KOMDocumentObject> document = Document();
        // Alike pages.
        for (uint32_t i = 0; i < 3; ++i) {
            PageAt(document.Get(), i)->SetRect(0, 0, 1024, 768, 0);
            PageAt(document.Get(), i)->SetFillColor(0xFFFFFFFF);
            PageAt(document.Get(), i)->SetBackground(nullptr, KOM_BACKGROUND_PLACE);
        }
        document->ClearUndo();
    }
    // Runs the dialog over the document's current page with `steps`; its result.
    uint32_t RunSetup(KCSDevice* device, std::function<Steps(KSAPageSettingsDlg&)> steps, float templateWidth = 1024,
                      float templateHeight = 768)
    {
        ScriptPageSetup(std::move(steps));
        KSAPageSettingsDlg dialog(u"Lesson", Document().Get(), nullptr, true, device, templateWidth, templateHeight);
        const uint32_t result = dialog.DoModal(host.Get());
        PageDialogSteps::Stop();
        return result;
    }
    // A user's choice of a size-list, units-list or scope-list item.
    static void Choose(KSAPageSettingsDlg& dialog, KWSListWindow* list, uint16_t id)
    {
        list->SetSelectedItem(id);
        dialog.OnSelectionChanged(list);
    }
    // The size-list item whose text is `text`.
    static uint16_t SizeItem(KSAPageSettingsDlg& dialog, const std::u16string& text)
    {
        KWSListWindow* list = SetupPeer::SizeList(dialog);
        for (uint16_t i = 0, n = list->GetItemCount(); i < n; ++i)
            if (ItemText(list, list->GetItemID(i)) == text) return list->GetItemID(i);
        return KWS_NO_ITEM;
    }
    static bool Cancel(KSAPageSettingsDlg& dialog)
    {
        dialog.OnCommand(SetupPeer::Window(dialog), 2);
        return true;
    }
};

} // namespace

TEST(PageSetupText, TrimTrailingZerosDropsOnlyZerosAfterThePoint)
{
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"12.500", u"12.5"}, {u"12.340", u"12.34"}, {u"12.000", u"12"}, {u"12.345", u"12.345"}, {u"100.000", u"100"}};
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(KSAPageSettingsDlg::TrimTrailingZeros(text), trimmed);
}

TEST_F(PageSetupDialogTest, ADeviceSurfaceIsListedInInchesOrCentimetresWithItsPageSize)
{
    KDKPtr<SetupDevice> device;
    device.Attach(new SetupDevice);
    device->style.Attach(new SetupMountingStyle);
    device->deviceClass.Attach(new SetupDeviceClass);
    for (const bool inches : {true, false}) {
        SCOPED_TRACE(testing::Message() << (inches ? "inches" : "centimetres"));
        UseInches(inches);
        std::vector<std::u16string> texts;
        KSAPageSize size{}, minimum{}, maximum{};
        bool inch = false;
        EXPECT_EQ(RunSetup(device.Get(), [&](KSAPageSettingsDlg& d) {
                      return Steps{[&] {
                                       KWSListWindow* list = SetupPeer::SizeList(d);
                                       for (uint16_t i = 0, n = list->GetItemCount(); i < n; ++i)
                                           texts.push_back(ItemText(list, list->GetItemID(i)));
                                       EXPECT_EQ(SetupPeer::DeviceSizes(d).size(), 1u);
                                       if (!SetupPeer::DeviceSizes(d).empty()) size = SetupPeer::DeviceSizes(d).begin()->second;
                                       minimum = SetupPeer::DeviceMinimum(d);
                                       maximum = SetupPeer::DeviceMaximum(d);
                                       inch = SetupPeer::InchMode(d);
                                       return true;
                                   },
                                   [&] { return Cancel(d); }};
                  }),
                  2u);
        ASSERT_EQ(texts.size(), 2u) << "the device entry and the custom entry";
        EXPECT_EQ(texts[0], inches ? u"Board 77\" x 48\"" : u"Board 196cm x 122cm");
        EXPECT_EQ(texts[1], u"Custom");
        EXPECT_FLOAT_EQ(size.width, 1540);
        EXPECT_FLOAT_EQ(size.height, 960);
        EXPECT_FLOAT_EQ(minimum.width, 400);
        EXPECT_FLOAT_EQ(maximum.height, 1200);
        EXPECT_TRUE(inch) << "a connected device shows lengths";
    }
    // A device that is no simple device lists its own shape and has no limits.
    device->style.Release();
    KSAPageSize minimum{1, 1};
    size_t entries = 0;
    RunSetup(device.Get(), [&](KSAPageSettingsDlg& d) {
        return Steps{[&] {
                         entries = SetupPeer::DeviceSizes(d).size();
                         minimum = SetupPeer::DeviceMinimum(d);
                         return true;
                     },
                     [&] { return Cancel(d); }};
    });
    EXPECT_EQ(entries, 1u);
    EXPECT_FLOAT_EQ(minimum.width, 0);
}

TEST_F(PageSetupDialogTest, APageOfADisplaySizeShowsItInPointsInchesAndCentimetres)
{
    UseInches(true);
    std::u16string selected, width, height, inchWidth, inchHeight, unitText;
    bool editsEnabled = true, flagsKept = false;
    RunSetup(nullptr, [&](KSAPageSettingsDlg& d) {
        return Steps{[&] {
                         selected = ItemText(SetupPeer::SizeList(d), SetupPeer::SizeList(d)->GetSelectedItem());
                         width = WindowText(SetupPeer::WidthEdit(d));
                         height = WindowText(SetupPeer::HeightEdit(d));
                         editsEnabled = SetupPeer::WidthEdit(d)->IsEnabled();
                         Choose(d, SetupPeer::UnitsList(d), Item(u"ITEM_UNITS_INCHES"));
                         return true;
                     },
                     [&] {
                         inchWidth = WindowText(SetupPeer::WidthEdit(d));
                         inchHeight = WindowText(SetupPeer::HeightEdit(d));
                         unitText = WindowText(SetupPeer::WidthUnits(d));
                         flagsKept = d.IsWidthChanged() && d.IsHeightChanged();
                         return Cancel(d);
                     }};
    });
    EXPECT_EQ(selected, u"Display 1024px x 768px");
    EXPECT_EQ(width, u"1024");
    EXPECT_EQ(height, u"768");
    EXPECT_FALSE(editsEnabled) << "a preset size is not typed";
    EXPECT_EQ(inchWidth, u"51.2");
    EXPECT_EQ(inchHeight, u"38.4");
    EXPECT_EQ(unitText, u"inches");
    EXPECT_TRUE(flagsKept) << "a common size counts as set, and switching units keeps that";
}

// The dialog's rows: the size list, the width, the height and the units down one column, each
// shown a row below the one before, and the unit names beside their boxes.
TEST_F(PageSetupDialogTest, TheBoxesLieInOneColumnARowApart)
{
    struct Box {
        float left = 0, top = 0, right = 0, bottom = 0;
    };
    auto boxOf = [](KWSWindow* window) {
        Box box;
        if (window == nullptr) return box;
        float w = 0, h = 0;
        window->GetClientSize(&w, &h);
        const KOS_POINTF at = KDKWindowSystem->ClientToScreen(window, 0, 0);
        return Box{at.x, at.y, at.x + w, at.y + h};
    };
    Box size, width, height, units, widthUnits;
    RunSetup(nullptr, [&](KSAPageSettingsDlg& d) {
        return Steps{[&] {
            size = boxOf(SetupPeer::SizeList(d));
            width = boxOf(SetupPeer::WidthEdit(d));
            height = boxOf(SetupPeer::HeightEdit(d));
            units = boxOf(SetupPeer::UnitsList(d));
            widthUnits = boxOf(SetupPeer::WidthUnits(d));
            return Cancel(d);
        }};
    });
    const Box column[] = {size, width, height, units};
    for (size_t i = 0; i < std::size(column); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(column[i].bottom, column[i].top);
        EXPECT_EQ(column[i].left, size.left) << "out of the column";
        if (i == 0) continue;
        EXPECT_GE(column[i].top, column[i - 1].bottom) << "over the row above";
        EXPECT_LT(column[i].top - column[i - 1].bottom, 40) << "room left between the rows";
    }
    EXPECT_GT(widthUnits.left, width.right);
    EXPECT_LT(widthUnits.top, width.bottom) << "the unit name is not beside its box";
    EXPECT_GT(widthUnits.bottom, width.top) << "the unit name is not beside its box";
}

TEST_F(PageSetupDialogTest, CentimetresShowAndReadBackPageUnits)
{
    UseInches(false);
    PageAt(Document().Get(), 0)->SetRect(0, 0, 800, 768, 0);
    std::u16string shown;
    KSAPageSize typed{};
    RunSetup(nullptr, [&](KSAPageSettingsDlg& d) {
        return Steps{[&] {
                         Choose(d, SetupPeer::UnitsList(d), Item(u"ITEM_UNITS_INCHES"));
                         return true;
                     },
                     [&] {
                         shown = WindowText(SetupPeer::WidthEdit(d));
                         SetupPeer::WidthEdit(d)->SetWindowText(u"101.6");
                         return true;
                     },
                     [&] {
                         typed = d.GetPageSize();
                         return Cancel(d);
                     }};
    });
    EXPECT_EQ(shown, u"101.6");
    EXPECT_NEAR(typed.width, 800, 0.01);
}

TEST_F(PageSetupDialogTest, ASizeOutsideTheLimitsIsRefusedWithTheLimitsInTheShownUnit)
{
    struct Case {
        bool inchLocale;
        bool inches;
        const char16_t* typed;
        std::u16string message;
    };
    const Case cases[] = {
        {true, true, u"5", u"The page size must lie between 12.00 x 12.00 inches and 384.00 x 384.00 inches."},
        {false, true, u"5", u"The page size must lie between 30.48 x 30.48 cm and 975.36 x 975.36 cm."},
        {true, false, u"100", u"The page size must lie between 240 x 240 points and 7680 x 7680 points."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.message.size());
        UseInches(c.inchLocale);
        boxes.clear();
        KSAPageSize typed{1, 1};
        bool flagged = false, stillOpen = false;
        float previewWidth = 0;
        RunSetup(nullptr, [&](KSAPageSettingsDlg& d) {
            return Steps{[&] {
                             Choose(d, SetupPeer::SizeList(d), SetupPeer::CustomId(d));
                             Choose(d, SetupPeer::UnitsList(d), Item(c.inches ? u"ITEM_UNITS_INCHES" : u"ITEM_UNITS_POINTS"));
                             SetupPeer::WidthEdit(d)->SetWindowText(c.typed);
                             return true;
                         },
                         [&] {
                             typed = d.GetPageSize();
                             flagged = d.IsWidthChanged();
                             previewWidth = Corner(SetupPeer::PreviewPage(d)).x;
                             d.OnCommand(SetupPeer::Window(d), 1);
                             return true;
                         },
                         [&] {
                             stillOpen = true; // OK refused: the steps go on
                             return Cancel(d);
                         }};
        });
        EXPECT_FLOAT_EQ(typed.width, 0) << "below the minimum";
        EXPECT_TRUE(flagged);
        EXPECT_FLOAT_EQ(previewWidth, 1024) << "the preview falls back";
        EXPECT_TRUE(stillOpen);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, u"Lesson");
        EXPECT_EQ(boxes[0].text, c.message);
    }
}

TEST_F(PageSetupDialogTest, PagesOfDifferentWidthsLeaveTheWidthEmptyAndTheCustomEntry)
{
    PageAt(Document().Get(), 1)->SetRect(0, 0, 900, 768, 0);
    SelectPages({0, 1});
    ScriptPageSetup([&](KSAPageSettingsDlg& d) {
        return Steps{[&] {
            EXPECT_EQ(WindowText(SetupPeer::WidthEdit(d)), u"");
            EXPECT_EQ(WindowText(SetupPeer::HeightEdit(d)), u"768");
            EXPECT_EQ(SetupPeer::SizeList(d)->GetSelectedItem(), SetupPeer::CustomId(d));
            EXPECT_EQ(SetupPeer::ScopeList(d)->GetSelectedItem(), Item(u"ITEM_APPLY_TO_SELECTED_PAGES"));
            SetupPeer::HeightEdit(d)->SetWindowText(u"600");
            return true;
        },
                     [&] {
                         d.OnCommand(SetupPeer::Window(d), 1);
                         return true;
                     }};
    });
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_PAGE_SETTINGS_DIALOG, nullptr));
    // Only the typed height is applied, to the selected pages.
    EXPECT_FLOAT_EQ(Corner(PageAt(Document().Get(), 0).Get()).x, 1024);
    EXPECT_FLOAT_EQ(Corner(PageAt(Document().Get(), 1).Get()).x, 900);
    EXPECT_FLOAT_EQ(Corner(PageAt(Document().Get(), 1).Get()).y, 600);
    EXPECT_FLOAT_EQ(Corner(PageAt(Document().Get(), 2).Get()).y, 768);
}

TEST_F(PageSetupDialogTest, AlikePagesAndTheTemplateGetTheSizeInOneUndoStep)
{
    const size_t redraws = board->log.Count("Redraw");
    bool checked = false;
    uint16_t scope = 0;
    ScriptPageSetup([&](KSAPageSettingsDlg& d) {
        return Steps{[&] {
                         checked = SetupPeer::NewPageSizeBox(d)->IsChecked();
                         scope = SetupPeer::ScopeList(d)->GetSelectedItem();
                         Choose(d, SetupPeer::SizeList(d), SizeItem(d, u"Display 1280px x 1024px"));
                         return true;
                     },
                     [&] {
                         d.OnCommand(SetupPeer::Window(d), 1);
                         return true;
                     }};
    });
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_PAGE_SETTINGS_DIALOG, nullptr));
    EXPECT_TRUE(checked);
    EXPECT_EQ(scope, Item(u"ITEM_APPLY_TO_DOCUMENT"));
    KDKPtr<KOMPageObject> pageTemplate;
    ASSERT_TRUE(manager->GetPageTemplate(&pageTemplate));
    for (uint32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(Corner(PageAt(Document().Get(), i).Get()).x, 1280);
    EXPECT_FLOAT_EQ(Corner(pageTemplate.Get()).y, 1024);
    EXPECT_GT(board->log.Count("Redraw"), redraws);

    Document()->Undo();
    for (uint32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(Corner(PageAt(Document().Get(), i).Get()).x, 1024);
    EXPECT_FALSE(Document()->CanUndo()) << "one step for every page";
}

TEST_F(PageSetupDialogTest, AWidthAloneKeepsEachHeightAndAnUndoLeavesTheTemplate)
{
    KDKPtr<KOMPageObject> pageTemplate;
    ASSERT_TRUE(manager->GetPageTemplate(&pageTemplate));
    const float templateHeight = Corner(pageTemplate.Get()).y;
    ScriptPageSetup([&](KSAPageSettingsDlg& d) {
        return Steps{[&] {
                         SetupPeer::WidthEdit(d)->SetWindowText(u"1500");
                         return true;
                     },
                     [&] {
                         d.OnCommand(SetupPeer::Window(d), 1);
                         return true;
                     }};
    });
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_PAGE_SETTINGS_DIALOG, nullptr));
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(Corner(PageAt(Document().Get(), i).Get()).x, 1500);
        EXPECT_FLOAT_EQ(Corner(PageAt(Document().Get(), i).Get()).y, 768);
    }
    KOS_POINTF first{}, second{};
    float rotation = 1;
    pageTemplate->GetRect(&first, &second, &rotation);
    EXPECT_FLOAT_EQ(second.x, 1500);
    EXPECT_FLOAT_EQ(second.y, templateHeight);
    EXPECT_FLOAT_EQ(first.x, 0);
    EXPECT_FLOAT_EQ(first.y, 0);
    EXPECT_FLOAT_EQ(rotation, 0);

    Document()->Undo();
    for (uint32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(Corner(PageAt(Document().Get(), i).Get()).x, 1024);
    EXPECT_FLOAT_EQ(Corner(pageTemplate.Get()).x, 1500) << "the template stays outside the undo step";
    EXPECT_FALSE(Document()->CanUndo());
}

TEST_F(PageSetupDialogTest, NewPagesOnlyChangesTheTemplateAndCancelChangesNothing)
{
    PageAt(Document().Get(), 1)->SetFillColor(0xFF00FF00); // pages not alike: the scope starts at the page
    bool disabled = false, rechecked = false;
    ScriptPageSetup([&](KSAPageSettingsDlg& d) {
        return Steps{[&] {
                         EXPECT_EQ(SetupPeer::ScopeList(d)->GetSelectedItem(), Item(u"ITEM_APPLY_TO_PAGE"));
                         Choose(d, SetupPeer::ScopeList(d), Item(u"ITEM_APPLY_TO_NEW_PAGES"));
                         disabled = SetupPeer::NewPageSizeBox(d)->IsChecked() && !SetupPeer::NewPageSizeBox(d)->IsEnabled();
                         Choose(d, SetupPeer::ScopeList(d), Item(u"ITEM_APPLY_TO_DOCUMENT"));
                         rechecked = SetupPeer::NewPageSizeBox(d)->IsChecked() && SetupPeer::NewPageSizeBox(d)->IsEnabled();
                         Choose(d, SetupPeer::ScopeList(d), Item(u"ITEM_APPLY_TO_NEW_PAGES"));
                         Choose(d, SetupPeer::SizeList(d), SizeItem(d, u"Display 1920px x 1080px"));
                         return true;
                     },
                     [&] {
                         d.OnCommand(SetupPeer::Window(d), 1);
                         return true;
                     }};
    });
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_PAGE_SETTINGS_DIALOG, nullptr));
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(rechecked);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(Corner(PageAt(Document().Get(), i).Get()).x, 1024);
    KDKPtr<KOMPageObject> pageTemplate;
    ASSERT_TRUE(manager->GetPageTemplate(&pageTemplate));
    EXPECT_FLOAT_EQ(Corner(pageTemplate.Get()).x, 1920);
    EXPECT_FLOAT_EQ(Corner(pageTemplate.Get()).y, 1080);

    ScriptPageSetup([&](KSAPageSettingsDlg& d) {
        return Steps{[&] {
            Choose(d, SetupPeer::SizeList(d), SizeItem(d, u"Display 1280px x 1024px"));
            return Cancel(d);
        }};
    });
    Document()->ClearUndo();
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_PAGE_SETTINGS_DIALOG, nullptr));
    EXPECT_FALSE(Document()->CanUndo());
    EXPECT_FLOAT_EQ(Corner(pageTemplate.Get()).x, 1920);
}

// The user's own input reaches the dialog through its modal loop: a click on a button reports
// the command as the button's, and Escape and Return press Cancel and the default button.
TEST_F(PageSetupDialogTest, ItsButtonsAndKeysAnswerTheUser)
{
    for (const auto& c : EditorDialogDriver::kEndingInputs) {
        EXPECT_EQ(RunSetup(nullptr, [&](KSAPageSettingsDlg& d) {
                      return Steps{[&] { return c.input(SetupPeer::Window(d)); }};
                  }),
                  c.result)
            << c.name;
        EXPECT_FALSE(PageDialogSteps::stuck) << c.name << ": the input did not end the dialog";
    }
}

TEST_F(PageSetupDialogTest, TheDeviceGetsTheChosenSurfaceButNeverASideOfZero)
{
    KDKPtr<SetupDevice> device;
    device.Attach(new SetupDevice);
    device->style.Attach(new SetupMountingStyle);
    device->deviceClass.Attach(new SetupDeviceClass);
    // The device's own entry: its surface, in inches, before the pages are resized.
    EXPECT_EQ(RunSetup(device.Get(), [&](KSAPageSettingsDlg& d) {
                  return Steps{[&] {
                                   SetupPeer::NewPageSizeBox(d)->SetChecked(true);
                                   Choose(d, SetupPeer::SizeList(d), SetupPeer::DeviceSizes(d).begin()->first);
                                   return true;
                               },
                               [&] {
                                   d.OnCommand(SetupPeer::Window(d), 1);
                                   return true;
                               }};
              }),
              1u);
    ASSERT_EQ(device->shapes.size(), 1u);
    EXPECT_FLOAT_EQ(device->shapes[0].right - device->shapes[0].left, 77);
    EXPECT_FLOAT_EQ(device->shapes[0].bottom - device->shapes[0].top, 48);

    // Pages of different widths and a typed height: the width has no value, so no surface.
    device->style->minimum = {0, 0};
    PageAt(Document().Get(), 1)->SetRect(0, 0, 900, 768, 0);
    SelectPages({0, 1});
    KDKPtr<KOMGroupObject> selection = KOMQuery<KOMGroupObject>(board->selection.Get(), IID_KOMGroupObject);
    ScriptPageSetup([&](KSAPageSettingsDlg& d) {
        return Steps{[&] {
                         SetupPeer::NewPageSizeBox(d)->SetChecked(true);
                         Choose(d, SetupPeer::SizeList(d), SetupPeer::CustomId(d));
                         SetupPeer::HeightEdit(d)->SetWindowText(u"40");
                         return true;
                     },
                     [&] {
                         d.OnCommand(SetupPeer::Window(d), 1);
                         return true;
                     }};
    });
    KSAPageSettingsDlg dialog(u"Lesson", Document().Get(), selection.Get(), false, device.Get(), 1024, 768);
    EXPECT_EQ(dialog.DoModal(host.Get()), 1u);
    PageDialogSteps::Stop();
    EXPECT_FALSE(dialog.IsWidthChanged());
    EXPECT_FLOAT_EQ(dialog.GetPageSize().width, 0);
    EXPECT_EQ(device->shapes.size(), 1u) << "a shape with a side of 0 is never set";
}
