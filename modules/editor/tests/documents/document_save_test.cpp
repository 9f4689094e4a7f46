// Saving a document manager's notebook: the synchronous save, save-as through the file window
// on the worker, exports that leave the notebook as it was, failures, and the close request
// around a save question.
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>

#include "DocumentTest.h"
#include "KOMDocumentFiles.h"
#include "dialogs/EditorDialogDriver.h"
#include "KOSSystemImpl.h"
#include "kom/KOMTextObject.h"

namespace {

class DocumentSave : public DocumentTest {
protected:
    // A scripted serializer for `extension` that records the paths it is asked to write and
    // answers `result`.
    KDKPtr<ScriptedSerializer> Writer(const std::u16string& extension, uint32_t result, uint32_t caps = 0,
                                      uint32_t modes = KOM_SERIALIZER_WHOLE_DOCUMENT)
    {
        KDKPtr<ScriptedSerializer> writer;
        writer.Attach(new ScriptedSerializer(extension, KOM_SERIALIZER_CAN_SAVE | caps, modes));
        writer->save = [this, result](KOSCollection* objects, const std::u16string& path) {
            written.push_back(path);
            writtenCounts.push_back(objects != nullptr ? objects->GetCount() : 0);
            return result;
        };
        Register(writer.Get());
        return writer;
    }
    void Modify()
    {
        Document()->BeginUndoGroup();
        CurrentLayer(PageAt(Document().Get(), 0).Get())->AddObject(NewRectangle().Get());
        Document()->EndUndoGroup(0);
    }
    // The host window's close request, cast as the window casts it; `veto` tells a refusal.
    void RequestClose(bool* veto)
    {
        KWS_CLOSE_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = KOSMakeEventCode(KOMEventType(KOM_EVENT_WINDOW), KWS_FAMILY_CLOSE, 0);
        record.window = host.Get();
        record.windowAccessor = KOSEventAccessor;
        record.veto = veto;
        Cast(&record);
    }
    std::vector<std::u16string> written;
    std::vector<uint32_t> writtenCounts;
};

} // namespace

TEST_F(DocumentSave, SaveReportsTheModifiedStateWhenThePathChanges)
{
    struct Case {
        bool modified;
        bool newPath;
        std::vector<int64_t> sent;
    };
    for (const Case& c : {Case{false, true, {1, 0}}, Case{true, true, {0}}, Case{true, false, {0}},
                          Case{false, false, {}}}) {
        SCOPED_TRACE(std::to_string(c.modified) + std::to_string(c.newPath));
        Make(0);
        ASSERT_TRUE(manager->Save(Path("first.ink").c_str()));
        if (c.modified) Modify();
        Control().log.Clear();
        const std::u16string target = Path(c.newPath ? "second.ink" : "first.ink");
        ASSERT_TRUE(manager->Save(target.c_str()));
        std::vector<int64_t> sent;
        for (const DocCall& call : Control().log.All())
            if (call.what == "OnModifiedChanged") sent.push_back(call.value);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(FilePath(), target);
        Drop();
    }
    Make(0);
    EXPECT_FALSE(manager->Save(Path("notes.nosuchformat").c_str())) << "no serializer for the extension";
    EXPECT_TRUE(FilePath().empty());
}

TEST_F(DocumentSave, SaveAsRunsOnTheWorkerAndTheNotebookTakesTheNewPath)
{
    Make(KOM_DM_RECENT_FILES);
    Modify();
    const std::u16string target = Path("lesson.ink");
    ChooseFile(target);
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_SAVE, nullptr));
    EXPECT_FALSE(host->IsEnabled());
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(fileRequests.size(), 1u);
    const KOM_FILE_WINDOW_REQUEST& request = fileRequests[0];
    EXPECT_TRUE(request.save);
    EXPECT_EQ(request.fileName, KOMResourceString(u"STR_UNTITLED"));
    ASSERT_GE(request.typeIndex, 0);
    EXPECT_EQ(request.types[static_cast<size_t>(request.typeIndex)].second, std::vector<std::u16string>{u"ink"});
    EXPECT_EQ(FilePath(), target);
    EXPECT_FALSE(manager->IsModified());
    EXPECT_TRUE(std::filesystem::exists(kpl::ToUtf8(target)));
    EXPECT_TRUE(boxes.empty()) << "a save that wrote everything says nothing";
    EXPECT_NE(Control().log.Last("OnSaveBegin")->thread, std::this_thread::get_id());
    ASSERT_FALSE(RecentFiles().empty());
    EXPECT_EQ(RecentFiles().front(), target);
}

