// Opening files into a document manager: the load runs on the worker with the host window
// disabled and attaches on the window thread; a modified notebook is asked about first; a close
// while loading waits for the load; failures are reported and a password is asked for.
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "DocumentTest.h"
#include "kom/KOMEditorEvents.h"
#include "kom/KOMStoppableLoad.h"
#include "dialogs/EditorDialogDriver.h"
#include "KOMFilePaths.h"
#include "kpl/commdlg.h"

namespace {

class DocumentOpen : public DocumentTest {};

// A document of `pages` new pages for a scripted serializer's load.
void AddDocument(KOSList* documents, uint32_t pages)
{
    KDKPtr<KOMObjectFactory> factory = KOMRootService<KOMObjectFactory>(IID_KOMObjectFactory);
    KDKPtr<KOMDocumentObject> document;
    factory->CreateDocument(nullptr, &document);
    for (uint32_t i = 0; i < pages; ++i) {
        KDKPtr<KOMPageObject> page;
        CreateBlankPage(&page);
        document->AddPage(page.Get());
    }
    document->SetCurrentPageAt(0);
    documents->AddTail(document.Get());
}

// A listener that notes the thread of the last reference it is given back by the document it
// was added to: the document lets it go when it is freed. With `hold` that release waits until
// the test lets it finish.
class FreeWatch final : public KOSEventListener {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSEventListener, IID_KOSInterface);
    }
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t n = --m_count;
        if (n == 1 && watching) {
            // The document's reference: the test keeps its own.
            thread = std::this_thread::get_id();
            entered = true;
            if (hold) {
                std::unique_lock lock(m_lock);
                m_letGo.wait(lock, [&] { return !hold; });
            }
            if (log != nullptr) log->Add("Freed");
            freed = true;
        }
        if (n == 0) delete this;
        return n;
    }
    bool IsLocked() override { return false; }
    void OnEvent(KOSEvent*) override {}
    void LetGo()
    {
        {
            std::lock_guard lock(m_lock);
            hold = false;
        }
        m_letGo.notify_all();
    }

    std::atomic<bool> watching{false}, hold{false}, entered{false}, freed{false};
    std::thread::id thread;
    DocCallLog* log = nullptr; // notes "Freed" when the release ends

private:
    std::atomic<uint32_t> m_count{1};
    std::mutex m_lock;
    std::condition_variable m_letGo;
};

// Opens `path`, then watches the notebook it gave for the release of its last reference, held
// until LetGo (at the latest when the test ends).
class DocumentRelease : public DocumentTest {
protected:
    void TearDown() override
    {
        if (watch.IsValid()) watch->LetGo();
        DocumentTest::TearDown();
    }
    void OpenWatched(const std::u16string& path)
    {
        Make(KOM_DM_OPEN);
        manager->Open(path.c_str(), 0);
        ASSERT_TRUE(WaitIdle());
        watch.Attach(new FreeWatch());
        watch->log = &Control().log;
        Document()->AddListener(watch.Get());
        watch->hold = true;
        watch->watching = true;
    }

    KDKPtr<FreeWatch> watch;
};

TEST_F(DocumentRelease, TheReplacedNotebookIsFreedOnAThreadOfItsOwnWithoutDelayingTheLoad)
{
    const std::u16string first = WriteNotebook("week1.ink", 2), second = WriteNotebook("week2.ink", 3);
    ASSERT_NO_FATAL_FAILURE(OpenWatched(first));

    manager->Open(second.c_str(), 0);
    ASSERT_TRUE(PumpUntil([&] { return watch->entered && Control().log.Count("OnLoadEnd") == 2; }));
    ASSERT_TRUE(WaitIdle()) << "the load ends and the host window comes back while the old notebook is being freed";
    EXPECT_EQ(Document()->GetChildCount(), 3u);
    EXPECT_FALSE(watch->freed);
    EXPECT_TRUE(manager->IsReleasing());
    EXPECT_NE(watch->thread, std::this_thread::get_id()) << "not on the window thread";
    EXPECT_NE(watch->thread, Control().log.Last("OnLoadEnd")->thread) << "nor on the load's worker";

    // The next load waits for the release before it begins.
    manager->Open(first.c_str(), 0);
    EXPECT_FALSE(host->IsEnabled());
    watch->LetGo();
    ASSERT_TRUE(PumpUntil([&] { return Control().log.Count("OnLoadEnd") == 3; }));
    ASSERT_TRUE(WaitIdle());
    std::vector<std::string> order;
    for (const std::string& name : Control().log.Names())
        if (name == "Freed" || name == "OnLoadBegin") order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"OnLoadBegin", "OnLoadBegin", "Freed", "OnLoadBegin"}));
    EXPECT_EQ(Document()->GetChildCount(), 2u);
}

