// The review step on the headless display: entering it (the page built from a 16-item pool on a
// template of two topics of two categories) and finishing it (objective panel, regions, saved
// activity), once with text items and once with picture items. Each picture is read, as the
// content repository reads an asset, from a notebook of its own holding a coloured square. Each
// round starts from a fresh copy of the empty template page.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "ActivityPool.h"
#include "KICReviewActivityStep.h"
#include "StepTest.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTextObject.h"

namespace {

constexpr int kItems = 16;

// Where the picture notebooks lie while the process runs.
std::string PictureFolder() { return "/tmp/review-bench-pictures-" + std::to_string(getpid()); }

// The first object of the notebook at `path`, as the content repository gives an asset's object.
KDKPtr<KOMObject> FirstObject(KOMSerializer* native, const std::u16string& path)
{
    KDKPtr<KOMObject> object;
    KDKPtr<KOSList> documents;
    documents.Attach(KICNewList());
    native->Load(documents.Get(), path.c_str(), nullptr, nullptr, 1);
    KOSInterface* first = nullptr;
    KDKPtr<KOMDocumentObject> document;
    KDKPtr<KOMPageObject> page;
    KDKPtr<KOMLayerObject> layer;
    if (documents->GetHead(&first) && first != nullptr &&
        first->QueryInterface(&IID_KOMDocumentObject, reinterpret_cast<void**>(&document)) &&
        document->GetCurrentPage(&page) && page.IsValid() && page->GetCurrentLayer(&layer) && layer.IsValid())
        layer->GetChild(0, &object);
    return object;
}

struct BenchReview {
    BenchReview()
    {
        StepEnvironment().SetUp();
        // The core's temporary install goes with the process (the environment is never torn down).
        if (StepCore().install != nullptr) {
            static const std::string root = StepCore().install->Root();
            std::atexit([] { std::filesystem::remove_all(root); });
        }
        if (StepCore().root == nullptr || !KDKConnectCore(StepCore().root, u"lessonbuilder.krf") ||
            !KDKConnectGraphics() || !KDKConnectWindowSystem())
            return;
        StepCore().root->GetService(&IID_KOMObjectFactory, reinterpret_cast<KOSInterface**>(&objects));
        manager.Attach(new TableManager());
        KDKWindowFactory->CreateWindow(u"PANE", 0, 0, 800, 560, KWS_STYLE_VISIBLE, 0, nullptr, &pane);
        manager->pane = pane.Get();
        manager->activity.Attach(new KICActivityData());
        text.Attach(new KICActivityData());
        pictures.Attach(new KICActivityData());
        info = MakeTemplate("/tmp/review-bench-" + std::to_string(getpid()) + ".kwt",
                            R"(<T><ID>two</ID><CHOICEPOOL OBJECT_INDEX="0"/><OBJECTIVE>Sort them</OBJECTIVE>
<TOPIC><CATEGORY OBJECT_INDEX="1"><AREA OBJECT_INDEX="5"/></CATEGORY><CATEGORY OBJECT_INDEX="2"><AREA OBJECT_INDEX="6"/>
</CATEGORY></TOPIC><TOPIC><CATEGORY OBJECT_INDEX="3"><AREA OBJECT_INDEX="7"/></CATEGORY>
<CATEGORY OBJECT_INDEX="4"><AREA OBJECT_INDEX="8"/></CATEGORY></TOPIC></T>)");
        std::remove(("/tmp/review-bench-" + std::to_string(getpid()) + ".kwt").c_str());
        info->SetObjectBounds(0, 0, 420, 800, 180, nullptr);
        for (uint16_t i = 0; i < 4; ++i) {
            info->SetObjectBounds(1 + i, 200.0f * i, 0, 200, 40, nullptr);
            info->SetObjectBounds(5 + i, 200.0f * i, 40, 200, 360, nullptr);
        }
        int32_t id = 0;
        const auto item = [&id](KIC_ITEM_TYPE type, const std::u16string& key) {
            KDKPtr<KICItem> made;
            made.Attach(new KICItemImpl(++id, type, nullptr));
            made->SetName(KIC_NAME_KEY, key.c_str());
            made->SetName(u"en_us", key.c_str());
            return made;
        };
        KDKPtr<KICItem> colour = item(KIC_ITEM_TYPE_ATTRIBUTE, u"COLOR");
        std::vector<KDKPtr<KICItem>> values = {item(KIC_ITEM_TYPE_VALUE, u"Red"), item(KIC_ITEM_TYPE_VALUE, u"Blue")};
        for (uint32_t t = 0; t < 2; ++t) {
            KIC_TOPIC_DATA topic = info->GetTopic(t);
            topic.ChosenAttribute = colour;
            for (uint32_t c = 0; c < 2; ++c) {
                KIC_CATEGORY_DATA category = topic.Categories.GetAt(c);
                category.ChosenValue = values[c];
                topic.Categories.SetAt(c, category);
            }
            info->SetTopic(t, topic);
        }
        std::vector<KDKPtr<KICItem>> entities;
        for (int i = 0; i < kItems; ++i) entities.push_back(item(KIC_ITEM_TYPE_ENTITY, u"Animal " + std::u16string(1, char16_t(u'A' + i))));
        // Each entity's picture: a notebook holding a square in a colour of its own.
        KDKPtr<KOMSerializerManager> serializers;
        if (!StepCore().root->GetService(&IID_KOMSerializerManager, reinterpret_cast<KOSInterface**>(&serializers)) ||
            !serializers->GetSerializer(u"ink", &native))
            return;
        std::filesystem::create_directories(PictureFolder());
        std::atexit([] { std::filesystem::remove_all(PictureFolder()); });
        KDKPtr<PictureAssets> assets;
        assets.Attach(new PictureAssets());
        for (int i = 0; i < kItems; ++i) {
            const std::u16string key = u"Animal " + std::u16string(1, char16_t(u'A' + i));
            const std::u16string path = kpl::FromUtf8(PictureFolder() + "/" + std::to_string(i) + ".ink");
            KDKPtr<KOMObject> square;
            KDKPtr<KOSList> members, layers, pages;
            members.Attach(KICNewList());
            layers.Attach(KICNewList());
            pages.Attach(KICNewList());
            objects->CreateRectangle(0, 0, 120, 120, 1, 0xFF000000, 0, 0xFF000000 | (0x0F3A71u * (i + 1) & 0xFFFFFF),
                                     0xFF, &square);
            members->AddTail(square.Get());
            KDKPtr<KOMLayerObject> squareLayer;
            KDKPtr<KOMPageObject> squarePage;
            if (!objects->CreateLayer(members.Get(), &squareLayer)) return;
            layers->AddTail(squareLayer.Get());
            if (!objects->CreatePage(200, 200, 0xFFFFFFFF, layers.Get(), &squarePage)) return;
            pages->AddTail(squarePage.Get());
            if (native->Save(pages.Get(), path.c_str(), 0, 0, nullptr, nullptr, 1) != 0) return;
            KOMSerializer* serializer = native.Get();
            assets->objects[u"[" + key + u"]"] = [serializer, path] { return FirstObject(serializer, path); };
        }
        if (!MakeTextPool(colour.Get(), values, entities, service, pool) ||
            !MakeTextPool(colour.Get(), values, entities, pictureService, picturePool, assets.Get(),
                          KIC_ACTIVITY_MODE_IMAGE))
            return;
        info->AddRef();
        text->SetTemplate(info.Get());
        text->SetMode(KIC_ACTIVITY_MODE_TEXT);
        text->SetChoicePool(pool.Get());
        info->AddRef();
        pictures->SetTemplate(info.Get());
        pictures->SetMode(KIC_ACTIVITY_MODE_IMAGE);
        pictures->SetChoicePool(picturePool.Get());
        KDKPtr<KOSList> layers, members;
        layers.Attach(KICNewList());
        members.Attach(KICNewList());
        KDKPtr<KOMLayerObject> layer;
        objects->CreateLayer(members.Get(), &layer);
        layers->AddTail(layer.Get());
        objects->CreatePage(800, 600, 0xFFFFFFFF, layers.Get(), &page);
        textStep.Attach(new KICReviewActivityStep(manager.Get()));
        pictureStep.Attach(new KICReviewActivityStep(manager.Get()));
    }

