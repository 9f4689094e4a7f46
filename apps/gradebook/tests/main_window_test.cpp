// The main window as it is built: frame, tool bar row, docks, the class drop-down, the last
// folder kept in the registry store, and a resize that reaches the grid only.
#include <algorithm>
#include <cmath>

#include "GradebookWindowTest.h"
#include "kdk/KDKSettings.h"
#include "kos/KOSRegistry.h"

namespace {

using MainWindowTest = GradebookMainTest;

void StoreLastPath(const std::u16string& path)
{
    KDKPtr<KOSRegistry> key = KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, u"Gradebook");
    ASSERT_TRUE(key.IsValid());
    ASSERT_TRUE(KDKWriteSettingBytes(key.Get(), u"Last Path", path.c_str(),
                                     static_cast<uint32_t>((path.size() + 1) * sizeof(char16_t))));
}

std::u16string StoredLastPath()
{
    KDKPtr<KOSRegistry> key = KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, u"Gradebook");
    char16_t units[64] = {};
    if (!key.IsValid() || !KDKReadSettingBytes(key.Get(), u"Last Path", units, 2)) return u"<none>";
    KDKReadSettingBytes(key.Get(), u"Last Path", units, 2);
    KDKPtr<KOSObject> value;
    KDKPtr<KOSData> data;
    if (!key->GetValue(u"Last Path", &value) || !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)))
        return u"<none>";
    const auto* text = static_cast<const char16_t*>(data->GetBuffer());
    return std::u16string(text, data->GetSize() / 2);
}

} // namespace

TEST_F(MainWindowTest, FrameToolBarRowDocksAndResize)
{
    Open();
    float w = 0, h = 0;
    window->Frame()->GetMinimumSize(&w, &h);
    EXPECT_EQ(w, 758);
    EXPECT_EQ(h, 400);
    const KOSRECT work = KDKWindowSystem->GetMonitorRect(1, KWS_MONITOR_DEFAULT);
    window->Frame()->GetSize(&w, &h);
    EXPECT_EQ(w, std::max(758.0f, work.right - work.left));

    // The row: from x = 4, each element its width + 4 further; shorter ones centred.
    KWSLayoutWindow* row = window->ToolbarLayout();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->GetElementCount(), 7u);
    float tallest = 0;
    for (uint32_t i = 0; i < 7; ++i) {
        KDKPtr<KWSWindow> element;
        ASSERT_TRUE(row->GetElementAt(i, &element));
        element->GetSize(&w, &h);
        tallest = std::max(tallest, h);
    }
    float x = 4;
    for (uint32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        KDKPtr<KWSWindow> element;
        row->GetElementAt(i, &element);
        float px = 0, py = 0;
        element->GetPosition(&px, &py);
        element->GetSize(&w, &h);
        EXPECT_EQ(px, x);
        EXPECT_EQ(py, h < tallest ? std::floor((tallest - h) / 2) + 1 : 1);
        x += w + 4;
    }
    window->PanelContainer()->GetSize(&w, &h);
    EXPECT_EQ(w, 253);

    // A resize reaches the grid; the docks keep their sizes.
    float dockWidth = 0, dockHeight = 0;
    window->InfoDock()->GetSize(&dockWidth, &dockHeight);
    ASSERT_TRUE(window->Frame()->SetSize(900, 600));
    Settle();
    float cw = 0, ch = 0, gw = 0, gh = 0;
    window->Frame()->GetClientSize(&cw, &ch);
    GridWindow()->GetSize(&gw, &gh);
    EXPECT_EQ(gw, cw);
    EXPECT_EQ(gh, ch);
    window->InfoDock()->GetSize(&w, &h);
    EXPECT_EQ(w, dockWidth);
    // The drop-downs wait for classes; Back and Next for a history.
    EXPECT_FALSE(window->ClassDropDown()->IsEnabled());
    EXPECT_FALSE(window->DateDropDown()->IsEnabled());
    EXPECT_FALSE(window->IsButtonEnabled(u"BUTTON_BACK"));
    EXPECT_FALSE(window->IsButtonEnabled(u"BUTTON_NEXT"));
    EXPECT_TRUE(window->IsButtonEnabled(u"BUTTON_ADD_CLASS"));
}

