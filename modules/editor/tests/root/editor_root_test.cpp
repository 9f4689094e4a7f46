// The editor as another module meets it: a core of a system process loads canvasedit from an
// install copied from the staged one, and this program, linking nothing of the editor, finds its
// services in the root by their ids, follows the tools' events and draws with the current pen.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TemporaryInstall.h"
#include "TestEnvironment.h"
#include "kdk/KDKCore.h"
#include "kom/KOMDocumentManager.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMEditorTools.h"
#include "kom/KOMObject.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMObjectPen.h"
#include "kom/KOMPointObjects.h"
#include "kom/KOMTypes.h"
#include "kos/KOSApplication.h"
#include "kos/KOSCore.h"
#include "kpl/display.h"
#include "kpl/named.h"

namespace {

bool ApplicationCallback(void*, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (kind != KOS_APP_KIND_APPLICATION_MESSAGE) return true;
    auto function = reinterpret_cast<bool (*)(void*)>(message->code);
    return function(reinterpret_cast<void*>(message->word1));
}

template <class T>
KDKPtr<T> Service(KOSRoot* root, const GUID& id)
{
    KDKPtr<T> typed;
    KOSInterface* service = nullptr;
    if (root->GetService(&id, &service) && service != nullptr) {
        service->QueryInterface(&id, reinterpret_cast<void**>(&typed));
        service->Release();
    }
    return typed;
}

class EditorRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kpl::SelectDisplayBackend(kpl::DisplayBackend::Headless));
        rendezvous = "kavra-editor-root-" + std::to_string(getpid());
        name = std::make_unique<EnvGuard>("KAVRA_BUS_RENDEZVOUS", rendezvous);
        port = std::make_unique<EnvGuard>("KAVRA_BUS_PORT", std::to_string(50007 + (getpid() % 1000) * 10));
        install = std::make_unique<TemporaryInstall>("editor-root", KAVRA_STAGE_DIR);
        for (const char* module : {"framekit.so", "paintkit.so", "docmodel.so", "activitystandin.so", "canvasedit.so"})
            std::filesystem::copy_file(std::string(KAVRA_STAGE_DIR) + "/system/" + module,
                                       install->Install() + "/system/" + module);
        library = dlopen((install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(library, "CreateCore"));
        ASSERT_NE(create, nullptr);
        core = create(KOS_CORE_SYSTEM_PROCESS);
        ASSERT_NE(core, nullptr);
        // The object model too: a system process loads it only when asked.
        const GUID wanted[] = {IID_KOMObjectFactory, IID_KOMObjectViewFactory, IID_KOMEditorTools};
        ASSERT_TRUE(core->Start(KOS_START_SERVICES, ApplicationCallback, nullptr, wanted, 3));
        root = core->GetRoot();
        ASSERT_TRUE(KDKConnectCore(root, nullptr));
    }
    void TearDown() override
    {
        KDKDisconnectCore();
        if (root != nullptr) root->Release();
        if (core != nullptr) {
            core->Stop();
            core->Release();
        }
        if (library != nullptr) dlclose(library);
        install.reset();
        kpl::UnlinkNamedObject(kpl::NamedKind::Mutex, rendezvous);
        kpl::UnlinkNamedObject(kpl::NamedKind::Section, rendezvous);
    }

    std::string rendezvous;
    std::unique_ptr<EnvGuard> name;
    std::unique_ptr<EnvGuard> port;
    std::unique_ptr<TemporaryInstall> install;
    void* library = nullptr;
    KOSCore* core = nullptr;
    KOSRoot* root = nullptr;
};

} // namespace

TEST_F(EditorRootTest, TheToolsAndTheirPenServeAnotherModule)
{
    KDKPtr<KOMObjectViewFactory> views = Service<KOMObjectViewFactory>(root, IID_KOMObjectViewFactory);
    ASSERT_TRUE(views.IsValid());
    KDKPtr<KOMEditorTools> tools = Service<KOMEditorTools>(root, IID_KOMEditorTools);
    ASSERT_TRUE(tools.IsValid());
    KDKPtr<KOMEditor> editor;
    EXPECT_TRUE(tools->QueryInterface(&IID_KOMEditor, reinterpret_cast<void**>(&editor)));

    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(tools->GetEventSource(&source));
    KDKPtr<KOSEventQueue> queue;
    ASSERT_TRUE(KDKEventFactory->CreateEventQueue(&queue));
    ASSERT_TRUE(source->AddQueue(queue.Get()));
    tools->SetCurrentTool(KOM_TOOL_SELECTION);
    tools->SetCurrentTool(KOM_TOOL_PEN);
    KDKPtr<KOSEvent> event;
    ASSERT_TRUE(queue->Peek(&event));
    const uint32_t toolsType = KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_EDITOR_TOOLS);
    EXPECT_EQ(event->GetType(), (toolsType & 0xFFF) << 16);
    source->RemoveQueue(queue.Get());

    KDKPtr<KOMObjectPen> pen;
    EXPECT_EQ(tools->GetCurrentTool(&pen), KOM_TOOL_PEN);
    ASSERT_TRUE(pen.IsValid());
    pen->PenDown(10, 10, 0, 0, 0);
    for (uint32_t i = 1; i < 99; ++i) pen->PenMove(10.0f + i, 10.0f + (i % 7), i, 0, 0);
    KDKPtr<KOMObject> stroke;
    ASSERT_TRUE(pen->PenUp(110, 12, 99, &stroke, 0, 0));
    ASSERT_TRUE(stroke.IsValid());
    EXPECT_EQ(stroke->GetType(), static_cast<uint32_t>(KOM_TYPE_STROKE));
    EXPECT_EQ(stroke->GetLineWidth(), 4.0f);
    EXPECT_EQ(stroke->GetLineColor(), 0xFF000000u);
    KDKPtr<KOMVariablePointObject> points;
    ASSERT_TRUE(stroke->QueryInterface(&IID_KOMVariablePointObject, reinterpret_cast<void**>(&points)));
    EXPECT_GT(points->GetPointCount(), 1u);

    // The view classes are not part of the module yet: the factory answers false and null.
    KDKPtr<KOMDocumentManager> manager;
    EXPECT_FALSE(views->CreateDocumentManager(u"notebook", nullptr, 0, &manager));
    EXPECT_FALSE(manager.IsValid());
}
