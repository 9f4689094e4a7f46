// Reading pad strokes through a stand-in recognition manager: the first handwriting recognizer
// is asked, each text result gives its plain text and a space, other results are left out, and
// without a manager or a recognizer nothing is read.
#include "ScribepadTest.h"

#include "OverlayRoot.h"
#include "kdk/KDKModule.h"
#include "kom/KOMObjectFactory.h"
#include "kos/KOSCollections.h"
#include "kos/KOSRoot.h"

namespace {

KDKPtr<KOMObjectFactory> Factory()
{
    KDKPtr<KOMObjectFactory> factory;
    KOSInterface* object = nullptr;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KOMObjectFactory, &object) && object != nullptr) {
        if (!object->QueryInterface(&IID_KOMObjectFactory, reinterpret_cast<void**>(&factory))) factory.Release();
        object->Release();
    }
    return factory;
}

// Answers the objects it was given; records the strokes it was asked to read.
class FakeRecognizer final : public KOMInkRecognizer {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = (*id == IID_KOMInkRecognizer || *id == IID_KOSInterface) ? this : nullptr;
        return *out != nullptr;
    }
    bool GetName(KOSString** out) override { return (*out = nullptr), false; }
    uint32_t GetId() override { return 1; }
    uint32_t GetKind() override { return 0; }
    bool Recognize(KOSCollection* input, KOSList** out, uint32_t, uint32_t) override
    {
        asked = input != nullptr ? input->GetCount() : 0;
        KOSList* list = nullptr; // handed out with its one reference
        if (!KDKObjectFactory->CreateList(&list) || list == nullptr) return false;
        for (const KDKPtr<KOMObject>& object : results) list->AddTail(object.Get());
        *out = list;
        return true;
    }
    std::vector<KDKPtr<KOMObject>> results;
    uint32_t asked = 0;
};

class FakeManager final : public KOMInkRecognitionManager {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = (*id == IID_KOMInkRecognitionManager || *id == IID_KOSInterface) ? this : nullptr;
        return *out != nullptr;
    }
    bool AddRecognizer(KOMInkRecognizer*, uint32_t*) override { return false; }
    bool RemoveRecognizer(uint32_t) override { return false; }
    bool GetRecognizer(uint32_t, KOMInkRecognizer**) override { return false; }
    bool GetRecognizers(uint32_t kind, KOSList** out, uint32_t) override
    {
        *out = nullptr;
        kinds.push_back(kind);
        if (recognizer == nullptr) return false;
        KOSList* list = nullptr; // handed out with its one reference
        if (!KDKObjectFactory->CreateList(&list) || list == nullptr) return false;
        list->AddTail(recognizer);
        *out = list;
        return true;
    }
    bool CanRecognize(uint32_t, KOMObject*, uint32_t) override { return false; }
    bool RecognizeSelection(uint32_t, KOMSelectionObject*, KOMLayerObject*, KOMDocumentObject*, uint32_t,
                            uint32_t) override
    {
        return false;
    }
    KOMInkRecognizer* recognizer = nullptr;
    std::vector<uint32_t> kinds;
};

class RecognitionTest : public ScribepadTest {
protected:
    void SetUp() override
    {
        ScribepadTest::SetUp();
        root.Attach(new OverlayRoot(scribepadCore.root));
        root->Set(IID_KOMInkRecognitionManager, &manager);
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
        ASSERT_TRUE(KDKConnectCore(root.Get(), u"app_scribepad.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        factory = Factory();
        ASSERT_TRUE(factory.IsValid());
    }
    void TearDown() override
    {
        factory.Release();
        ScribepadTest::TearDown();
    }
    KDKPtr<KOMObject> Text(const char16_t* rtf)
    {
        KDKPtr<KOMObject> text;
        EXPECT_TRUE(factory->CreateText(0, 0, 100, 40, 1.0f, 0, 0, 0, 255, rtf, &text));
        return text;
    }
    KDKPtr<KOMObject> Stroke()
    {
        const KOS_POINTF points[] = {{0, 0}, {10, 10}};
        KDKPtr<KOMObject> stroke;
        EXPECT_TRUE(factory->CreateStroke(points, 2, 2.0f, 0xFF000000, 255, 0, nullptr, &stroke));
        return stroke;
    }

    // The fakes outlive the root, which holds a reference to the manager until it goes.
    FakeManager manager;
    FakeRecognizer recognizer;
    KDKPtr<OverlayRoot> root;
    KDKPtr<KOMObjectFactory> factory;
};

TEST_F(RecognitionTest, TextResultsGiveTheirPlainTextEachWithASpace)
{
    manager.recognizer = &recognizer;
    recognizer.results = {Text(u"{\\rtf1 hello}"), Stroke(), Text(u"{\\rtf1 world}")};
    const std::vector<KDKPtr<KOMObject>> strokes = {Stroke(), Stroke(), Stroke()};
    EXPECT_EQ(KSARecognizeStrokes(strokes), u"hello world ");
    EXPECT_EQ(recognizer.asked, 3u);
    EXPECT_EQ(manager.kinds, std::vector<uint32_t>{0});
}

TEST_F(RecognitionTest, NoRecognizerOrNoManagerReadsNothing)
{
    const std::vector<KDKPtr<KOMObject>> strokes = {Stroke()};
    EXPECT_EQ(KSARecognizeStrokes(strokes), u"");
    root->Set(IID_KOMInkRecognitionManager, nullptr);
    EXPECT_EQ(KSARecognizeStrokes(strokes), u"");
}

} // namespace