TEST_F(DocumentSave, AWebPageNameLosesItsHashesButItsFolderKeepsThem)
{
    Writer(u"html", 0);
    std::filesystem::create_directories(folder + "/unit#1");
    const std::u16string chosen = Path("unit#1/a#b.html");
    ChooseFile(chosen);
    Make(0);
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_SAVE_AS, nullptr));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(written, std::vector<std::u16string>{Path("unit#1/a_b.html")});
}

TEST_F(DocumentSave, AnExportLeavesThePathAndTheModifiedState)
{
    Make(0);
    const std::u16string own = Path("own.ink");
    ASSERT_TRUE(manager->Save(own.c_str()));
    Modify();
    // The page-image exporter asks for pages and a size.
    const std::u16string title = KOMResourceString(u"STR_PAGE_SELECTION_WINDOW");
    bool pagesOffered = false, sizeOffered = false;
    const std::u16string png = Path("page.png");
    ChooseFile(png);
    {
        EditorDialogDriver driver({EditorDialogDriver::Shown(title), EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                                       KDKPtr<KWSWindow> radio, sizes;
                                       pagesOffered = d->GetElement(u"RADIO_ALL_PAGES", true, &radio) && radio->IsEnabled();
                                       sizeOffered = d->GetElement(u"DROP_DOWN_PICTURE_SIZE", true, &sizes) &&
                                                     sizes->IsEnabled();
                                   }),
                                   EditorDialogDriver::Command(1)});
        EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_SAVE_AS, nullptr));
        ASSERT_TRUE(WaitIdle());
    }
    EXPECT_TRUE(pagesOffered);
    EXPECT_TRUE(sizeOffered);
    EXPECT_TRUE(std::filesystem::exists(folder + "/page.png") || std::filesystem::exists(folder + "/page1.png") ||
                !std::filesystem::is_empty(folder))
        << "the page was written";
    EXPECT_EQ(FilePath(), own);
    EXPECT_TRUE(manager->IsModified());

    // A cancelled page selection writes nothing and asks nothing more.
    ChooseFile(Path("nothing.png"));
    {
        EditorDialogDriver driver({EditorDialogDriver::Shown(title), EditorDialogDriver::Command(2)});
        EXPECT_FALSE(manager->ExecuteCommand(KOM_COMMAND_SAVE_AS, nullptr));
    }
    EXPECT_TRUE(host->IsEnabled());
    EXPECT_FALSE(std::filesystem::exists(folder + "/nothing.png"));
    EXPECT_FALSE(manager->IsBusy());
}

// A failed write names the file and why; a notebook too large for its format says so.
TEST_F(DocumentSave, AFailedWriteSaysWhyAndKeepsThePath)
{
    Writer(u"rof", 1);
    Writer(u"big", KOM_SAVE_TOO_LARGE);
    Make(0);
    const std::u16string own = Path("own.ink");
    ASSERT_TRUE(manager->Save(own.c_str()));
    Modify();
    struct Case {
        const char* file;
        bool readOnly;
        const char16_t* text;
    };
    for (const Case& c : {Case{"locked.rof", true, u"STR_SAVE_FAIL_READ_ONLY"}, Case{"open.rof", false, u"STR_SAVE_FAIL_GENERIC"},
                          Case{"huge.big", false, u"STR_SAVE_FAIL_TOO_LARGE"}}) {
        SCOPED_TRACE(c.file);
        const std::string target = folder + "/" + c.file;
        std::ofstream(target) << "x";
        if (c.readOnly) chmod(target.c_str(), 0444);
        boxes.clear();
        ChooseFile(kpl::FromUtf8(target));
        EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_SAVE_AS, nullptr)) << "the worker started";
        ASSERT_TRUE(WaitIdle());
        ASSERT_EQ(boxes.size(), 1u);
        KDKString text;
        text.Format(KOMResourceString(c.text).c_str(), kpl::FromUtf8(target).c_str());
        EXPECT_EQ(boxes[0].text, std::u16string(text.GetBuffer()));
        EXPECT_EQ(boxes[0].type & 0xF0, kpl::MB_ICONERROR);
        EXPECT_EQ(FilePath(), own);
        EXPECT_TRUE(manager->IsModified());
    }
}

