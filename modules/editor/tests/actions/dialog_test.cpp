// The object actions dialog run modally on the headless display: a script chooses actions and
// features the way the user's clicks do, types into the hyperlink panel and presses the buttons
// from a thread timer on the GUI thread while the dialog's loop runs. The object's metadata is
// read after the dialog returned.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ActionsTest.h"
#include "dialogs/EditorDialogDriver.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowSystem.h"

namespace {

using DialogPeer = KSAActionsDlgTestPeer;
// A step answers true when done; one that answers false runs again at the next tick.
using DialogStep = std::function<bool(KSAActionsDlg&)>;

struct DialogScript {
    static inline std::vector<DialogStep> steps;
    static inline KSAActionsDlg* dialog = nullptr;
    static inline uint64_t deadline = 0;
    static inline bool timedOut = false;

    static void Tick(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD)
    {
        if (dialog == nullptr || DialogPeer::Dialog(dialog) == nullptr) return;
        if (!steps.empty() && steps.front()(*dialog)) steps.erase(steps.begin());
        if (kpl::GetTickCount64() > deadline && !timedOut) {
            timedOut = true;
            DialogPeer::Dialog(dialog)->EndModal(0xDEAD);
        }
    }
};

uint32_t RunDialog(KSAActionsDlg& dialog, KWSWindow* owner, std::vector<DialogStep> steps)
{
    DialogScript::steps = std::move(steps);
    DialogScript::dialog = &dialog;
    DialogScript::timedOut = false;
    DialogScript::deadline = kpl::GetTickCount64() + 20000;
    const kpl::UINT_PTR timer = kpl::SetTimer(nullptr, 0, 10, &DialogScript::Tick);
    const uint32_t result = dialog.DoModal(owner);
    kpl::KillTimer(nullptr, timer);
    EXPECT_FALSE(DialogScript::timedOut) << "the dialog did not end in time";
    EXPECT_TRUE(DialogScript::steps.empty()) << DialogScript::steps.size() << " steps left";
    DialogScript::steps.clear();
    DialogScript::dialog = nullptr;
    return result;
}

// The user chooses an item of the actions or features list.
DialogStep Pick(bool features, std::u16string key)
{
    return [features, key](KSAActionsDlg& d) {
        KWSListWindow* list = features ? DialogPeer::Features(&d) : DialogPeer::Actions(&d);
        const uint16_t id = features ? DialogPeer::FeatureId(&d, key) : DialogPeer::ActionId(&d, key);
        EXPECT_NE(id, 0xFFFF) << kpl::ToUtf8(key);
        list->SetSelectedItem(id);
        d.OnSelectionChanged(list);
        return true;
    };
}
DialogStep PickAction(std::u16string key) { return Pick(false, std::move(key)); }
DialogStep PickFeature(std::u16string key) { return Pick(true, std::move(key)); }

KSAHyperlinkPanel* LinkPanel(KSAActionsDlg& d)
{
    return static_cast<KSAHyperlinkPanel*>(DialogPeer::Panel(&d, KSA_FEATURE_HYPERLINK));
}

std::u16string Address(KSAActionsDlg& d)
{
    KDKPtr<KOSString> text;
    KSAHyperlinkPanelTestPeer::Address(LinkPanel(d))->GetWindowText(&text);
    return KOMText(text.Get());
}

DialogStep TypeAddress(std::u16string text)
{
    return [text](KSAActionsDlg& d) {
        KSAHyperlinkPanelTestPeer::Address(LinkPanel(d))->SetWindowText(text.c_str());
        return true;
    };
}

// Checks what the dialog shows: the selected action and feature keys.
DialogStep Shows(std::u16string action, std::u16string feature)
{
    return [action, feature](KSAActionsDlg& d) {
        EXPECT_EQ(DialogPeer::Actions(&d)->GetSelectedItem(), DialogPeer::ActionId(&d, action)) << kpl::ToUtf8(action);
        EXPECT_EQ(DialogPeer::Features(&d)->GetSelectedItem(), DialogPeer::FeatureId(&d, feature))
            << kpl::ToUtf8(feature);
        return true;
    };
}

DialogStep Press(uint16_t command)
{
    return [command](KSAActionsDlg& d) {
        KDKWindowSystem->SendCommand(DialogPeer::Dialog(&d), command, KWS_SENDCOMMAND_POST);
        return true;
    };
}

} // namespace

class ActionsDialogTest : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        document = NewDocument(2);
        object = NewRectangle();
        CurrentLayer(PageAt(document.Get(), 0).Get())->AddObject(object.Get());
    }
    void TearDown() override
    {
        object.Release();
        document.Release();
        ActionsTest::TearDown();
    }
    void SetText(const char16_t* key, const std::u16string& value)
    {
        KDKPtr<KOSString> text;
        KOMMakeString(value, &text);
        object->SetMetaData(key, text.Get(), 0);
    }
    uint32_t Run(std::vector<DialogStep> steps, const char16_t* action = nullptr, const char16_t* feature = nullptr)
    {
        KSAActionsDlg dialog(document.Get(), nullptr, object.Get(), action, feature);
        return RunDialog(dialog, host.Get(), std::move(steps));
    }
    bool Has(const char16_t* key)
    {
        KDKPtr<KOSObject> value;
        return object->GetMetaData(key, &value) && value.IsValid();
    }

    KDKPtr<KOMDocumentObject> document;
    KDKPtr<KOMObject> object;
};