TEST_F(MainWindowTest, AStoredFolderThatIsGoneIsForgottenAtStart)
{
    const std::string kept = ::testing::TempDir();
    StoreLastPath(kpl::FromUtf8(kept));
    Open();
    EXPECT_EQ(Narrow(window->LastPath().GetBuffer()), kept);
    CloseWindow();
    StoreLastPath(u"/nonexistent/gradebook/folder");
    Open();
    EXPECT_EQ(std::u16string(window->LastPath().GetBuffer()), u"");
    EXPECT_EQ(StoredLastPath(), std::u16string(1, u'\0')) << "cleared in the store too, with its terminator";
}

TEST_F(MainWindowTest, ClassDropDownOrderRenameAndLastClass)
{
    KDKPtr<KVMClass> math = NewClass(u"Math"), art = NewClass(u"art");
    Open();
    EXPECT_TRUE(window->ClassDropDown()->IsEnabled());
    EXPECT_EQ(Selected(window->ClassDropDown()), "Choose a class");
    KDKPtr<KVMClass> lower = NewClass(u"math");
    Settle();
    EXPECT_EQ(Items(window->ClassDropDown()), (std::vector<std::string>{"art", "math", "Math"}));
    // The grid sorts the names by their letters' codes: capitals first.
    EXPECT_EQ(Column(window->ClassNameColumn()), (std::vector<std::string>{"Math", "art", "math"}));

    // A rename re-sorts the item and keeps it selected.
    Choose(window->ClassDropDown(), "Math");
    EXPECT_EQ(window->GetView(), 2);
    ASSERT_TRUE(math->SetName(u"Algebra"));
    Settle();
    EXPECT_EQ(Items(window->ClassDropDown()), (std::vector<std::string>{"Algebra", "art", "math"}));
    EXPECT_EQ(Selected(window->ClassDropDown()), "Algebra");

    // The prompt leaves the class: the class list again.
    Choose(window->ClassDropDown(), "Choose a class");
    EXPECT_EQ(window->GetView(), 1);
    EXPECT_EQ(window->BackCount(), 2u);
    EXPECT_TRUE(window->IsButtonEnabled(u"BUTTON_BACK"));

    // Taking the classes away one by one: the last one disables the drop-down.
    for (KVMClass* gone : {math.Get(), art.Get(), lower.Get()}) {
        window->CloseCellEditor();
        KDKPtr<KVMClass> held = gone;
        // The delete command takes the item out; the model deletes the class.
        window->RemoveClassItem(held.Get());
        ASSERT_TRUE(KSAVoteManager->DeleteClass(held.Get()));
        Settle();
    }
    EXPECT_FALSE(window->ClassDropDown()->IsEnabled());
    EXPECT_EQ(window->ClassDropDown()->GetSelectedItem(), GRID_NO_ID);
    EXPECT_EQ(window->CurrentClass(), nullptr);
}

TEST_F(MainWindowTest, TheDatePromptInADayReturnsToTheClass)
{
    KDKPtr<KVMClass> math = NewClass(u"Math");
    NewStudent(math.Get(), u"Ann", u"Lee");
    NewSession(math.Get(), u"Quiz", At(2012, 3, 19));
    Open();
    OpenClass(math.Get());
    Choose(window->DateDropDown(), "03/19/2012");
    EXPECT_EQ(window->GetView(), 3);
    EXPECT_TRUE(window->SessionDropDown()->IsEnabled());
    Choose(window->DateDropDown(), "Choose a date");
    EXPECT_EQ(window->GetView(), 2);
    EXPECT_EQ(window->CurrentClass()->GetId(), math->GetId());
    EXPECT_FALSE(window->SessionDropDown()->IsEnabled());
}
