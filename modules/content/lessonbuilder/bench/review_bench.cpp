// The review step on the headless display: entering it (the page built from a 16-item pool of
// text items on a template of two topics of two categories) and finishing it (objective panel,
// regions, saved activity). Each round starts from a fresh copy of the empty template page.
#include <benchmark/benchmark.h>

#include "ActivityPool.h"
#include "KICReviewActivityStep.h"
#include "StepTest.h"

namespace {

constexpr int kItems = 16;

struct BenchReview {
    BenchReview()
    {
        StepEnvironment().SetUp();
        if (StepCore().root == nullptr || !KDKConnectCore(StepCore().root, u"lessonbuilder.krf") ||
            !KDKConnectGraphics() || !KDKConnectWindowSystem())
            return;
        StepCore().root->GetService(&IID_KOMObjectFactory, reinterpret_cast<KOSInterface**>(&objects));
        manager.Attach(new TableManager());
        KDKWindowFactory->CreateWindow(u"PANE", 0, 0, 800, 560, KWS_STYLE_VISIBLE, 0, nullptr, &pane);
        manager->pane = pane.Get();
        manager->activity.Attach(new KICActivityData());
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
        if (!MakeTextPool(colour.Get(), values, entities, service, pool)) return;
        KICActivityData* data = manager->activity.Get();
        info->AddRef();
        data->SetTemplate(info.Get());
        data->SetMode(KIC_ACTIVITY_MODE_TEXT);
        data->SetChoicePool(pool.Get());
        KDKPtr<KOSList> layers, members;
        layers.Attach(KICNewList());
        members.Attach(KICNewList());
        KDKPtr<KOMLayerObject> layer;
        objects->CreateLayer(members.Get(), &layer);
        layers->AddTail(layer.Get());
        objects->CreatePage(800, 600, 0xFFFFFFFF, layers.Get(), &page);
        step.Attach(new KICReviewActivityStep(manager.Get()));
    }

    KDKPtr<KOMObjectFactory> objects;
    KDKPtr<TableManager> manager;
    KDKPtr<KWSWindow> pane;
    KDKPtr<KICTemplateInfo> info;
    KDKPtr<KICActivityDataService> service;
    KDKPtr<KOSList> pool;
    KDKPtr<KOMPageObject> page;
    KDKPtr<KICReviewActivityStep> step;
};

BenchReview& Review()
{
    static BenchReview* review = new BenchReview; // lives to the end of the process
    return *review;
}

void BM_ReviewInitializeAndFinish(benchmark::State& state)
{
    BenchReview& review = Review();
    if (!review.step.IsValid() || !review.pool.IsValid() || review.pool->GetCount() != kItems) {
        state.SkipWithError("no review step or pool");
        return;
    }
    KICActivityData* data = review.manager->activity.Get();
    for (auto _ : state) {
        state.PauseTiming();
        data->SetTemplatePage(review.page.Get());
        state.ResumeTiming();
        review.step->Initialize(data, nullptr, false);
        review.step->StoreChoices(data);
    }
    state.counters["items"] = kItems;
}
BENCHMARK(BM_ReviewInitializeAndFinish)->Unit(benchmark::kMillisecond);

} // namespace
