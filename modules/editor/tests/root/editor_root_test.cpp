// The editor as another module meets it: a core of a system process loads canvasedit from an
// install copied from the staged one, and this program, linking nothing of the editor, finds its
// services in the root by their ids, follows the tools' events, draws with the current pen and
// opens a notebook through a document manager.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <memory>
#include <string>

#include "CoreTestHelpers.h"
#include "TemporaryInstall.h"
#include "TestEnvironment.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kom/KOMDocumentManager.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMEditorTools.h"
#include "kom/KOMObject.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMObjectPen.h"
#include "kom/KOMPointObjects.h"
#include "kom/KOMTypes.h"
#include "kom/KOMContainers.h"
#include "kom/KOMView.h"
#include "kws/KWSWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kpl/time.h"
#include "kpl/window.h"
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

class EditorRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kpl::SelectDisplayBackend(kpl::DisplayBackend::Headless));
        rendezvous = "kavra-editor-root-" + std::to_string(getpid());
        name = std::make_unique<EnvGuard>("KAVRA_BUS_RENDEZVOUS", rendezvous);
        port = std::make_unique<EnvGuard>("KAVRA_BUS_PORT", std::to_string(50007 + (getpid() % 1000) * 10));
        install = std::make_unique<TemporaryInstall>("editor-root", KAVRA_STAGE_DIR);
        for (const char* module : {"framekit.so", "paintkit.so", "docmodel.so", "mediakit.so", "helpview.so",
                                   "assetmodel.so", "packstore.so", "lessonbuilder.so", "canvasedit.so"})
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
    KDKPtr<KOMObjectViewFactory> views = RootService<KOMObjectViewFactory>(root, IID_KOMObjectViewFactory);
    ASSERT_TRUE(views.IsValid());
    KDKPtr<KOMEditorTools> tools = RootService<KOMEditorTools>(root, IID_KOMEditorTools);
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

    // A document manager needs a host window.
    KDKPtr<KOMDocumentManager> manager;
    EXPECT_FALSE(views->CreateDocumentManager(u"notebook", nullptr, 0, &manager));
    EXPECT_FALSE(manager.IsValid());
}

namespace {

// A host's callbacks: the threads of the load notices and the last page report.
class HostControl final : public KOMControl {
public:
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override { return --m_count; } // lives on the test's stack
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    void OnCommandStates(KOM_COMMAND_STATE*, uint32_t) override {}
    bool OnCommand(uint32_t) override { return false; }
    void OnLoadBegin() override { beginThread = std::this_thread::get_id(); }
    void OnLoadEnd() override
    {
        endThread = std::this_thread::get_id();
        ended = true;
    }
    void OnLoadProgress(uint32_t, uint32_t, uint32_t) override {}
    void OnSaveBegin() override {}
    void OnSaveEnd() override {}
    void OnSaveProgress(uint32_t, uint32_t, uint32_t) override {}
    void OnConvertBegin() override {}
    void OnConvertEnd() override {}
    void OnConvertProgress(uint32_t) override {}
    void OnDeviceAttached(KCSDevice*) override {}
    void OnDeviceDetached() override {}
    void OnDeviceConnectionChanged(KCSDevice*) override {}
    void OnDocumentRenamed(KOMDocumentObject*) override {}
    void OnModifiedChanged(bool) override {}
    void OnPageChanged(uint32_t current, uint32_t count) override
    {
        currentPage = current;
        pageCount = count;
    }
    bool QueryHost(const char16_t*, uint32_t, uint32_t, uint32_t*) override { return false; }
    void OnClosed() override {}

    std::thread::id beginThread, endThread;
    std::atomic<bool> ended{false};
    std::atomic<uint32_t> currentPage{0xFFFFFFFF}, pageCount{0};

private:
    std::atomic<uint32_t> m_count{1};
};

} // namespace