    KDKPtr<KOMObjectFactory> objects;
    KDKPtr<TableManager> manager;
    KDKPtr<KWSWindow> pane;
    KDKPtr<KICTemplateInfo> info;
    KDKPtr<KOMSerializer> native;
    KDKPtr<KICActivityDataService> service, pictureService;
    KDKPtr<KOSList> pool, picturePool;
    KDKPtr<KICActivityData> text, pictures;
    KDKPtr<KOMPageObject> page;
    KDKPtr<KICReviewActivityStep> textStep, pictureStep;
};

BenchReview*& ReviewHeld()
{
    static BenchReview* review = nullptr;
    return review;
}

BenchReview& Review()
{
    if (ReviewHeld() == nullptr) ReviewHeld() = new BenchReview;
    return *ReviewHeld();
}

// Enters and finishes the step on `data` (16 items) in each round.
void EnterAndFinish(benchmark::State& state, KICReviewActivityStep* step, KICActivityData* data, KOSList* pool)
{
    if (step == nullptr || pool == nullptr || pool->GetCount() != kItems) {
        state.SkipWithError("no review step or pool");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        data->SetTemplatePage(Review().page.Get());
        state.ResumeTiming();
        step->Initialize(data, nullptr, false);
        step->StoreChoices(data);
    }
    // Every item of the pool made its object on the page.
    KDKPtr<KOMLayerObject> layer;
    uint32_t placed = 0, texts = 0;
    if (step->GetPage() != nullptr && step->GetPage()->GetCurrentLayer(&layer))
        for (uint32_t i = 0; i < layer->GetChildCount(); ++i) {
            KDKPtr<KOMObject> child;
            KDKPtr<KOSObject> home;
            KDKPtr<KOMTextObject> text;
            if (!layer->GetChild(i, &child) || !child->GetMetaData(u"HOME_LOCATION", &home)) continue;
            ++placed;
            if (child->QueryInterface(&IID_KOMTextObject, reinterpret_cast<void**>(&text))) ++texts;
        }
    if (placed != kItems) state.SkipWithError("not every item was placed");
    state.counters["items"] = placed;
    state.counters["texts"] = texts;
}

void BM_ReviewInitializeAndFinish(benchmark::State& state)
{
    BenchReview& review = Review();
    EnterAndFinish(state, review.textStep.Get(), review.text.Get(), review.pool.Get());
}
BENCHMARK(BM_ReviewInitializeAndFinish)->Unit(benchmark::kMillisecond);

void BM_ReviewInitializeAndFinishPictures(benchmark::State& state)
{
    BenchReview& review = Review();
    EnterAndFinish(state, review.pictureStep.Get(), review.pictures.Get(), review.picturePool.Get());
}
BENCHMARK(BM_ReviewInitializeAndFinishPictures)->Unit(benchmark::kMillisecond);

} // namespace

// The bench's objects, the SDK's connections and the core with its modules go before the process
// ends: released later, from static destructors, they would call into modules and a core already
// gone.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window module's stop waits for every window to be gone: the pane (and the steps' windows
    // in it) is closed first.
    if (BenchReview* review = ReviewHeld()) {
        if (review->pane.IsValid()) review->pane->Close();
        PumpWindowMessages(30);
        delete review;
        ReviewHeld() = nullptr;
    }
    KDKDisconnectWindowSystem();
    KDKDisconnectGraphics();
    StepEnvironment().TearDown();
    return 0;
}
