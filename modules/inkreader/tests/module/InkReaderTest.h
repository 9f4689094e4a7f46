// The recognition module object in the test program, over a core started like a program's with
// the graphics module and the object model (whose ink recognition manager and object factory
// the module uses). Each test binds an engine library from a folder of its own: a scripted
// engine (tests/scripted) or ours from the stage.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HeadlessTestCore.h"
#include "InkDrawing.h"
#include "KIRScriptedEngine.h"
#include "KOSModuleImpl.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMTextObject.h"
#include "kom/KOMTypes.h"
#include "kpl/text.h"
#include "krtf/RtfReader.h"

inline HeadlessTestCore inkCore;

class InkReaderEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        inkCore.Start("inkreader", 56000, {"paintkit.so", "docmodel.so"}, 2,
                      {IID_KGSGraphicsFactory, IID_KOMObjectFactory, IID_KOMInkRecognitionManager});
    }
    void TearDown() override { inkCore.Stop(); }
};

inline const bool kInkReaderEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new InkReaderEnvironment);
    return true;
}();

// Whether a file of that path is mapped into the process.
inline bool IsMapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos) return true;
    return false;
}

class InkReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(inkCore.root, nullptr);
        folder = inkCore.install->Root() + "/engine-" + std::to_string(++s_folders);
        std::filesystem::create_directories(folder);
        module = new KOSModuleImpl(inkCore.root);
    }
    void TearDown() override
    {
        if (initialized) module->Uninitialize();
        module->Release();
    }

    // Puts `library` into the test's folder as the engine and initializes the module on it.
    bool Start(const std::string& library = KIR_SCRIPTED_ENGINE)
    {
        std::filesystem::copy_file(library, folder + "/inkengine.so", std::filesystem::copy_options::overwrite_existing);
        module->SetEngineFolder(kpl::FromUtf8(folder));
        initialized = module->Initialize();
        return initialized;
    }

    // The scripted engine's state while it is bound.
    KIRScriptedState* Script()
    {
        void* library = dlopen((folder + "/inkengine.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr) return nullptr;
        auto state = reinterpret_cast<KIRScriptedEngineStateFn>(dlsym(library, "KIRScriptedEngineState"));
        dlclose(library);
        return state != nullptr ? state() : nullptr;
    }

    KOMObjectFactory* Factory() { return KIRModule().factory.Get(); }
    KOMInkRecognitionManager* Manager() { return KIRModule().manager.Get(); }

    // The module's recognizer of that kind.
    KDKPtr<KOMInkRecognizer> Recognizer(uint32_t kind)
    {
        KDKPtr<KOMInkRecognizer> out;
        KDKPtr<KOSList> list;
        KOSInterface* first = nullptr;
        if (Manager() != nullptr && Manager()->GetRecognizers(kind, &list, 1) && list->GetHead(&first))
            first->QueryInterface(&IID_KOMInkRecognizer, reinterpret_cast<void**>(&out));
        return out;
    }

    KDKPtr<KOMObject> Stroke(const inktest::Stroke& points, uint32_t colour = 0xFF000000, float width = 2)
    {
        KDKPtr<KOMObject> stroke;
        Factory()->CreateStroke(reinterpret_cast<const KOS_POINTF*>(points.data()), static_cast<uint32_t>(points.size()),
                                width, colour, 255, 0, nullptr, &stroke);
        return stroke;
    }

    KDKPtr<KOSList> List(const std::vector<KOMObject*>& objects)
    {
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        for (KOMObject* o : objects) list->AddTail(o);
        return list;
    }

    // The objects of a result list, in order.
    static std::vector<KDKPtr<KOMObject>> Objects(KOSList* list)
    {
        std::vector<KDKPtr<KOMObject>> out;
        KDKPtr<KOSEnumeration> items;
        if (list == nullptr || !list->GetEnumeration(&items)) return out;
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr;
            KDKPtr<KOMObject> object;
            if (items->GetNextElement(&item) && item->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object)))
                out.push_back(object);
        }
        return out;
    }

    static std::vector<KOS_POINTF> PointsOf(KOMObject* object)
    {
        KDKPtr<KOMVariablePointObject> points;
        if (!object->QueryInterface(&IID_KOMVariablePointObject, reinterpret_cast<void**>(&points))) return {};
        return std::vector<KOS_POINTF>(points->GetPoints(), points->GetPoints() + points->GetPointCount());
    }

    // The RTF of a text object, read back.
    static krtf::RtfDocument RichText(KOMObject* object)
    {
        krtf::RtfDocument document;
        KDKPtr<KOMTextObject> text;
        KDKPtr<KOSString> rtf;
        if (object->QueryInterface(&IID_KOMTextObject, reinterpret_cast<void**>(&text)) && text->GetText(&rtf) &&
            rtf.IsValid() && rtf->GetBuffer() != nullptr)
            krtf::ReadRtf(std::u16string_view(rtf->GetBuffer()), document);
        return document;
    }

    static inline int s_folders = 0;
    std::string folder;
    KOSModuleImpl* module = nullptr;
    bool initialized = false;
};