TEST_F(DocumentRelease, AManagerLetGoWaitsForTheReplacedNotebooksRelease)
{
    const std::u16string first = WriteNotebook("week1.ink", 2), second = WriteNotebook("week2.ink", 1);
    ASSERT_NO_FATAL_FAILURE(OpenWatched(first));
    manager->Open(second.c_str(), 0);
    ASSERT_TRUE(PumpUntil([&] { return watch->entered.load(); }));
    ASSERT_TRUE(WaitIdle());
    // The release may only end once the manager is on its way out; the manager's end waits for
    // it, so nothing of the old notebook outlives the manager.
    std::atomic<bool> dropping{false};
    std::thread letGo([&] {
        while (!dropping) std::this_thread::yield();
        watch->LetGo();
    });
    for (auto& v : views) manager->RemoveView(v.Get());
    for (auto& c : controls) manager->RemoveControl(c.Get());
    dropping = true;
    manager.Release();
    EXPECT_TRUE(watch->freed);
    letGo.join();
}

TEST_F(DocumentOpen, StartLoadsOnTheWorkerAndAttachesOnTheWindowThread)
{
    const std::u16string path = WriteNotebook("week1.ink", 3);
    Make(KOM_DM_OPEN | KOM_DM_RECENT_FILES);
    const std::thread::id window = std::this_thread::get_id();
    View().log.Clear();
    manager->Start(path.c_str(), 0, nullptr);
    EXPECT_FALSE(host->IsEnabled()) << "the host window is disabled while the worker loads";
    ASSERT_TRUE(WaitIdle());

    const DocCall* begin = Control().log.Last("OnLoadBegin");
    const DocCall* end = Control().log.Last("OnLoadEnd");
    ASSERT_NE(begin, nullptr);
    ASSERT_NE(end, nullptr);
    EXPECT_NE(begin->thread, window);
    EXPECT_NE(end->thread, window);
    const DocCall* attached = View().log.Last("SetDocument");
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached->value, 3);
    EXPECT_EQ(attached->thread, window) << "the loaded document is attached on the window thread";
    EXPECT_EQ(View().log.Count("FitToWindow"), 1u);
    const DocCall* page = Control().log.Last("OnPageChanged");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->value, 3) << "page 0 of 3";
    EXPECT_EQ(FilePath(), path);
    EXPECT_FALSE(manager->IsModified());
    const std::vector<std::u16string> recent = RecentFiles();
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.front(), path);
}

TEST_F(DocumentOpen, ALoadThatWaitsForTheWindowThreadCompletesWithTheHostDisabled)
{
    KDKPtr<ScriptedSerializer> slow;
    slow.Attach(new ScriptedSerializer(u"slow", KOM_SERIALIZER_CAN_LOAD, KOM_SERIALIZER_WHOLE_DOCUMENT));
    Register(slow.Get());
    Make(KOM_DM_OPEN);
    // The load posts a call to the window thread and waits for it: on the window thread itself it
    // would never return. The call notes whether the host window was enabled when it ran.
    struct Served {
        std::promise<void> done;
        KWSWindow* host;
        std::atomic<int> hostEnabled{-1};
        std::thread::id thread;
    };
    Served served;
    served.host = host.Get();
    KDKPtr<KOMDocumentManagerImpl> held = manager;
    slow->load = [&](KOSList* documents, const std::u16string&, const char16_t*) -> uint32_t {
        auto call = [](void* data) {
            auto* s = static_cast<Served*>(data);
            s->hostEnabled = s->host->IsEnabled() ? 1 : 0;
            s->thread = std::this_thread::get_id();
            s->done.set_value();
            return true;
        };
        held->EventManager()->WaitForCall(KDKEventManager::PostCall(held->EventManager(), call, &served));
        if (served.done.get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready) return 1;
        AddDocument(documents, 2);
        return 0;
    };
    manager->Open(Path("lesson.slow").c_str(), 0);
    ASSERT_TRUE(PumpUntil([&] { return Control().log.Count("OnLoadEnd") == 1; }));
    EXPECT_EQ(served.thread, std::this_thread::get_id()) << "the load's call ran on the window thread";
    EXPECT_EQ(served.hostEnabled.load(), 0) << "with the host window disabled";
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Document()->GetChildCount(), 2u);
    EXPECT_TRUE(FilePath().empty()) << "a file of another format opens untitled";
}

