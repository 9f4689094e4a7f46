// The editor's dialogs on the X display, typed on with xdotool: the notebook password dialog
// masks what is typed and Return confirms it; the grid dialog refuses a spacing of 1001 with a
// message box and takes 25; the page background dialog ends at Escape and applies at Return.
#include <fstream>
#include <future>
#include <vector>

#include "DocumentX11Test.h"
#include "KOSRefCounted.h"
#include "dialogs/EditorDialogDriver.h"
#include "kom/KOMObjectFactory.h"
#include "kpl/controls.h"

namespace {

// A serializer of the extension "locked": answers 7 until the password is "secret", then a
// notebook of two pages.
class LockedSerializer final : public KOSRefCounted<KOMSerializer, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOMSerializer, IID_KOSInterface);
    }
    bool GetExtension(KOSString** out) override { return KOMMakeString(u"locked", out); }
    bool GetDescription(KOSString** out) override { return KOMMakeString(u"Locked", out); }
    uint32_t GetCapabilities() override { return KOM_SERIALIZER_CAN_LOAD; }
    uint32_t GetModeFlags(uint32_t) override { return KOM_SERIALIZER_WHOLE_DOCUMENT; }
    uint32_t Load(KOSList* documents, const char16_t* path, const char16_t* password, KOSEventListener*,
                  uint32_t) override
    {
        passwords.emplace_back(password != nullptr ? password : u"<null>");
        if (passwords.back() != u"secret") return 7;
        KDKPtr<KOMObjectFactory> factory = KOMRootService<KOMObjectFactory>(IID_KOMObjectFactory);
        KDKPtr<KOMDocumentObject> document;
        if (!factory.IsValid() || !factory->CreateDocument(nullptr, &document)) return 1;
        for (int i = 0; i < 2; ++i) {
            KDKPtr<KOMPageObject> page;
            if (CreateBlankPage(&page)) document->AddPage(page.Get());
        }
        documents->AddTail(document.Get());
        return 0;
    }
    uint32_t Save(KOSCollection*, const char16_t*, uint32_t, uint32_t, const char16_t*, KOSEventListener*,
                  uint32_t) override
    {
        return 1;
    }
    std::vector<std::u16string> passwords;
};

class DialogX11 : public DocumentX11 {
protected:
    uint32_t ManagerFlags() const override { return KOM_DM_OPEN; }
    // Starts the shell `script` on a thread; the window thread keeps serving while it runs.
    static std::future<std::string> Start(const std::string& script)
    {
        return std::async(std::launch::async, [script] { return RunCommand(script); });
    }
    static bool Ready(std::future<std::string>& script)
    {
        return script.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    // The shell words that find the mapped window titled `title` (waiting up to 15 s for it) into
    // $var: a window found before it is viewable cannot take the focus. A search ends with an
    // error when a window goes while it is walked (another program's), so it is tried again.
    static std::string Find(const std::string& var, const std::u16string& title)
    {
        return "for i in $(seq 150); do " + var + "=$(xdotool search --onlyvisible --name '^" + kpl::ToUtf8(title) +
               "$' 2>/dev/null | head -1); [ -n \"$" + var + "\" ] && break; sleep 0.1; done; [ -n \"$" + var + "\" ]";
    }
};

} // namespace