TEST_F(EditorRootTest, ADocumentManagerOpensANotebookOnItsWorker)
{
    ASSERT_TRUE(KDKConnectWindowSystem());
    KDKPtr<KOMObjectViewFactory> views = RootService<KOMObjectViewFactory>(root, IID_KOMObjectViewFactory);
    KDKPtr<KOMObjectFactory> objects = RootService<KOMObjectFactory>(root, IID_KOMObjectFactory);
    KDKPtr<KOMSerializerManager> serializers = RootService<KOMSerializerManager>(root, IID_KOMSerializerManager);
    ASSERT_TRUE(views.IsValid() && objects.IsValid() && serializers.IsValid());

    // A notebook of three pages on disk.
    KDKPtr<KOMDocumentObject> written;
    ASSERT_TRUE(objects->CreateDocument(nullptr, &written));
    for (int i = 0; i < 3; ++i) {
        KDKPtr<KOMLayerObject> layer;
        ASSERT_TRUE(objects->CreateLayer(nullptr, &layer));
        KDKPtr<KOSList> layers;
        KDKObjectFactory->CreateList(&layers);
        layers->AddTail(layer.Get());
        KDKPtr<KOMPageObject> page;
        ASSERT_TRUE(objects->CreatePage(1024, 768, 0xFFFFFFFF, layers.Get(), &page));
        written->AddPage(page.Get());
    }
    KDKPtr<KOSList> list;
    KDKObjectFactory->CreateList(&list);
    list->AddTail(written.Get());
    KDKPtr<KOMSerializer> ink;
    ASSERT_TRUE(serializers->GetSerializer(u"ink", &ink));
    const std::string file = install->Install() + "/../week1.ink";
    const std::u16string path(file.begin(), file.end());
    ASSERT_EQ(ink->Save(list.Get(), path.c_str(), 0, 0, nullptr, nullptr, 1), 0u);

    KDKPtr<KWSWindow> host;
    ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"Notebook", 0, 0, 640, 480, KWS_STYLE_VISIBLE, 0, nullptr, &host));
    KDKPtr<KOMDocumentManager> manager;
    ASSERT_TRUE(views->CreateDocumentManager(u"Notebook", host.Get(), 0x1 | 0x40, &manager));
    HostControl control;
    manager->AddControl(&control);
    manager->Start(path.c_str(), 0, nullptr);
    EXPECT_FALSE(host->IsEnabled()) << "disabled while the worker loads";
    // This thread is the window thread: it serves the worker's calls until the load has ended.
    auto serveUntil = [](const std::function<bool()>& done) {
        const uint64_t end = kpl::GetTickCount64() + 20000;
        while (!done() && kpl::GetTickCount64() < end) {
            kpl::MSG message{};
            while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) kpl::DispatchMessage(&message);
            kpl::MsgWaitForMultipleObjects(0, nullptr, false, 2, kpl::QS_ALLINPUT);
        }
    };
    serveUntil([&] { return control.ended && host->IsEnabled(); });
    ASSERT_TRUE(control.ended);
    EXPECT_TRUE(host->IsEnabled());
    EXPECT_NE(control.beginThread, std::this_thread::get_id());
    EXPECT_NE(control.endThread, std::this_thread::get_id());
    EXPECT_EQ(control.currentPage, 0u);
    EXPECT_EQ(control.pageCount, 3u);
    KDKPtr<KOSString> opened;
    ASSERT_TRUE(manager->GetFilePath(&opened));
    EXPECT_EQ(std::u16string(opened->GetBuffer()), path);
    KDKPtr<KOMDocumentObject> document;
    ASSERT_TRUE(manager->GetDocument(&document));
    EXPECT_EQ(document->GetChildCount(), 3u);

    manager->RemoveControl(&control);
    manager.Release();
    host->Close();
    serveUntil([&] { return !host->IsVisible(); });
    host.Release();
    KDKDisconnectWindowSystem();
}
