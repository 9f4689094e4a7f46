#include "GalleryTest.h"
#include "KDKApplicationCallbackImpl.h"
#include "kic/KICContentModel.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMObject.h"

namespace {

// Stands in for a service the program only has to find.
class AnyService final : public KOSInterface {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = this;
        return true;
    }
};

// A command line of file arguments and keywords.
struct Line {
    explicit Line(std::vector<std::u16string> files, std::vector<std::u16string> keywords)
        : files(std::move(files)), keywords(std::move(keywords))
    {
        for (auto& f : this->files) filePointers.push_back(f.data());
        for (auto& k : this->keywords) keywordPointers.push_back(k.data());
        line = {static_cast<uint32_t>(filePointers.size()), filePointers.data(),
                static_cast<uint32_t>(keywordPointers.size()), keywordPointers.data()};
    }
    std::vector<std::u16string> files, keywords;
    std::vector<char16_t*> filePointers, keywordPointers;
    KOS_COMMAND_LINE line{};
};

class CallbackTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        for (const GUID* id : {&IID_KOMEditorTools, &IID_KICRepositoryManager, &IID_KICItemFactory})
            ContentTestCore::Get().root->Set(*id, &service);
    }
    void TearDown() override
    {
        callback.reset();
        for (const GUID* id : {&IID_KOMEditorTools, &IID_KICRepositoryManager, &IID_KICItemFactory})
            ContentTestCore::Get().root->Forget(*id);
        ManagerTest::TearDown();
    }
    // Starts the program's callback with its windows standing in as RecordingViews.
    bool Start(KOS_COMMAND_LINE* line = nullptr)
    {
        callback = std::make_unique<KDKApplicationCallbackImpl>([this](KSAGalleryManager*) {
            ++windowsMade;
            return std::unique_ptr<KSAGalleryViews>(new RecordingViews());
        }, GalleryTestString);
        callback->SetCloseAction([this] { ++closes; });
        const bool started = callback->OnAppStart(line);
        if (started) {
            // The loading job's end reaches the main thread.
            callback->Manager()->StopWorker();
            callback->Manager()->RunPostedCalls();
        }
        return started;
    }
    RecordingViews& Views() { return *static_cast<RecordingViews*>(callback->Views()); }

    AnyService service;
    std::unique_ptr<KDKApplicationCallbackImpl> callback;
    int windowsMade = 0;
    int closes = 0;
};

TEST_F(CallbackTest, WithoutTheRepositoryManagerNothingStarts)
{
    ContentTestCore::Get().root->Set(IID_KICRepositoryManager, nullptr);
    EXPECT_FALSE(Start());
    EXPECT_EQ(windowsMade, 0);
    EXPECT_EQ(callback->Manager(), nullptr);
}

TEST_F(CallbackTest, StartUpKeywordsSetModesExactly)
{
    Line line({}, {u"REPAIR", u"multi_keyword", u"GENERATE_GALLERY"});
    ASSERT_TRUE(Start(&line.line));
    EXPECT_TRUE(callback->Modes().repair);
    EXPECT_FALSE(callback->Modes().multiKeyword);
    EXPECT_TRUE(callback->Modes().generateGallery);
    EXPECT_EQ(Views().shownFolder, u"\\Gallery");
    EXPECT_TRUE(callback->Manager()->FolderExists(u"\\Markups"));
}