TEST_F(DocumentOpen, OpeningOverChangesAsksFirst)
{
    struct Case {
        int answer;
        bool opens;
        bool saved;
    };
    const std::u16string other = WriteNotebook("other.ink", 3);
    const std::u16string own = Path("own.ink");
    for (const Case c : {Case{kpl::IDCANCEL, false, false}, Case{kpl::IDNO, true, false}, Case{kpl::IDYES, true, true}}) {
        SCOPED_TRACE(c.answer);
        Make(KOM_DM_OPEN);
        ASSERT_TRUE(manager->Save(own.c_str()));
        // A change through the document's undo history marks the notebook modified.
        KDKPtr<KOMLayerObject> layer = CurrentLayer(PageAt(Document().Get(), 0).Get());
        Document()->BeginUndoGroup();
        layer->AddObject(NewRectangle().Get());
        Document()->EndUndoGroup(0);
        ASSERT_TRUE(manager->IsModified());
        boxes.clear();
        answer = [&](const kpl::MessageBoxRequest&) { return c.answer; };
        manager->Open(other.c_str(), 1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, KOMResourceString(u"STR_ASK_SAVE_DOCUMENT"));
        EXPECT_EQ(boxes[0].type & 0xF, kpl::MB_YESNOCANCEL);
        ASSERT_TRUE(WaitIdle());
        if (c.opens) {
            ASSERT_TRUE(PumpUntil([&] { return Document()->GetChildCount() == 3; }));
        }
        EXPECT_EQ(Document()->GetChildCount(), c.opens ? 3u : 1u);
        EXPECT_EQ(manager->IsModified(), !c.opens);
        EXPECT_EQ(FilePath(), c.opens ? other : own);
        EXPECT_EQ(Control().log.Count("OnSaveEnd"), c.saved ? 1u : 0u);
        KDKPtr<KOMDocumentObject> reread;
        ASSERT_TRUE(LoadNativeDocument(own.c_str(), &reread));
        EXPECT_EQ(CurrentLayer(PageAt(reread.Get(), 0).Get())->GetChildCount(), c.saved ? 1u : 0u);
        if (c.saved) {
            // Saved on the worker first, then the pending file was opened in the same run.
            const std::vector<std::string> names = Control().log.Names();
            const auto save = std::find(names.begin(), names.end(), "OnSaveEnd");
            const auto load = std::find(names.begin(), names.end(), "OnLoadBegin");
            ASSERT_NE(load, names.end());
            EXPECT_LT(save, load);
            const DocCall* saveBegin = Control().log.Last("OnSaveBegin");
            EXPECT_NE(saveBegin->thread, std::this_thread::get_id());
        }
        Drop();
    }
}

TEST_F(DocumentOpen, ACloseWhileLoadingWaitsForTheLoadWithoutAQuestion)
{
    KDKPtr<ScriptedSerializer> gated;
    gated.Attach(new ScriptedSerializer(u"gate", KOM_SERIALIZER_CAN_LOAD, KOM_SERIALIZER_WHOLE_DOCUMENT));
    Register(gated.Get());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> loading{false};
    gated->load = [&](KOSList* documents, const std::u16string&, const char16_t*) -> uint32_t {
        loading = true;
        released.wait_for(std::chrono::seconds(10));
        AddDocument(documents, 1);
        return 0;
    };
    Make(KOM_DM_OPEN);
    Document()->BeginUndoGroup();
    CurrentLayer(PageAt(Document().Get(), 0).Get())->AddObject(NewRectangle().Get());
    Document()->EndUndoGroup(0);
    answer = [](const kpl::MessageBoxRequest&) { return static_cast<int>(kpl::IDNO); };
    manager->Open(Path("slow.gate").c_str(), 0);
    ASSERT_TRUE(PumpUntil([&] { return loading.load(); }));
    boxes.clear();
    EXPECT_TRUE(host->Close());
    Pump(50);
    EXPECT_TRUE(manager->IsClosePending());
    EXPECT_TRUE(boxes.empty()) << "no question while the load runs";
    EXPECT_EQ(Control().log.Count("OnClosed"), 0u);
    release.set_value();
    ASSERT_TRUE(PumpUntil([&] { return Control().log.Count("OnClosed") == 1; }))
        << "closed once the load ended; " << ::testing::PrintToString(Control().log.Names()) << " boxes "
        << boxes.size() << " pending " << manager->IsClosePending() << " processing "
        << manager->EventManager()->IsProcessing();
    // The pending close comes round while the worker's end still has the host disabled: it waits
    // for the host to be enabled again rather than being refused there.
    EXPECT_TRUE(PumpUntil([&] { return !host->IsVisible(); })) << "the host window closed";
    EXPECT_TRUE(boxes.empty());
}

