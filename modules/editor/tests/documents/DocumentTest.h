// The document manager's tests run on the editor's test core with the window system attached: a
// real host window on the headless display, whose thread is the test's, the editor's settings,
// tools and message manager (over a fake message object) in the module's state, and views and
// host callbacks that record what the manager tells them. Message boxes and the manager's other
// windows answer through scripts.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../helpers/HelperTest.h"
#include "DocumentRecorders.h"
#include "FakeMessageObject.h"
#include "KOMDocumentManagerImpl.h"
#include "KOMDocumentWindows.h"
#include "KOMEditorToolsImpl.h"
#include "KOMMessageManagerImpl.h"
#include "KOMSettingsManagerImpl.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"
#include "kom/KOMView.h"
#include "kos/KOSRegistry.h"
#include "KOSRefCounted.h"
#include "kpl/msgbox.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowEvents.h"
#include "kws/KWSWindowFactory.h"
#include "KOMDocumentFiles.h"
#include "KOMPageQueries.h"

// A serializer for the tests' own extensions: its Load and Save run the functions given.
class ScriptedSerializer final : public KOSRefCounted<KOMSerializer, KOSAtomicCount> {
public:
    using LoadFunction = std::function<uint32_t(KOSList* documents, const std::u16string& path, const char16_t* password)>;
    using SaveFunction = std::function<uint32_t(KOSCollection* objects, const std::u16string& path)>;
    ScriptedSerializer(std::u16string extension, uint32_t capabilities, uint32_t modes)
        : extension(std::move(extension)), capabilities(capabilities), modes(modes)
    {
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOMSerializer, IID_KOSInterface);
    }
    bool GetExtension(KOSString** out) override { return KOMMakeString(extension, out); }
    bool GetDescription(KOSString** out) override { return KOMMakeString(u"Test " + extension, out); }
    uint32_t GetCapabilities() override { return capabilities; }
    uint32_t GetModeFlags(uint32_t) override { return modes; }
    uint32_t Load(KOSList* documents, const char16_t* path, const char16_t* password, KOSEventListener*,
                  uint32_t) override
    {
        return load ? load(documents, path, password) : 1;
    }
    uint32_t Save(KOSCollection* objects, const char16_t* path, uint32_t, uint32_t, const char16_t*, KOSEventListener*,
                  uint32_t) override
    {
        return save ? save(objects, path) : 1;
    }

    std::u16string extension;
    uint32_t capabilities;
    uint32_t modes;
    LoadFunction load;
    SaveFunction save;
};

// What a scripted message box was asked.
struct AskedBox {
    std::u16string caption;
    std::u16string text;
    kpl::UINT type;
};