TEST_F(CallbackTest, LaterStarts)
{
    ASSERT_TRUE(Start());
    struct Case {
        const char* what;
        std::vector<std::u16string> files, keywords;
        uint32_t stateBefore;
        bool noLine;
        const char16_t* folder;
        uint32_t stateAfter;
        int closes;
        bool imports;
    };
    const Case cases[] = {
        {"CLOSE", {}, {u"CLOSE"}, 0, false, u"\\Gallery", 0, 1, false},
        {"VOTE restores", {}, {u"VOTE"}, 1, false, u"\\Vote", 0, 0, false},
        {"vote in lower case", {}, {u"vote"}, 1, false, u"\\Gallery", 1, 0, false},
        {"MARKUPS", {}, {u"MARKUPS"}, 2, false, u"\\Markups", 2, 0, false},
        {"a file and MARKUPS", {U16(Path("x.kcf"))}, {u"MARKUPS"}, 0, false, u"\\Gallery", 0, 0, true},
        {"no arguments, normal", {}, {}, 0, true, u"\\Gallery", 1, 0, false},
        {"no arguments, minimised", {}, {}, 1, true, u"\\Gallery", 0, 0, false},
        {"no arguments, maximised", {}, {}, 2, true, u"\\Gallery", 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        callback->Manager()->SelectFolder(u"\\Gallery");
        Views().showState = c.stateBefore;
        Views().busy.clear();
        closes = 0;
        Line line(c.files, c.keywords);
        callback->OnAppCommand(c.noLine ? nullptr : &line.line);
        callback->Manager()->StopWorker();
        callback->Manager()->RunPostedCalls();
        EXPECT_EQ(Views().shownFolder, c.folder);
        EXPECT_EQ(Views().showState, c.stateAfter);
        EXPECT_EQ(closes, c.closes);
        EXPECT_EQ(!Views().busy.empty() && Views().busy[0] == u"STR_IMPORTING_GALLERY", c.imports);
    }
}

// The system stops the program at once when it is asked to close: a close while a posted call
// runs (one of its message boxes open) closes the boxes and leaves the call's manager and windows
// in place until it has returned.
TEST_F(CallbackTest, AStopInsideAPostedCallReleasesTheWindowsAfterTheCall)
{
    ASSERT_TRUE(Start());
    callback->SetCloseAction([this] { callback->OnAppStop(); });
    KSAGalleryManager* manager = callback->Manager();
    bool ran = false, after = false;
    manager->PostCall([&] {
        Line close({}, {u"CLOSE"});
        callback->OnAppCommand(&close.line);
        ran = true;
        EXPECT_EQ(callback->Manager(), manager) << "the manager went while its call ran";
        ASSERT_NE(callback->Views(), nullptr) << "the windows went while the call ran";
        EXPECT_EQ(Views().showState, 1u) << "the windows are not hidden at the stop";
        EXPECT_EQ(Views().modalWindowsClosed, 1) << "the call's message boxes stay open";
        // The rest of the call still reaches the manager.
        EXPECT_EQ(manager->CurrentFolder(), u"\\Gallery");
    });
    manager->PostCall([&] { after = true; });
    manager->RunPostedCalls();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(after) << "the calls queued behind the stop did not run";
    EXPECT_EQ(callback->Manager(), nullptr);
    EXPECT_EQ(callback->Views(), nullptr);

    // Outside a posted call the stop releases them at once.
    ASSERT_TRUE(Start());
    callback->OnAppStop();
    EXPECT_EQ(callback->Manager(), nullptr);
    EXPECT_EQ(callback->Views(), nullptr);
}

// The same for a stop that comes while a window's event runs (a property, file or print dialog
// that the event opened): the dialogs are closed, and the manager and windows go once the
// outermost event has returned.
TEST_F(CallbackTest, AStopInsideAWindowsEventReleasesTheWindowsAfterTheEvent)
{
    ASSERT_TRUE(Start());
    callback->SetCloseAction([this] { callback->OnAppStop(); });
    KSAGalleryManager* manager = callback->Manager();
    {
        const KSAGalleryManager::CallFrame event(manager);
        {
            // A nested event (one dispatched by the dialog's loop) ends first.
            const KSAGalleryManager::CallFrame inner(manager);
            Line close({}, {u"CLOSE"});
            callback->OnAppCommand(&close.line);
            EXPECT_EQ(Views().modalWindowsClosed, 1) << "the dialogs stay open";
        }
        EXPECT_EQ(callback->Manager(), manager) << "the manager went while the event ran";
        ASSERT_NE(callback->Views(), nullptr) << "the windows went while the event ran";
        EXPECT_EQ(manager->CurrentFolder(), u"\\Gallery");
    }
    EXPECT_EQ(callback->Manager(), nullptr);
    EXPECT_EQ(callback->Views(), nullptr);
}

TEST_F(CallbackTest, RepairRegeneratesTheItems)
{
    Make({}, false);
    KDKPtr<KOMObject> picture;
    ASSERT_TRUE(LoadContentFile(U16(std::string(KAVRA_GALLERY_TESTS) + "/fixtures/cat.png"), 0, &picture));
    KDKPtr<KSAGalleryItem> cat;
    ASSERT_TRUE(KSAGalleryItem::CreateFromObject(manager.get(), &cat, picture.Get(), 0, u"\\Gallery", manager->DataFolder()));
    ASSERT_TRUE(manager->AddItem(cat.Get(), true));
    const std::string preview = Data(U8(cat->GetPreviewFileName()));
    cat.Release();
    manager.reset(); // writes the index
    for (const auto& [keyword, regenerated] : {std::pair{u"repair", false}, {u"REPAIR", true}}) {
        SCOPED_TRACE(U8(keyword));
        std::filesystem::remove(preview);
        Line line({}, {keyword});
        ASSERT_TRUE(Start(&line.line));
        EXPECT_EQ(callback->Modes().repair, regenerated);
        callback.reset();
        EXPECT_EQ(std::filesystem::exists(preview), regenerated);
    }
}

} // namespace
