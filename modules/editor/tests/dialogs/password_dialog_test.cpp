// The notebook password dialog: asked again after each wrong password until the file opens or
// the user cancels, a missing layout, the masked edit, and the copies of the password.
#include <string>
#include <vector>

#include "DialogsTest.h"
#include "dialogs/KSAModalDialogRun.h"
#include "dialogs/KSAPasswordWindow.h"

namespace {

class PasswordDialogTest : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        Make(KOM_DM_OPEN);
        locked.Attach(new ScriptedSerializer(u"locked", KOM_SERIALIZER_CAN_LOAD, KOM_SERIALIZER_WHOLE_DOCUMENT));
        // Answers the scripted codes in turn (0 opens a notebook of 3 pages), then 7 for ever.
        locked->load = [this](KOSList* documents, const std::u16string&, const char16_t* password) -> uint32_t {
            passwords.emplace_back(password != nullptr ? password : u"<null>");
            const uint32_t code = next < codes.size() ? codes[next++] : 7;
            if (code == 0) documents->AddTail(NewDocument(3).Get());
            return code;
        };
        Register(locked.Get());
    }
    void TearDown() override
    {
        locked.Release();
        DialogsTest::TearDown();
    }
    std::u16string Title() const { return KOMResourceString(u"STR_NOTEBOOK_PASSWORD"); }

    KDKPtr<ScriptedSerializer> locked;
    std::vector<uint32_t> codes;
    size_t next = 0;
    std::vector<std::u16string> passwords;
};

} // namespace

TEST_F(PasswordDialogTest, AWrongPasswordAsksAgainWithAFreshDialogUntilTheFileOpens)
{
    codes = {7, 7, 0};
    std::u16string secondField = u"<not read>";
    uint32_t editType = 0;
    {
        EditorDialogDriver driver({EditorDialogDriver::Shown(Title()),
                                   EditorDialogDriver::Do([&](KWSModalDialogWindow* dialog) {
                                       KDKPtr<KWSWindow> edit;
                                       if (dialog->GetElement(u"EDIT_PASSWORD", true, &edit)) editType = edit->GetType();
                                   }),
                                   EditorDialogDriver::Type(u"EDIT_PASSWORD", u"wrong"), EditorDialogDriver::Command(1),
                                   EditorDialogDriver::Shown(Title()),
                                   EditorDialogDriver::Do([&](KWSModalDialogWindow* dialog) {
                                       secondField = EditorDialogDriver::TextOf(dialog, u"EDIT_PASSWORD");
                                   }),
                                   EditorDialogDriver::Type(u"EDIT_PASSWORD", u"secret"),
                                   EditorDialogDriver::Command(1)});
        manager->Open(Path("lesson.locked").c_str(), 0);
        ASSERT_TRUE(WaitIdle());
    }
    EXPECT_EQ(editType, static_cast<uint32_t>(KWS_TYPE_PASSWORD_EDIT)) << "the edit masks what is typed";
    EXPECT_EQ(secondField, u"") << "each request starts empty";
    EXPECT_EQ(passwords, (std::vector<std::u16string>{u"", u"wrong", u"secret"}));
    EXPECT_EQ(Document()->GetChildCount(), 3u);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PasswordDialogTest, CancelStopsTheOpenAndAnEmptyPasswordIsTriedAgain)
{
    const uint32_t before = Document()->GetChildCount();
    {
        // OK with an empty field tries again with an empty password; Cancel then stops.
        EditorDialogDriver driver({EditorDialogDriver::Shown(Title()), EditorDialogDriver::Command(1),
                                   EditorDialogDriver::Shown(Title()), EditorDialogDriver::Command(2)});
        manager->Open(Path("lesson.locked").c_str(), 0);
        ASSERT_TRUE(WaitIdle());
    }
    EXPECT_EQ(passwords, (std::vector<std::u16string>{u"", u""}));
    EXPECT_EQ(Document()->GetChildCount(), before) << "the open stopped";
    EXPECT_TRUE(boxes.empty()) << "a cancelled password is no error";
}

TEST_F(PasswordDialogTest, WithoutItsLayoutTheDialogAnswersCancelAtOnce)
{
    WithoutLayouts([&] {
        KSAPasswordWindow window;
        EXPECT_EQ(window.DoModal(host.Get()), 2u);
        KDKPtr<KOSString> password;
        password.Attach(window.GetPassword());
        ASSERT_TRUE(password.IsValid());
        EXPECT_TRUE(password->IsEmpty());
        // Through the manager: the open stops after the first try.
        manager->Open(Path("lesson.locked").c_str(), 0);
        ASSERT_TRUE(WaitIdle());
    });
    EXPECT_EQ(passwords.size(), 1u);
}

TEST_F(PasswordDialogTest, TheConfirmedTextIsHandedOutAsACopy)
{
    KSAPasswordWindow window;
    {
        EditorDialogDriver driver({EditorDialogDriver::Shown(Title()),
                                   EditorDialogDriver::Type(u"EDIT_PASSWORD", u"open sesame"),
                                   EditorDialogDriver::Command(1)});
        EXPECT_EQ(window.DoModal(host.Get()), 1u);
    }
    KDKPtr<KOSString> first, second;
    first.Attach(window.GetPassword());
    second.Attach(window.GetPassword());
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    EXPECT_EQ(KOMText(first.Get()), u"open sesame");
    EXPECT_NE(first.Get(), second.Get()) << "every call hands out a new string";
    // The caller's copy is its own: wiping it leaves the dialog's.
    KSAWipeString(first.Get());
    ASSERT_EQ(first->GetLength(), 11u);
    for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(first->GetAt(i), u'\0') << i;
    KDKPtr<KOSString> third;
    third.Attach(window.GetPassword());
    EXPECT_EQ(KOMText(third.Get()), u"open sesame");
}

TEST(PasswordWipe, StringsAreOverwrittenInPlace)
{
    std::u16string text = u"a password longer than the small buffer";
    const char16_t* buffer = text.data();
    const size_t size = text.size();
    KSAWipeString(text);
    EXPECT_TRUE(text.empty());
    // The capacity is kept: the old characters are zeros now.
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(buffer[i], u'\0') << i;
}
