// Media clips inserted unconverted are converted in one run on the worker, with the progress
// reported over all clips of the run.
#include "BoardTest.h"
#include "UnusedMultimediaOperations.h"
#include "kdk/KDKMultimediaDeclarations.h"
#include "kom/KOMMultimediaObject.h"

namespace {

// A clip that must be converted; its conversion casts the percents given, then it is converted.
class ConvertingClip final : public KOMEditorCounted<UnusedClipOperations> {
public:
    explicit ConvertingClip(std::vector<uint32_t> percents, bool converted = false)
        : percents(std::move(percents)), converted(converted)
    {
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (*id == IID_KOMClipConversion) {
            *out = &m_conversion;
            AddRef();
            return true;
        }
        return Answer(this, id, out, IID_KMSMultimediaClip, IID_KOSInterface);
    }
    const GUID* GetTypeId() override { return &IID_KMSMultimediaClip; }
    bool Clone(KOSObject** out) override
    {
        *out = this;
        AddRef();
        return true;
    }
    int32_t Compare(KOSObject* other) override { return other == this ? 0 : 1; }
    bool WriteTo(KOSIO*, const char16_t*) override { return false; }
    bool GetExtension(KOSString** out) override { return *out = nullptr, false; }
    uint32_t GetPreviewImage(KGSImage** out, const char16_t*) override
    {
        if (out != nullptr) *out = nullptr;
        return 2;
    }

    std::vector<uint32_t> percents;
    std::atomic<bool> converted;
    std::atomic<int> conversions{0};
    std::atomic<int> silentConversions{0}; // without a progress listener

private:
    class Conversion final : public KOMClipConversion {
    public:
        explicit Conversion(ConvertingClip* clip) : m_clip(clip) {}
        uint32_t AddRef() override { return m_clip->AddRef(); }
        uint32_t Release() override { return m_clip->Release(); }
        bool QueryInterface(const GUID* id, void** out) override { return m_clip->QueryInterface(id, out); }
        bool IsConverted() override { return m_clip->converted; }
        bool Convert(KOSEventListener* progress) override
        {
            ++m_clip->conversions;
            if (progress == nullptr) ++m_clip->silentConversions;
            for (const uint32_t percent : m_clip->percents) {
                if (progress == nullptr) break;
                KOM_CLIP_PROGRESS_RECORD r{};
                r.size = sizeof r;
                r.code = KOSMakeEventCode(KOMEventType(KOM_EVENT_MULTIMEDIA), 3, 0);
                r.percent = percent;
                KDKPtr<KOSEvent> event;
                if (KDKEventFactory->CreateEvent(&r, &event)) progress->OnEvent(event.Get());
            }
            m_clip->converted = true;
            return true;
        }

    private:
        ConvertingClip* m_clip;
    };
    Conversion m_conversion{this};
};

class ClipsTest : public BoardTest {
protected:
    KDKPtr<KOMObject> Media(ConvertingClip* clip)
    {
        KDKPtr<KOMObject> object;
        EXPECT_TRUE(factory->CreateMultimedia(0, 0, 100, 80, 0, clip, nullptr, 0, &object));
        return object;
    }
    KDKPtr<ConvertingClip> Clip(std::vector<uint32_t> percents, bool converted = false)
    {
        KDKPtr<ConvertingClip> clip;
        clip.Attach(new ConvertingClip(std::move(percents), converted));
        return clip;
    }
    std::vector<int64_t> Progress()
    {
        std::vector<int64_t> out;
        for (const DocCall& c : boardControl->log.All())
            if (c.what == "OnConvertProgress") out.push_back(c.value);
        return out;
    }
};

} // namespace

TEST_F(ClipsTest, ThreeClipsOfAPastedGroupConvertInOneRunWithOverallProgress)
{
    MakeBoard();
    KDKPtr<ConvertingClip> clips[] = {Clip({100}), Clip({50}), Clip({0})};
    KDKPtr<KOSList> members;
    KDKObjectFactory->CreateList(&members);
    for (auto& clip : clips) members->AddTail(Media(clip.Get()).Get());
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(factory->CreateGroupFromList(members.Get(), &group));
    Layer(0)->AddObject(group.Get());
    ASSERT_TRUE(PumpUntil([&] { return boardControl->log.Count("OnConvertEnd") == 1; }));
    ASSERT_TRUE(WaitIdle());
    // Clip 1 at 100 % is a third, clip 2 (index 1) at 50 % is (100 + 50) / 300, clip 3 starts at 2/3.
    EXPECT_EQ(Progress(), (std::vector<int64_t>{33, 50, 67}));
    for (auto& clip : clips) EXPECT_EQ(clip->conversions, 1);
    EXPECT_EQ(board->log.Count("RefreshMultimediaObject"), 3u);
    EXPECT_EQ(boardControl->log.Count("OnConvertBegin"), 1u);
    EXPECT_EQ(manager->PendingClipCount(), 0u);
    // The worker called the controls, the window thread refreshed the views and reported progress.
    for (const DocCall& c : boardControl->log.All()) {
        if (c.what == "OnConvertProgress") {
            EXPECT_EQ(c.thread, std::this_thread::get_id());
        }
    }
}