// A serializer whose load can be stopped: it reports two pages, a third once `more` is set, and
// waits for its stop for half a minute.
class StoppableSerializer final : public KOSRefCounted<KOMSerializer, KOSAtomicCount>, public KOMStoppableLoad {
public:
    uint32_t AddRef() override { return KOSRefCounted::AddRef(); }
    uint32_t Release() override { return KOSRefCounted::Release(); }
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (out == nullptr) return false;
        *out = nullptr;
        if (id == nullptr) return false;
        if (*id == IID_KOMStoppableLoad)
            *out = static_cast<KOMStoppableLoad*>(this);
        else if (*id == IID_KOMSerializer || *id == IID_KOSInterface)
            *out = static_cast<KOMSerializer*>(this);
        else
            return false;
        AddRef();
        return true;
    }
    bool GetExtension(KOSString** out) override { return KOMMakeString(u"slowprint", out); }
    bool GetDescription(KOSString** out) override { return KOMMakeString(u"Test slowprint", out); }
    uint32_t GetCapabilities() override { return KOM_SERIALIZER_CAN_LOAD; }
    uint32_t GetModeFlags(uint32_t) override { return KOM_SERIALIZER_WHOLE_DOCUMENT; }
    uint32_t Load(KOSList*, const char16_t*, const char16_t*, KOSEventListener*, uint32_t) override
    {
        plainLoads++;
        return 6;
    }
    uint32_t LoadStoppable(KOSList*, const char16_t*, KOSEventListener* progress,
                           const std::atomic<bool>* stop) override
    {
        for (uint32_t pages = 1; pages <= 2; ++pages) Report(progress, pages);
        loading = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool third = false;
        while (!stop->load() && std::chrono::steady_clock::now() < end) {
            if (more && !third) Report(progress, 3);
            third = third || more;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        stopped = stop->load();
        return 6;
    }
    uint32_t Save(KOSCollection*, const char16_t*, uint32_t, uint32_t, const char16_t*, KOSEventListener*,
                  uint32_t) override
    {
        return 2;
    }

    std::atomic<bool> loading{false}, stopped{false}, more{false};
    std::atomic<int> plainLoads{0};

private:
    // A load's progress event: `pages` so far, of a total not known.
    static void Report(KOSEventListener* progress, uint32_t pages)
    {
        struct : KOS_EVENT_DATA {
            uint32_t percent, state, total, current;
        } record{};
        record.size = sizeof record;
        record.code = KOSMakeEventCode(KOMEventType(KOM_EVENT_OBJECT_MODEL), 8, 0);
        record.state = 1;
        record.current = pages;
        KDKPtr<KOSEvent> event;
        if (progress != nullptr && KDKEventFactory->CreateEvent(&record, &event)) progress->OnEvent(event.Get());
    }
};

// True once the import's window in front says how many pages came.
bool ShowsPages(KWSModalDialogWindow* dialog, const std::u16string& count)
{
    KDKPtr<KWSTextWindow> text = EditorDialogDriver::Element<KWSTextWindow>(dialog, u"TEXT_IMPORTING", IID_KWSTextWindow);
    KDKPtr<KOSString> shown;
    if (!text.IsValid() || !text->GetWindowText(&shown) || !shown.IsValid()) return false;
    const std::u16string line = shown->GetBuffer();
    return line.find(u"lesson.slowprint") != std::u16string::npos && line.size() >= count.size() &&
           line.compare(line.size() - count.size(), count.size(), count) == 0;
}