TEST_F(ActionsDialogTest, BothActionsShareOneHyperlinkItem)
{
    EXPECT_EQ(Run({Shows(KSA_ACTION_ON_CLICK, u""), PickFeature(KSA_FEATURE_HYPERLINK), TypeAddress(u"http://a.org"),
                   PickAction(KSA_ACTION_ON_DRAG), Shows(KSA_ACTION_ON_DRAG, u""), PickFeature(KSA_FEATURE_HYPERLINK),
                   [](KSAActionsDlg& d) {
                       EXPECT_EQ(kpl::ToUtf8(Address(d)), "http://a.org");
                       return true;
                   },
                   Press(1)}),
              1u);
    EXPECT_EQ(kpl::ToUtf8(Text(object.Get(), KSA_ACTION_ON_CLICK)), "HYPERLINK");
    EXPECT_EQ(kpl::ToUtf8(Text(object.Get(), KSA_ACTION_ON_DRAG)), "HYPERLINK");
    EXPECT_EQ(kpl::ToUtf8(Text(object.Get(), KSA_FEATURE_HYPERLINK)), "http://a.org");

    // Reopened on the hyperlink, a new address changes it for both; an empty one removes both.
    EXPECT_EQ(Run({Shows(KSA_ACTION_ON_CLICK, KSA_FEATURE_HYPERLINK), TypeAddress(u"http://b.org"), Press(1)}), 1u);
    EXPECT_EQ(kpl::ToUtf8(Text(object.Get(), KSA_FEATURE_HYPERLINK)), "http://b.org");
    EXPECT_EQ(kpl::ToUtf8(Text(object.Get(), KSA_ACTION_ON_DRAG)), "HYPERLINK");
    EXPECT_EQ(Run({TypeAddress(u""), PickAction(KSA_ACTION_ON_DRAG), TypeAddress(u""), Press(1)}), 1u);
    EXPECT_FALSE(Has(KSA_ACTION_ON_CLICK));
    EXPECT_FALSE(Has(KSA_ACTION_ON_DRAG));
    EXPECT_FALSE(Has(KSA_FEATURE_HYPERLINK));
}

TEST_F(ActionsDialogTest, ADragCloneRoundTripsAndASoundNeverLoadedRemovesItsAction)
{
    EXPECT_EQ(Run({PickAction(KSA_ACTION_ON_DRAG), PickFeature(KSA_FEATURE_CLONE), Press(1)}), 1u);
    EXPECT_FALSE(Has(KSA_ACTION_ON_CLICK));
    EXPECT_EQ(kpl::ToUtf8(Text(object.Get(), KSA_ACTION_ON_DRAG)), "CLONE");
    EXPECT_EQ(Run({Shows(KSA_ACTION_ON_DRAG, KSA_FEATURE_CLONE), Press(1)}), 1u);
    EXPECT_EQ(kpl::ToUtf8(Text(object.Get(), KSA_ACTION_ON_DRAG)), "CLONE");
    KDKPtr<KOSObject> value;
    ASSERT_TRUE(object->GetMetaData(KSA_FEATURE_CLONE, &value));
    auto data = KOMQuery<KOSData>(value.Get(), IID_KOSData);
    ASSERT_TRUE(data.IsValid());
    ASSERT_EQ(data->GetSize(), 1u);
    EXPECT_EQ(*static_cast<const uint8_t*>(data->GetBuffer()), 1);

    EXPECT_EQ(Run({PickFeature(KSA_FEATURE_AUDIO), Press(1)}), 1u);
    EXPECT_FALSE(Has(KSA_ACTION_ON_DRAG));
    EXPECT_FALSE(Has(KSA_FEATURE_CLONE));
    EXPECT_FALSE(Has(KSA_FEATURE_AUDIO));
}

TEST_F(ActionsDialogTest, CancelAndCloseChangeNothing)
{
    SetText(KSA_ACTION_ON_CLICK, KSA_FEATURE_HYPERLINK);
    SetText(KSA_FEATURE_HYPERLINK, u"page://next");
    const struct {
        const char* name;
        DialogStep end;
    } ends[] = {{"cancel", Press(2)},
                {"close", [](KSAActionsDlg& d) {
                     DialogPeer::Dialog(&d)->Close();
                     return true;
                 }}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        EXPECT_EQ(Run({Shows(KSA_ACTION_ON_CLICK, KSA_FEATURE_HYPERLINK), PickFeature(KSA_FEATURE_CLONE),
                       PickAction(KSA_ACTION_ON_DRAG), PickFeature(KSA_FEATURE_CLONE), end.end}),
                  2u);
        EXPECT_EQ(kpl::ToUtf8(Text(object.Get(), KSA_ACTION_ON_CLICK)), "HYPERLINK");
        EXPECT_EQ(kpl::ToUtf8(Text(object.Get(), KSA_FEATURE_HYPERLINK)), "page://next");
        EXPECT_FALSE(Has(KSA_ACTION_ON_DRAG));
        EXPECT_FALSE(Has(KSA_FEATURE_CLONE));
    }
}