TEST_F(ClipsTest, UndoingAnInsertionBeforeTheRunStartsIsSafe)
{
    MakeBoard();
    KDKPtr<ConvertingClip> clip = Clip({40});
    KDKPtr<KOMDocumentObject> document = Document();
    {
        KDKPtr<KOMObject> media = Media(clip.Get());
        document->BeginUndoGroup();
        Layer(0)->AddObject(media.Get());
        document->EndUndoGroup(0);
    }
    // The run is posted, not started: nothing has been pumped yet.
    ASSERT_EQ(manager->PendingClipCount(), 1u);
    document->Undo();
    document->ClearRedo(); // nothing else keeps the removed object
    ASSERT_EQ(Objects(0), 0u);
    ASSERT_TRUE(PumpUntil([&] { return boardControl->log.Count("OnConvertEnd") == 1; }));
    EXPECT_EQ(clip->conversions, 1);
    EXPECT_EQ(Progress(), (std::vector<int64_t>{40})) << "one clip: its own percent";
}

TEST_F(ClipsTest, TheScanFindsUnconvertedClipsBelowPagesLayersAndGroupsOnce)
{
    KDKPtr<ConvertingClip> waiting = Clip({});
    KDKPtr<ConvertingClip> done = Clip({}, true);
    KDKPtr<KOMDocumentObject> document = NewDocument(2);
    KDKPtr<KOSList> members;
    KDKObjectFactory->CreateList(&members);
    members->AddTail(Media(waiting.Get()).Get());
    members->AddTail(NewRectangle().Get());
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(factory->CreateGroupFromList(members.Get(), &group));
    CurrentLayer(PageAt(document.Get(), 1).Get())->AddObject(group.Get());
    CurrentLayer(PageAt(document.Get(), 0).Get())->AddObject(Media(done.Get()).Get());

    std::vector<KDKPtr<KOMObject>> pending;
    EXPECT_TRUE(KOMDocumentManagerImpl::ScanForClips(document.Get(), pending));
    EXPECT_TRUE(KOMDocumentManagerImpl::ScanForClips(document.Get(), pending)) << "found again";
    EXPECT_EQ(pending.size(), 1u) << "kept once";
    std::vector<KDKPtr<KOMObject>> none;
    EXPECT_FALSE(KOMDocumentManagerImpl::ScanForClips(PageAt(document.Get(), 0).Get(), none));
    EXPECT_FALSE(KOMDocumentManagerImpl::ScanForClips(nullptr, none));
    EXPECT_TRUE(none.empty());
}

TEST_F(ClipsTest, ALoadedNotebooksClipsAreConvertedAtOnceAndTheNotebookCountsAsChanged)
{
    // A notebook of another format holding an unconverted clip inside a group and a converted one.
    KDKPtr<ConvertingClip> waiting = Clip({30, 60}), done = Clip({}, true);
    KDKPtr<ScriptedSerializer> format;
    format.Attach(new ScriptedSerializer(u"clp", KOM_SERIALIZER_CAN_LOAD, KOM_SERIALIZER_WHOLE_DOCUMENT));
    format->load = [&](KOSList* documents, const std::u16string&, const char16_t*) -> uint32_t {
        KDKPtr<KOMDocumentObject> document = NewDocument(1);
        KDKPtr<KOSList> members;
        KDKObjectFactory->CreateList(&members);
        members->AddTail(Media(waiting.Get()).Get());
        KDKPtr<KOMGroupObject> group;
        if (!factory->CreateGroupFromList(members.Get(), &group)) return 1;
        CurrentLayer(PageAt(document.Get(), 0).Get())->AddObject(group.Get());
        CurrentLayer(PageAt(document.Get(), 0).Get())->AddObject(Media(done.Get()).Get());
        documents->AddTail(document.Get());
        return 0;
    };
    Register(format.Get());
    MakeBoard(KOM_DM_OPEN);
    manager->Open(Path("lesson.clp").c_str(), 0);
    ASSERT_TRUE(WaitIdle());
    Pump(50);
    EXPECT_TRUE(waiting->converted);
    EXPECT_EQ(waiting->silentConversions, 1) << "converted once, without progress";
    EXPECT_EQ(waiting->conversions, 1);
    EXPECT_EQ(done->conversions, 0);
    EXPECT_EQ(boardControl->log.Count("OnConvertBegin"), 0u) << "no conversion run of its own";
    EXPECT_EQ(manager->PendingClipCount(), 0u);
    EXPECT_TRUE(manager->IsModified());
    EXPECT_EQ(Document()->GetChildCount(), 1u);
}