class DocumentTest : public HelperTest {
protected:
    void SetUp() override
    {
        HelperTest::SetUp();
        ASSERT_TRUE(KDKConnectWindowSystem());
        KDKEventManager::Startup();
        KOMEditorState& state = KOMEditorModule();
        state.settingsManager.Attach(KOMSettingsManagerImpl::Create());
        state.editorTools.Attach(KOMEditorToolsImpl::Create());
        state.serializerManager = KOMRootService<KOMSerializerManager>(IID_KOMSerializerManager);
        KDKPtr<KOSRegistry> applications;
        ASSERT_TRUE(KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_USER, &applications));
        ASSERT_TRUE(applications->Create(KOS_REGISTRY_SECTION_APPLICATIONS, u""));
        applications->DeleteKey(u"Notebook", true);
        state.messageManager.Attach(KOMMessageManagerImpl::Create(0, &messages));
        ASSERT_TRUE(state.messageManager.IsValid());
        const uint32_t self = KDKSystem->GetProcessId();
        state.messageManager->processRunning = [self](uint32_t pid) { return pid == self; };
        ASSERT_TRUE(state.serializerManager.IsValid());
        folder = ::testing::TempDir() + "documents." + std::to_string(getpid()) + "." +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        kpl::SetMessageBoxScript([this](const kpl::MessageBoxRequest& request) {
            boxes.push_back({request.caption, request.text, request.type});
            return answer ? answer(request) : static_cast<int>(kpl::IDOK);
        });
        ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"Host", 10, 10, 400, 300, KWS_STYLE_VISIBLE | KWS_STYLE_CAPTION,
                                                   0, nullptr, &host));
    }
    void TearDown() override
    {
        Drop();
        if (host.IsValid()) host->Close();
        host.Release();
        Pump(20);
        for (const auto& extension : added) KOMEditorModule().serializerManager->RemoveSerializer(extension.c_str());
        for (auto& s : replaced) KOMEditorModule().serializerManager->AddSerializer(s.Get());
        replaced.clear();
        kpl::SetMessageBoxScript({});
        KOMSetFileWindowScript({});
        KOMEditorModule().messageManager.Release();
        KDKEventManager::Shutdown();
        KDKDisconnectWindowSystem();
        std::filesystem::remove_all(folder);
        HelperTest::TearDown();
    }

    // Serves the window thread's messages for about `ms` milliseconds.
    static void Pump(uint32_t ms)
    {
        const uint64_t end = kpl::GetTickCount64() + ms;
        do {
            kpl::MSG message{};
            while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
                kpl::TranslateMessage(&message);
                kpl::DispatchMessage(&message);
            }
            kpl::MsgWaitForMultipleObjects(0, nullptr, false, 2, kpl::QS_ALLINPUT);
        } while (kpl::GetTickCount64() < end);
    }
    // Serves the window thread until `done` holds (or a long while has passed).
    static bool PumpUntil(const std::function<bool()>& done, uint64_t limitMs = 20000)
    {
        const uint64_t end = kpl::GetTickCount64() + limitMs;
        while (!done()) {
            if (kpl::GetTickCount64() > end) return false;
            kpl::MSG message{};
            while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
                kpl::TranslateMessage(&message);
                kpl::DispatchMessage(&message);
            }
            kpl::MsgWaitForMultipleObjects(0, nullptr, false, 2, kpl::QS_ALLINPUT);
        }
        return true;
    }

    // Waits for the manager's work to end, then lets it go with its views and controls.
    void Drop()
    {
        if (manager.IsValid()) {
            // A closed host window is neither enabled nor visible any more.
            PumpUntil([&] {
                return !manager->EventManager()->IsProcessing() && (host->IsEnabled() || !host->IsVisible());
            });
            for (auto& v : views) manager->RemoveView(v.Get());
            for (auto& c : controls) manager->RemoveControl(c.Get());
        }
        manager.Release();
        for (auto& v : views) v->window.Release();
        views.clear();
        controls.clear();
        Pump(10);
    }
    // A manager over the host window with one recording view (active) and one control.
    void Make(uint32_t flags)
    {
        manager.Attach(KOMDocumentManagerImpl::Create(u"Lesson", host.Get(), flags));
        ASSERT_TRUE(manager.IsValid());
        views.emplace_back(new RecordingView());
        views.back()->Release();
        controls.emplace_back(new RecordingControl());
        controls.back()->Release();
        manager->AddControl(controls.back().Get());
        manager->AddView(views.back().Get());
        manager->SetActiveView(views.back().Get());
    }
    RecordingView& View() { return *views.front().Get(); }
    RecordingControl& Control() { return *controls.front().Get(); }
    KDKPtr<KOMDocumentObject> Document()
    {
        KDKPtr<KOMDocumentObject> document;
        manager->GetDocument(&document);
        return document;
    }
    std::u16string FilePath()
    {
        KDKPtr<KOSString> path;
        return manager->GetFilePath(&path) ? KOMText(path.Get()) : std::u16string();
    }
    // Waits until the running load or save has ended and the host window is enabled again (for at
    // most `limitMs`: a save of tens of megabytes takes minutes under the sanitizers).
    bool WaitIdle(uint64_t limitMs = 20000)
    {
        return PumpUntil([&] { return !manager->EventManager()->IsProcessing() && host->IsEnabled(); }, limitMs) &&
               PumpUntil([&] { return host->IsEnabled(); }, limitMs);
    }
    std::u16string Path(const std::string& name) const { return kpl::FromUtf8(folder + "/" + name); }
    // Writes a notebook of `pages` pages with the native serializer.
    std::u16string WriteNotebook(const std::string& name, uint32_t pages)
    {
        KDKPtr<KOMDocumentObject> document = NewDocument(pages);
        KDKPtr<KOMSerializer> ink;
        EXPECT_TRUE(KOMEditorModule().serializerManager->GetSerializer(u"ink", &ink));
        KDKPtr<KOSList> list = ListOf({document.Get()});
        const std::u16string path = Path(name);
        EXPECT_EQ(ink->Save(list.Get(), path.c_str(), 0, 0, nullptr, nullptr, 1), 0u);
        return path;
    }
    // Files `serializer` in the registry for the test; an earlier one of its extension comes back
    // at the end.
    void Register(ScriptedSerializer* serializer)
    {
        KDKPtr<KOMSerializer> earlier;
        if (KOMEditorModule().serializerManager->GetSerializer(serializer->extension.c_str(), &earlier) &&
            earlier.IsValid())
            replaced.push_back(earlier);
        else
            added.push_back(serializer->extension);
        ASSERT_TRUE(KOMEditorModule().serializerManager->AddSerializer(serializer));
    }
    std::vector<std::u16string> RecentFiles()
    {
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        KOMEditorModule().messageManager->GetRecentFiles(list.Get());
        return KOMStringsOfList(list.Get());
    }
    static std::vector<std::u16string> KOMStringsOfList(KOSList* list)
    {
        std::vector<std::u16string> out;
        for (KOSInterface* item : Items(list)) {
            KDKPtr<KOSString> text = KOMQuery<KOSString>(item, IID_KOSString);
            if (text.IsValid()) out.push_back(KOMText(text.Get()));
        }
        return out;
    }
    // Answers the file window with the path's folder and name.
    void ChooseFile(const std::u16string& path)
    {
        KOMSetFileWindowScript([path, this](const KOM_FILE_WINDOW_REQUEST& request, std::u16string& folder,
                                            std::u16string& name) {
            fileRequests.push_back(request);
            const size_t slash = path.rfind(u'/');
            folder = path.substr(0, slash + 1);
            name = path.substr(slash + 1);
            return true;
        });
    }
    // Casts a window event of `family` and `code` about `window` to the manager's listener.
    void SendKey(KWSWindow* window, KWS_KEY_CODE key)
    {
        KWS_KEY_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = KOSMakeEventCode(KOMEventType(KOM_EVENT_WINDOW), KWS_FAMILY_INPUT, KWS_INPUT_KEY_DOWN);
        record.window = window;
        record.windowAccessor = KOSEventAccessor;
        record.key = key;
        Cast(&record);
    }
    void Cast(KOS_EVENT_DATA* record)
    {
        KDKPtr<KOSEvent> event;
        ASSERT_TRUE(KDKEventFactory->CreateEvent(record, &event));
        manager->Listener()->OnEvent(event.Get());
    }

    FakeMessageFactory messages;
    KDKPtr<KWSWindow> host;
    KDKPtr<KOMDocumentManagerImpl> manager;
    std::vector<KDKPtr<RecordingView>> views;
    std::vector<KDKPtr<RecordingControl>> controls;
    std::vector<AskedBox> boxes;
    std::function<int(const kpl::MessageBoxRequest&)> answer;
    std::vector<KOM_FILE_WINDOW_REQUEST> fileRequests;
    std::vector<std::u16string> added;
    std::vector<KDKPtr<KOMSerializer>> replaced;
    std::string folder;
};