TEST_F(DocumentOpen, AnImportShowsItsWindowWhoseCancelOrACloseStopsIt)
{
    KDKPtr<StoppableSerializer> slow;
    slow.Attach(new StoppableSerializer);
    added.push_back(u"slowprint");
    ASSERT_TRUE(KOMEditorModule().serializerManager->AddSerializer(slow.Get()));
    Make(KOM_DM_OPEN);
    const std::u16string title = KOMResourceString(u"STR_IMPORTING");

    // The window names the file and counts the pages that came, also while it shows; Cancel in
    // it stops the import, without a failure message.
    {
        EditorDialogDriver driver({EditorDialogDriver::Shown(title),
                                   EditorDialogDriver::Until([&] { return slow->loading.load(); }),
                                   [](KWSModalDialogWindow* dialog) { return ShowsPages(dialog, u": 2"); },
                                   EditorDialogDriver::Do([&](KWSModalDialogWindow*) { slow->more = true; }),
                                   [](KWSModalDialogWindow* dialog) { return ShowsPages(dialog, u": 3"); },
                                   EditorDialogDriver::Command(2)});
        manager->Open(Path("lesson.slowprint").c_str(), 0);
        ASSERT_TRUE(WaitIdle());
    }
    EXPECT_TRUE(slow->stopped.load());
    EXPECT_TRUE(boxes.empty()) << "a stopped import is no failure to report";
    EXPECT_TRUE(host->IsVisible());

    // Closing the notebook meanwhile stops it too, and the notebook closes.
    slow->loading = false;
    slow->stopped = false;
    slow->more = false;
    {
        EditorDialogDriver driver({EditorDialogDriver::Shown(title),
                                   EditorDialogDriver::Until([&] { return slow->loading.load(); }),
                                   EditorDialogDriver::Do([&](KWSModalDialogWindow*) { host->Close(); })});
        manager->Open(Path("lesson2.slowprint").c_str(), 0);
        EXPECT_TRUE(PumpUntil([&] { return !host->IsVisible(); })) << "the close waits for the import";
    }
    EXPECT_TRUE(slow->stopped.load());
    EXPECT_EQ(slow->plainLoads.load(), 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DocumentOpen, LoadFailuresAreReportedAndAPasswordIsAskedFor)
{
    KDKPtr<ScriptedSerializer> failing;
    failing.Attach(new ScriptedSerializer(u"fail", KOM_SERIALIZER_CAN_LOAD, KOM_SERIALIZER_WHOLE_DOCUMENT));
    Register(failing.Get());
    uint32_t code = 0;
    std::vector<std::u16string> passwords;
    failing->load = [&](KOSList* documents, const std::u16string&, const char16_t* password) -> uint32_t {
        passwords.push_back(password != nullptr ? password : u"(null)");
        if (code == 7 && passwords.back() != u"secret") return 7;
        if (code != 7) return code;
        AddDocument(documents, 4);
        return 0;
    };
    Make(KOM_DM_OPEN);
    struct Case {
        uint32_t code;
        const char16_t* text;
    };
    for (const Case c : {Case{3, u"STR_LOAD_FAIL_FILE_NOT_FOUND"}, Case{4, u"STR_LOAD_FAIL_INVALID_FILE_FORMAT"},
                         Case{5, u"STR_LOAD_FAIL_NEWER_VERSION"}, Case{9, u"STR_LOAD_FAIL_GENERIC"},
                         Case{10, u"STR_LOAD_FAIL_PASSWORD_PROTECTED"}}) {
        SCOPED_TRACE(c.code);
        code = c.code;
        boxes.clear();
        manager->Open(Path("lesson.fail").c_str(), 0);
        ASSERT_TRUE(WaitIdle());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, u"Lesson");
        EXPECT_EQ(boxes[0].text, KOMResourceString(c.text));
        EXPECT_EQ(boxes[0].type & 0xF0, kpl::MB_ICONERROR);
        EXPECT_EQ(boxes[0].type & 0xF, kpl::MB_OK);
        EXPECT_EQ(Document()->GetChildCount(), 1u) << "the old document stays";
    }
    code = 8;
    boxes.clear();
    manager->Open(Path("lesson.fail").c_str(), 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"Word"), std::u16string::npos);

    // Code 7: the typed password reaches the serializer and the second try opens.
    code = 7;
    passwords.clear();
    boxes.clear();
    const std::u16string title = KOMResourceString(u"STR_NOTEBOOK_PASSWORD");
    {
        EditorDialogDriver driver({EditorDialogDriver::Shown(title), EditorDialogDriver::Type(u"EDIT_PASSWORD", u"secret"),
                                   EditorDialogDriver::Command(1)});
        manager->Open(Path("locked.fail").c_str(), 0);
        ASSERT_TRUE(WaitIdle());
    }
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(passwords.size(), 2u);
    EXPECT_EQ(passwords[1], u"secret");
    EXPECT_EQ(Document()->GetChildCount(), 4u);

    // A cancelled password window ends the tries.
    passwords.clear();
    {
        EditorDialogDriver driver({EditorDialogDriver::Shown(title), EditorDialogDriver::Command(2)});
        manager->Open(Path("locked2.fail").c_str(), 0);
        ASSERT_TRUE(WaitIdle());
    }
    EXPECT_EQ(passwords.size(), 1u);
}