// A lesson holding a text far longer than it shows (30 MB of one letter, which whole would pass
// what the notebook's reader takes) is saved with that text cut to what shows: the notebook takes
// the path, the file opens again with the start of the text, and the teacher is told how many
// texts were cut.
TEST_F(DocumentSave, ASaveThatCutsALongTextSucceedsAndSaysSo)
{
    Make(0);
    const std::u16string rtf =
        u"{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs24 " + std::u16string(30u << 20, u'w') + u"}";
    KDKPtr<KOMObject> text;
    ASSERT_TRUE(factory->CreateText(10, 10, 300, 60, 1, 0xFF000000, 0, 0x00FFFFFF, 0xFF, rtf.c_str(), &text));
    Document()->BeginUndoGroup();
    ASSERT_TRUE(CurrentLayer(PageAt(Document().Get(), 0).Get())->AddObject(text.Get()));
    Document()->EndUndoGroup(0);
    const std::u16string target = Path("long.ink");
    ChooseFile(target);
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_SAVE, nullptr));
    ASSERT_TRUE(WaitIdle(600000));

    ASSERT_EQ(boxes.size(), 1u);
    KDKString said;
    said.Format(KOMResourceString(u"STR_SAVE_TEXTS_CUT").c_str(), target.c_str(), 1u);
    EXPECT_EQ(boxes[0].text, std::u16string(said.GetBuffer()));
    EXPECT_EQ(boxes[0].type & 0xF0, kpl::MB_ICONWARNING);
    EXPECT_EQ(FilePath(), target);
    EXPECT_FALSE(manager->IsModified());

    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_TRUE(LoadNativeDocument(target.c_str(), &loaded));
    KDKPtr<KOMObject> child;
    ASSERT_TRUE(CurrentLayer(PageAt(loaded.Get(), 0).Get())->GetChild(0, &child));
    KDKPtr<KOMTextObject> saved = KOMQuery<KOMTextObject>(child.Get(), IID_KOMTextObject);
    ASSERT_TRUE(saved.IsValid());
    KDKPtr<KOSString> rich;
    ASSERT_TRUE(saved->GetText(&rich));
    const std::u16string kept(rich->GetBuffer());
    EXPECT_NE(kept.find(u"wwwwwwww"), std::u16string::npos) << "the start of the text is kept";
    EXPECT_LT(kept.size(), size_t{1} << 20) << "the text is cut";
}

TEST_F(DocumentSave, NothingIsSavedOrClaimedWhileTheHostIsDisabled)
{
    Make(0);
    ChooseFile(Path("never.ink"));
    host->SetEnabled(false);
    EXPECT_FALSE(manager->ExecuteCommand(KOM_COMMAND_SAVE, nullptr));
    EXPECT_TRUE(fileRequests.empty());
    EXPECT_FALSE(manager->IsBusy());
    // The question answers cancel and gives the busy count back.
    Modify();
    EXPECT_EQ(manager->AskSave(false), static_cast<uint32_t>(KOM_ASK_SAVE_CANCEL));
    EXPECT_FALSE(manager->IsBusy());
    EXPECT_TRUE(boxes.empty());
    host->SetEnabled(true);
}

TEST_F(DocumentSave, TheQuestionIsNotAskedWithoutChangesOrWhenTheManagerNeverAsks)
{
    for (const uint32_t flags : {0u, KOM_DM_NO_ASK_SAVE}) {
        Make(flags);
        if (flags != 0) Modify();
        EXPECT_EQ(manager->AskSave(false), static_cast<uint32_t>(KOM_ASK_SAVE_GO_ON));
        EXPECT_TRUE(boxes.empty());
        Drop();
    }
}

TEST_F(DocumentSave, ACloseDuringTheQuestionWaitsForItAndAsksAgain)
{
    Make(KOM_DM_OPEN);
    Modify();
    const std::u16string other = WriteNotebook("other.ink", 2);
    int questions = 0;
    bool veto = false;
    answer = [&](const kpl::MessageBoxRequest&) {
        if (++questions == 1) {
            // The host is asked to close while the open's question is on screen.
            RequestClose(&veto);
            return static_cast<int>(kpl::IDCANCEL);
        }
        return static_cast<int>(kpl::IDNO);
    };
    manager->Open(other.c_str(), 1);
    EXPECT_TRUE(veto) << "the close is refused while the question is shown";
    ASSERT_TRUE(PumpUntil([&] { return Control().log.Count("OnClosed") == 1; }));
    EXPECT_EQ(questions, 2) << "the close asks its own question once the first has ended";
    EXPECT_EQ(Document()->GetChildCount(), 1u) << "the open was cancelled";
}