// The user's own input reaches the dialog through its modal loop: a click on a button reports
// the command as the button's, and Escape and Return press Cancel and the default button.
TEST_F(ActionsDialogTest, ItsButtonsAndKeysAnswerTheUser)
{
    for (const auto& c : EditorDialogDriver::kEndingInputs) {
        SCOPED_TRACE(c.name);
        object->SetMetaData(KSA_ACTION_ON_CLICK, nullptr, 0);
        const auto input = c.input;
        EXPECT_EQ(Run({PickFeature(KSA_FEATURE_CLONE), [input](KSAActionsDlg& d) { return input(DialogPeer::Dialog(&d)); }}),
                  c.result);
        EXPECT_EQ(Has(KSA_ACTION_ON_CLICK), c.result == 1) << "only OK gives the object its action";
    }
}

TEST_F(ActionsDialogTest, AnActionOfAFeatureTheDialogLacksIsKeptUnlessTheUserPicksOne)
{
    SetText(KSA_ACTION_ON_CLICK, u"ANIMATION");
    SetText(u"ANIMATION", u"spin");
    SetText(KSA_ACTION_ON_DRAG, u"ANIMATION");
    // Shown as none and confirmed: both actions and their data stay.
    EXPECT_EQ(Run({Shows(KSA_ACTION_ON_CLICK, u""), PickAction(KSA_ACTION_ON_DRAG), Press(1)}), 1u);
    EXPECT_EQ(kpl::ToUtf8(Text(object.Get(), KSA_ACTION_ON_CLICK)), "ANIMATION");
    EXPECT_EQ(kpl::ToUtf8(Text(object.Get(), KSA_ACTION_ON_DRAG)), "ANIMATION");
    EXPECT_EQ(kpl::ToUtf8(Text(object.Get(), u"ANIMATION")), "spin");
    // A feature the user picks replaces it for that action only.
    EXPECT_EQ(Run({PickFeature(KSA_FEATURE_CLONE), Press(1)}), 1u);
    EXPECT_EQ(kpl::ToUtf8(Text(object.Get(), KSA_ACTION_ON_CLICK)), "CLONE");
    EXPECT_EQ(kpl::ToUtf8(Text(object.Get(), KSA_ACTION_ON_DRAG)), "ANIMATION");
    EXPECT_EQ(kpl::ToUtf8(Text(object.Get(), u"ANIMATION")), "spin");
    // Letter case counts: "clone" is not the clone feature.
    SetText(KSA_ACTION_ON_CLICK, u"clone");
    EXPECT_EQ(Run({Shows(KSA_ACTION_ON_CLICK, u""), Press(1)}), 1u);
    EXPECT_EQ(kpl::ToUtf8(Text(object.Get(), KSA_ACTION_ON_CLICK)), "clone");
}

TEST_F(ActionsDialogTest, TheHyperlinkCommandOpensOnTheClickHyperlinkWhateverTheClickDid)
{
    SetText(KSA_ACTION_ON_CLICK, KSA_FEATURE_CLONE);
    SetText(KSA_FEATURE_HYPERLINK, u"http://kept.org");
    EXPECT_EQ(Run({Shows(KSA_ACTION_ON_CLICK, KSA_FEATURE_HYPERLINK),
                   [](KSAActionsDlg& d) {
                       EXPECT_EQ(kpl::ToUtf8(Address(d)), "http://kept.org");
                       return true;
                   },
                   Press(1)},
                  KSA_ACTION_ON_CLICK, KSA_FEATURE_HYPERLINK),
              1u);
    EXPECT_EQ(kpl::ToUtf8(Text(object.Get(), KSA_ACTION_ON_CLICK)), "HYPERLINK");
    EXPECT_EQ(kpl::ToUtf8(Text(object.Get(), KSA_FEATURE_HYPERLINK)), "http://kept.org");
    EXPECT_FALSE(Has(KSA_FEATURE_CLONE));
}

TEST_F(ActionsDialogTest, WithoutItsLayoutTheDialogAnswersCancelAndLeavesTheObject)
{
    const KDKPtr<KWSWindowTable> own = KDKWindowTable;
    KDKWindowTable.Release();
    KSAActionsDlg dialog(document.Get(), nullptr, object.Get(), nullptr, nullptr);
    EXPECT_EQ(dialog.DoModal(host.Get()), 2u);
    KDKWindowTable = own.Get();
    EXPECT_FALSE(Has(KSA_ACTION_ON_CLICK));
}
