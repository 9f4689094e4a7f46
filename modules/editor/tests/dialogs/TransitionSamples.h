// Sample notebooks for the transition dialog, written with the native serializer into the test
// core's install folder "transitions", which is removed again when the object goes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "EditorTest.h"
#include "KOMEditorGlobals.h"
#include "KOMHelperSupport.h"
#include "kdk/KDKXML.h"
#include "kom/KOMObjectFactory.h"
#include "kpl/text.h"

// One sample page: its TRANSITION name (none when empty) and its set 1 steps.
struct TransitionSamplePage {
    std::u16string name;
    std::vector<KOM_TRANSITION> steps;
};

inline KOM_TRANSITION TransitionStep(uint32_t kind, float start, float duration, uint32_t value1, uint32_t value2 = 0,
                                     uint32_t flags = KOM_ANIMATION_STEP_CONTINUOUS)
{
    KOM_TRANSITION step{};
    step.set = 1;
    step.kind = kind;
    step.flags = flags;
    step.start = start;
    step.duration = duration;
    step.value1.u = value1;
    step.value2.u = value2;
    return step;
}

inline uint32_t TransitionFloat(float value)
{
    KOM_STEP_VALUE v{};
    v.f = value;
    return v.u;
}

class TransitionSamples {
public:
    TransitionSamples() : m_folder(editorCore.install->Install() + "/transitions")
    {
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    ~TransitionSamples() { std::filesystem::remove_all(m_folder); }
    TransitionSamples(const TransitionSamples&) = delete;
    TransitionSamples& operator=(const TransitionSamples&) = delete;

    // Gives `page` the name and steps of `sample`.
    static void Give(KOMPageObject* page, const TransitionSamplePage& sample)
    {
        KDKPtr<KOMAnimation> animation = KOMQuery<KOMAnimation>(page, IID_KOMAnimation);
        ASSERT_TRUE(animation.IsValid());
        animation->RemoveAnimationSet(1);
        for (const KOM_TRANSITION& step : sample.steps) ASSERT_TRUE(animation->AddAnimationStep(&step));
        if (sample.name.empty()) return;
        KDKPtr<KOSXMLDocument> document;
        const std::u16string xml = u"<TRANSITION><TITLE><STRING>" + sample.name + u"</STRING></TITLE></TRANSITION>";
        ASSERT_TRUE(KDKXMLFromString(xml.c_str(), &document));
        KDKPtr<KOSXMLElement> element;
        ASSERT_TRUE(document->GetDocumentElement(&element));
        page->SetMetaData(u"TRANSITION", element.Get(), 0);
    }
    // Writes a notebook `file` (in the folder) of one page per sample; a file that is not a
    // notebook when `pages` is empty.
    void Write(const std::string& file, const std::vector<TransitionSamplePage>& pages)
    {
        const std::string path = m_folder + "/" + file;
        if (pages.empty()) {
            std::ofstream(path) << "not a notebook";
            return;
        }
        KDKPtr<KOMObjectFactory> factory = KOMRootService<KOMObjectFactory>(IID_KOMObjectFactory);
        KDKPtr<KOMDocumentObject> document;
        ASSERT_TRUE(factory->CreateDocument(nullptr, &document));
        for (const TransitionSamplePage& sample : pages) {
            KDKPtr<KOMLayerObject> layer;
            ASSERT_TRUE(factory->CreateLayer(nullptr, &layer));
            KDKPtr<KOSList> layers;
            KDKObjectFactory->CreateList(&layers);
            layers->AddTail(layer.Get());
            KDKPtr<KOMPageObject> page;
            ASSERT_TRUE(factory->CreatePage(1024, 768, 0xFFFFFFFF, layers.Get(), &page));
            Give(page.Get(), sample);
            document->AddPage(page.Get());
        }
        KDKPtr<KOMSerializer> ink;
        KDKPtr<KOMSerializerManager> serializers = KOMRootService<KOMSerializerManager>(IID_KOMSerializerManager);
        ASSERT_TRUE(serializers->GetSerializer(u"ink", &ink));
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        list->AddTail(document.Get());
        ASSERT_EQ(ink->Save(list.Get(), kpl::FromUtf8(path).c_str(), 0, 0, nullptr, nullptr, 1), 0u);
    }
    // Copies the staged samples into the folder.
    void CopyStaged()
    {
        std::filesystem::copy(std::string(KAVRA_STAGE_DIR) + "/transitions", m_folder,
                              std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
    }

private:
    std::string m_folder;
};