TEST_F(DialogX11, ThePasswordIsTypedMaskedAndReturnConfirmsIt)
{
    KDKPtr<KOMSerializerManager> serializers = KOMRootService<KOMSerializerManager>(IID_KOMSerializerManager);
    ASSERT_TRUE(serializers.IsValid());
    KDKPtr<LockedSerializer> locked;
    locked.Attach(new LockedSerializer());
    ASSERT_TRUE(serializers->AddSerializer(locked.Get()));
    const std::u16string title = KOMResourceString(u"STR_NOTEBOOK_PASSWORD");
    const std::string flag = install->Root() + "/password-checked";
    std::u16string shown;
    kpl::LRESULT mask = 0;
    std::string output;
    {
        // Once the field holds what was typed, its text and mask character are read; then the
        // script presses Return.
        EditorDialogDriver driver(
            {EditorDialogDriver::Shown(title), EditorDialogDriver::Until([&] {
                 return EditorDialogDriver::TextOf(EditorDialogDriver::FrontDialog().Get(), u"EDIT_PASSWORD") ==
                        u"secret";
             }),
             EditorDialogDriver::Do([&](KWSModalDialogWindow* dialog) {
                 shown = EditorDialogDriver::TextOf(dialog, u"EDIT_PASSWORD");
                 const kpl::HWND box = kpl::FindWindow(nullptr, title.c_str());
                 const kpl::HWND edit = box != nullptr ? kpl::FindWindowEx(box, nullptr, u"Edit", nullptr) : nullptr;
                 mask = edit != nullptr ? kpl::SendMessage(edit, kpl::EM_GETPASSWORDCHAR, 0, 0) : 0;
                 std::ofstream(flag) << "checked";
             })});
        auto script = Start(Find("id", title) + " && timeout 20 xdotool windowfocus --sync $id && xdotool type --delay 30 secret" +
                            " && for i in $(seq 300); do [ -e '" + flag + "' ] && break; sleep 0.05; done" +
                            " && xdotool key Return && echo done");
        manager->Open(u"/nowhere/lesson.locked", 0);
        Serve([&] {
            return Ready(script) && locked->passwords.size() >= 2 && !manager->EventManager()->IsProcessing() &&
                   host->IsEnabled();
        }, 40000);
        output = script.get();
    }
    EXPECT_NE(output.find("done"), std::string::npos) << output;
    EXPECT_EQ(shown, u"secret");
    EXPECT_EQ(mask, static_cast<kpl::LRESULT>(u'*')) << "the field shows mask characters only";
    EXPECT_EQ(locked->passwords, (std::vector<std::u16string>{u"", u"secret"}));
    KDKPtr<KOMDocumentObject> document;
    ASSERT_TRUE(manager->GetDocument(&document));
    EXPECT_EQ(document->GetChildCount(), 2u) << "the notebook opened";
    serializers->RemoveSerializer(u"locked");
}

TEST_F(DialogX11, TheGridDialogRefusesASpacingOf1001AndTakes25)
{
    const std::u16string title = KOMResourceString(u"STR_GRID_SETTINGS");
    std::string output;
    {
        // Ends a dialog left open by a failed script.
        EditorDialogDriver watchdog({});
        auto script = Start(Find("id", title) + " && timeout 20 xdotool windowfocus --sync $id && xdotool type --delay 30 1001" +
                            " && xdotool key Return && " + Find("box", u"Lesson") + " && echo box" +
                            " && timeout 20 xdotool windowfocus --sync $box && xdotool key Return" +
                            " && for i in $(seq 100); do xdotool search --name '^Lesson$' >/dev/null || break; sleep 0.05; done" +
                            " && timeout 20 xdotool windowfocus --sync $id && xdotool type --delay 30 25 && xdotool key Return" +
                            " && echo done");
        EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_GRID_DIALOG, nullptr));
        Serve([&] { return Ready(script); }, 20000);
        output = script.get();
    }
    EXPECT_NE(output.find("box"), std::string::npos) << "1001 showed the message box: " << output;
    EXPECT_NE(output.find("done"), std::string::npos) << output;
    EXPECT_EQ(manager->GetGridSpacing(), 25u);
}

// A manager that offers the page background command.
class BackgroundDialogX11 : public DialogX11 {
protected:
    uint32_t ManagerFlags() const override { return KOM_DM_INSERT_BACKGROUND; }
};

TEST_F(BackgroundDialogX11, ThePageBackgroundDialogEndsAtEscapeAndAppliesAtReturn)
{
    KDKPtr<KOMDocumentObject> document;
    ASSERT_TRUE(manager->GetDocument(&document));
    document->ClearUndo();
    const struct {
        const char* key;
        bool applied;
    } cases[] = {{"Escape", false}, {"Return", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        std::string output;
        {
            // Ends a dialog left open by a failed script.
            EditorDialogDriver watchdog({});
            auto script = Start(Find("id", u"Background") + " && timeout 20 xdotool windowfocus --sync $id && xdotool key " +
                                c.key + " && for i in $(seq 100); do xdotool search --name '^Background$' >/dev/null || break;" +
                                " sleep 0.05; done && echo done");
            EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_BACKGROUND_DIALOG, nullptr));
            Serve([&] { return Ready(script); }, 20000);
            output = script.get();
        }
        EXPECT_NE(output.find("done"), std::string::npos) << output;
        EXPECT_EQ(document->CanUndo(), c.applied);
        EXPECT_TRUE(host->IsEnabled()) << "the notebook answers again";
    }
}