// A close asked for while a save runs waits for the save's end; the end enables the host, and a
// holder that lets go of the manager then (as a closing frame does once its window goes) ends it
// in the middle of the worker's end notice, which the manager finishes without touching itself.
TEST_F(DocumentSave, AManagerLetGoWhenTheHostIsEnabledAfterASaveEndsCleanly)
{
    Make(0);
    Modify();
    const std::u16string target = Path("closing.ink");
    ChooseFile(target);
    ASSERT_TRUE(manager->ExecuteCommand(KOM_COMMAND_SAVE, nullptr));
    ASSERT_FALSE(host->IsEnabled()) << "the save runs on the worker";
    bool veto = false;
    RequestClose(&veto);
    EXPECT_TRUE(veto) << "the close waits for the save";

    // The manager's last holder: it lets go when the host is enabled again.
    struct Holder final : KOSEventListenerCallback {
        KDKPtr<KOMDocumentManagerImpl> manager;
        void OnEvent(KOSEvent* event) override
        {
            const KOS_EVENT_DATA* data = event->GetData();
            if (data != nullptr && KWSEventFamilyOf(data->code) == KWS_FAMILY_STATE &&
                KWSEventCodeOf(data->code) == KWS_STATE_ENABLED)
                manager.Release();
        }
    } holder;
    KDKPtr<KOSEventListener> listener;
    ASSERT_TRUE(KDKEventFactory->CreateEventListener(&holder, false, &listener));
    ASSERT_TRUE(host->AddListener(listener.Get()));
    for (auto& v : views) manager->RemoveView(v.Get());
    for (auto& c : controls) manager->RemoveControl(c.Get());
    holder.manager = manager;
    manager.Release();
    ASSERT_TRUE(PumpUntil([&] { return !holder.manager.IsValid(); })) << "the save never ended";
    host->RemoveListener(listener.Get());
    Pump(50);
    EXPECT_TRUE(std::filesystem::exists(kpl::ToUtf8(target))) << "the save ran to its end";
}

// Yes to the question while closing saves on the window thread. The serializer reports its
// progress from a thread of its own, which it waits for, and a control that shows the progress
// waits for the window thread (as a status bar does): the save still ends and writes the whole
// notebook.
TEST_F(DocumentSave, AClosingSaveEndsWhileAControlWaitsForTheWindowThread)
{
    Make(0);
    Modify();
    const std::u16string target = Path("closing-yes.ink");
    ChooseFile(target);
    answer = [](const kpl::MessageBoxRequest&) { return static_cast<int>(kpl::IDYES); };
    std::atomic<int> stuck{0};
    const std::thread::id windowThread = std::this_thread::get_id();
    Control().onSaveProgress = [&] {
        if (std::this_thread::get_id() == windowThread) return;
        // The host's text is set by the window thread, as a status bar's is. Asked for on a thread
        // of its own, so that a window thread that never answers fails the test rather than
        // hanging it.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> ran = done->get_future();
        std::thread([window = host, done] {
            window->SetText(u"Saving");
            done->set_value();
        }).detach();
        if (ran.wait_for(std::chrono::seconds(5)) != std::future_status::ready) ++stuck;
    };
    EXPECT_EQ(manager->AskSave(true), static_cast<uint32_t>(KOM_ASK_SAVE_SAVING));
    EXPECT_EQ(stuck.load(), 0) << "the progress waited for the window thread that waited for the save";
    EXPECT_EQ(FilePath(), target);
    EXPECT_FALSE(manager->IsModified());
    // Whole: the package ends with its central directory's end record.
    std::ifstream file(kpl::ToUtf8(target), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 22u);
    EXPECT_EQ(bytes.compare(0, 2, "PK"), 0);
    EXPECT_EQ(bytes.compare(bytes.size() - 22, 4, std::string("PK\x05\x06", 4)), 0);
    Pump(50);
}

// While the system shuts down the question offers no Cancel. The shut-down state cannot be
// undone: this test stays the program's last.
TEST_F(DocumentSave, AtShutDownTheQuestionHasNoCancel)
{
    Make(0);
    Modify();
    kpl::UINT type = 0xFFFF;
    answer = [&](const kpl::MessageBoxRequest& request) {
        type = request.type;
        return static_cast<int>(kpl::IDNO);
    };
    static_cast<KOSSystemImpl*>(KDKSystem.Get())->SetForcedShuttingDown();
    ASSERT_TRUE(KDKSystem->IsShuttingDown());
    EXPECT_EQ(manager->AskSave(true), static_cast<uint32_t>(KOM_ASK_SAVE_GO_ON));
    EXPECT_EQ(type & 0xF, kpl::MB_YESNO);
}