TEST_F(DocumentOpen, ANativeFileThatFailsToOpenLeavesTheRecentFiles)
{
    const std::u16string kept = WriteNotebook("kept.ink", 1);
    const std::u16string gone = Path("gone.ink");
    KOMEditorModule().messageManager->AddRecentFile(kept.c_str());
    KOMEditorModule().messageManager->AddRecentFile(gone.c_str());
    Make(KOM_DM_OPEN | KOM_DM_RECENT_FILES);
    manager->Open(gone.c_str(), 1);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, KOMResourceString(u"STR_LOAD_FAIL_FILE_NOT_FOUND"));
    EXPECT_EQ(RecentFiles(), std::vector<std::u16string>{kept});
}

TEST_F(DocumentOpen, TheHostDecidesWhatAnOpenDoes)
{
    // Without KOM_DM_OPEN nothing is offered; with an import the insert action goes to the view.
    const std::u16string path = WriteNotebook("pages.ink", 2);
    Make(KOM_DM_INSERT_DOCUMENTS);
    manager->Open(path.c_str(), 1);
    const DocCall* asked = Control().log.Last("QueryHost");
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->value, 100) << "mode 1, nothing allowed, no action";
    Pump(20);
    EXPECT_EQ(Control().log.Count("OnLoadBegin"), 0u);

    manager->Open(path.c_str(), 3);
    asked = Control().log.Last("QueryHost");
    EXPECT_EQ(asked->value, 300 + 20 + 2) << "insert allowed and chosen";
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(View().inserted.size(), 1u);
    EXPECT_EQ(View().inserted[0]->GetType(), static_cast<uint32_t>(KOM_TYPE_DOCUMENT));
    EXPECT_TRUE(manager->IsModified());
    EXPECT_EQ(Document()->GetChildCount(), 1u) << "inserted, not replaced";
}

TEST_F(DocumentOpen, TheFileWindowsStartInTheRememberedFolderAndOnlyAChoiceIsRemembered)
{
    const std::u16string first = kpl::FromUtf8(folder + "/first"), second = kpl::FromUtf8(folder + "/second");
    std::filesystem::create_directories(folder + "/first");
    std::filesystem::create_directories(folder + "/second");
    std::ofstream(folder + "/second/lesson.ink") << "x";
    SaveLastPath(first.c_str());
    auto remembered = [] {
        KDKPtr<KOSString> last;
        last.Attach(GetLastPath());
        return last.IsValid() ? std::u16string(last->GetBuffer()) : u"<none>";
    };
    for (const bool save : {false, true}) {
        KDKPtr<KWSFileWindow> window;
        window.Attach(save ? CreateSaveFileWindow(0) : CreateOpenFileWindow(0));
        ASSERT_TRUE(window.IsValid()) << save;
        KDKPtr<KOSString> start;
        ASSERT_TRUE(window->GetFolder(&start));
        EXPECT_EQ(std::u16string(start->GetBuffer()), first + u"/") << save;
    }

    KDKPtr<KWSFileWindow> open;
    open.Attach(CreateOpenFileWindow(0));
    ASSERT_TRUE(open.IsValid());
    open->SetFolder(second.c_str());
    kpl::SetCommonDialogScript([](const kpl::CommonDialogRequest&) { return kpl::IDCANCEL; });
    EXPECT_EQ(RunFileDialog(open.Get(), host.Get()), 0u);
    EXPECT_EQ(remembered(), first) << "a cancelled choice leaves the remembered folder";

    kpl::SetCommonDialogScript([](const kpl::CommonDialogRequest& r) {
        kpl::SetWindowText(kpl::GetDlgItem(r.dialog, kpl::edt1), u"lesson.ink");
        return kpl::IDOK;
    });
    EXPECT_EQ(RunFileDialog(open.Get(), host.Get()), 1u);
    kpl::SetCommonDialogScript(nullptr);
    EXPECT_EQ(remembered(), second + u"/");
}

} // namespace
