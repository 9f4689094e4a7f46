// The vote view module in a system-process core on the headless display, with the staged window,
// graphics, multimedia, vote model and vote device modules. The test makes the module object
// itself (its SDK is the test's own) and starts it, so the settings object is the bus host here.
// The master vote device is that of a scripted base unit whose callback records what the device
// asked of it; the test casts the master's assessment reports and responses on its source. The
// test thread is the GUI thread: managers' events arrive while it pumps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CollectionItems.h"
#include "GuiQueue.h"
#include "HeadlessTestCore.h"
#include "KOSModuleImpl.h"
#include "KVMVoteViewManagerImpl.h"
#include "KVMVoteViewModule.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kms/KMSMultimedia.h"
#include "kpl/format.h"
#include "kpl/registry.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kvd/KVDDevice.h"
#include "kvm/KVMModel.h"
#include "kvm/KVMVoteView.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

// The pixels of a bitmap picture, row by row; none when it is not a bitmap.
inline std::vector<uint32_t> Pixels(KGSImage* image)
{
    KDKPtr<KGSBitmapImage> bitmap;
    if (image == nullptr || !image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)))
        return {};
    std::vector<uint32_t> pixels(size_t{bitmap->GetWidth()} * bitmap->GetHeight());
    if (!bitmap->GetPixels(pixels.data())) pixels.clear();
    return pixels;
}

namespace pollscreen_test {

inline HeadlessTestCore screenCore;

class CoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        screenCore.Start("pollscreen", 54600, {"framekit.so", "paintkit.so", "mediakit.so", "pollengine.so", "pollpads.so"},
                         KOS_CORE_SYSTEM_PROCESS,
                         {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                          IID_KMSMultimediaFactory, IID_KMSMultimediaManager, IID_KMSMultimediaSystem, IID_KMSAudioManager, IID_KVMManager, IID_KVDDeviceManager},
                         [](TemporaryInstall& install) {
                             EXPECT_EQ(kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, install.Root() + "/machine.db"),
                                       kpl::ERROR_SUCCESS);
                         });
    }
    void TearDown() override
    {
        KDKDisconnectCore();
        screenCore.Stop();
    }
};

inline const bool environmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new CoreEnvironment);
    return true;
}();

inline std::u16string Text(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer()) : u""; }

// Runs script steps on the GUI thread while a modal loop runs: a step answers true when done, and
// one that answers false runs again at the next tick. The dialog in front gets 0xDEAD after 20 s.
class DialogScript {
public:
    using Step = std::function<bool()>;

    explicit DialogScript(std::vector<Step> steps)
    {
        Steps() = std::move(steps);
        Deadline() = kpl::GetTickCount64() + 20000;
        m_timer = kpl::SetTimer(nullptr, 0, 10, &Tick);
    }
    ~DialogScript()
    {
        kpl::KillTimer(nullptr, m_timer);
        EXPECT_TRUE(Steps().empty()) << Steps().size() << " steps left";
        Steps().clear();
    }
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    // The modal dialog in front; null when none is.
    static KDKPtr<KWSModalDialogWindow> Front()
    {
        KDKPtr<KWSWindow> front;
        KDKPtr<KWSModalDialogWindow> dialog;
        if (KDKWindowSystem->GetForegroundWindow(&front) && front.IsValid())
            front->QueryInterface(&IID_KWSModalDialogWindow, reinterpret_cast<void**>(&dialog));
        return dialog;
    }

private:
    static std::vector<Step>& Steps()
    {
        static std::vector<Step> steps;
        return steps;
    }
    static uint64_t& Deadline()
    {
        static uint64_t deadline = 0;
        return deadline;
    }
    static void Tick(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD)
    {
        if (!Steps().empty()) {
            Step step = Steps().front();
            if (step()) Steps().erase(Steps().begin());
        }
        if (kpl::GetTickCount64() > Deadline()) {
            Deadline() = UINT64_MAX;
            ADD_FAILURE() << "the dialog did not end in time";
            if (KDKPtr<KWSModalDialogWindow> dialog = Front(); dialog.IsValid()) dialog->EndModal(0xDEAD);
        }
    }

    kpl::UINT_PTR m_timer = 0;
};

// What the base unit is asked to do.
class RecordingUnit final : public KVDDeviceCallback {
public:
    bool SetOption(uint32_t) override { return true; }
    bool Restart() override { return true; }
    bool StartAssessment(KVDAssessment* assessment) override
    {
        started.emplace_back(assessment);
        return true;
    }
    bool StopAssessment() override
    {
        ++stops;
        return true;
    }
    bool UpdateFeedback(KOSCollection* feedback, uint32_t) override
    {
        std::vector<std::pair<uint32_t, uint32_t>> sent;
        for (KOSInterface* item : Items(feedback)) {
            auto* entry = static_cast<KVDFeedback*>(item);
            sent.emplace_back(entry->GetState(), entry->GetValue());
        }
        feedback_.push_back(sent);
        return true;
    }
    std::vector<KDKPtr<KVDAssessment>> started;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> feedback_;
    int stops = 0;
};

// What the manager tells its host.
class RecordingHost final : public KVMVoteViewManagerCallback {
public:
    void OnDeviceConnectionChanged(KVDDevice*) override { ++deviceChanges; }
    void OnClassChanged(KVMClass* cls) override { renamed.push_back(cls->GetId()); }
    void OnSessionChanged() override { ++sessionChanges; }
    void OnAssessmentStarted() override { ++started; }
    void OnAssessmentStopped() override { ++stopped; }
    void OnActivityEnded() override { ++ended; }
    void OnClassSelected(const char16_t* name) override { selected.emplace_back(name); }
    int deviceChanges = 0, sessionChanges = 0, started = 0, stopped = 0, ended = 0;
    std::vector<uint32_t> renamed;
    std::vector<std::u16string> selected;
};

// The toolbar's side, recorded.
class RecordingToolbar final : public KVMToolbarLink {
public:
    void UpdateState() override { ++updates; }
    void AddClass(KVMClass*) override {}
    void RemoveClass(KVMClass*) override {}
    void RenameClass(KVMClass* cls) override { renamed.push_back(cls->GetId()); }
    void SelectClassByName(const char16_t* name) override { selected.emplace_back(name); }
    void UpdateAttendance(KVMStudent*) override {}
    void RemoveAnsweredStudent(KVMStudent*) override {}
    void UpdateRaisedHands() override {}
    void SetResponseCount(uint32_t count) override { counts.push_back(count); }
    void StartTimers() override {}
    void StopTimers() override {}
    int updates = 0;
    std::vector<uint32_t> counts, renamed;
    std::vector<std::u16string> selected;
};

class PollScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(screenCore.root, nullptr);
        module = new KOSModuleImpl(screenCore.root);
        ASSERT_TRUE(module->Initialize());
        EmptyGradebook();
        ClearDeviceStore();
        // One manager of the system process counts the raised hands: the page's or the test's.
        KOSModuleImpl::MakesSettingsPage() = WithSettingsPage();
        ASSERT_TRUE(module->Start());
        ASSERT_TRUE(KVMVoteView().settings.IsValid() && KVMVoteView().settings->IsUsable());
        model = KVMVoteView().model;
        ASSERT_TRUE(model.IsValid());
        ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"host", 0, 0, 300, 200, 0, 0, nullptr, &window));
    }
    void TearDown() override
    {
        managers.clear();
        if (unit.IsValid()) unit->Disconnect();
        unit.Release();
        master.Release();
        if (window.IsValid()) window->Close();
        PumpUntil([] { return true; });
        window.Release();
        model.Release();
        if (module != nullptr) {
            module->Stop();
            module->Uninitialize();
            module->Release();
        }
        ASSERT_TRUE(KDKConnectCore(screenCore.root, nullptr));
    }

    virtual bool WithSettingsPage() const { return false; }

    void EmptyGradebook()
    {
        KDKPtr<KVMManager> votes = KVMVoteView().model;
        KDKPtr<KOSList> classes, students;
        votes->GetClasses(&classes);
        for (KOSInterface* item : Items(classes.Get())) votes->DeleteClass(static_cast<KVMClass*>(item));
        votes->GetStudents(&students);
        for (KOSInterface* item : Items(students.Get())) votes->DeleteStudent(static_cast<KVMStudent*>(item));
    }
    static void ClearDeviceStore()
    {
        KDKPtr<KOSRegistry> store;
        if (KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &store) && store->Open(KOS_REGISTRY_SECTION_SYSTEM, u""))
            store->DeleteKey(u"KVD", true);
        // The vote settings too: each test starts from the defaults.
        if (KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &store) && store->Open(KOS_REGISTRY_SECTION_SYSTEM, u""))
            store->DeleteKey(u"KVM", true);
    }

    // A connected base unit of `handsets` handsets; its master device is the tracked one.
    void ConnectUnit(uint32_t handsets = 32)
    {
        const KVD_DEVICE_INFO info{0x37C67E07, 5, handsets};
        ASSERT_TRUE(KVMVoteView().deviceFactory->CreateDevice(u"unit", 0x01000011, 0x11, &info, &unit));
        ASSERT_TRUE(unit->Connect(&recorder, nullptr));
        KDKPtr<KOSList> devices;
        KVMVoteView().devices->GetDevices(&devices, 1);
        for (KOSInterface* item : Items(devices.Get()))
            if (static_cast<KVDDevice*>(item)->GetUnitCode() == KVD_MASTER_ID) master = KDKPtr<KVDDevice>(static_cast<KVDDevice*>(item));
        ASSERT_TRUE(master.IsValid());
    }

    KVMVoteViewManagerImpl* NewManager(KVMVoteViewManagerCallback* callback)
    {
        KDKPtr<KVMVoteViewManager> made;
        made.Attach(new KVMVoteViewManagerImpl(window.Get(), callback));
        managers.push_back(made);
        return static_cast<KVMVoteViewManagerImpl*>(made.Get());
    }

    // A class of `count` students on handsets 0 to count - 1.
    KDKPtr<KVMClass> NewClass(const char16_t* name, int count, std::vector<KDKPtr<KVMStudent>>* students = nullptr)
    {
        KDKPtr<KVMClass> cls;
        EXPECT_TRUE(model->CreateClass(name, false, &cls));
        for (int i = 0; i < count; ++i) {
            KDKPtr<KVMStudent> student;
            const std::string first = "S" + std::to_string(i);
            EXPECT_TRUE(model->CreateStudent(std::u16string(first.begin(), first.end()).c_str(), u"", u"Doe", false,
                                             &student));
            cls->AddStudent(student.Get());
            cls->SetHandset(student.Get(), i);
            if (students != nullptr) students->push_back(student);
        }
        return cls;
    }

    // A manager of the host and the toolbar on the master device, with a current class of `count`
    // students and a session started.
    KVMVoteViewManagerImpl* PollingManager(int count, std::vector<KDKPtr<KVMStudent>>* students,
                                           KDKPtr<KVMClass>& cls, KDKPtr<KVMSession>& session)
    {
        KVMVoteViewManagerImpl* manager = NewManager(&host);
        ConnectUnit();
        EXPECT_TRUE(PumpUntil([&] { return manager->IsDeviceConnected(); }, 10));
        cls = NewClass(u"Math", count, students);
        manager->SetClass(cls.Get());
        manager->SetToolbar(&toolbar);
        EXPECT_TRUE(manager->StartSession(0));
        manager->GetSession(&session);
        return manager;
    }

    uint32_t DeviceEvent(uint32_t group, uint32_t code) const
    {
        return KOSMakeEventCode(KVMVoteView().deviceEventType, group, code);
    }
    // The master reports the start or the stop of its assessment.
    void Report(uint32_t code)
    {
        KVD_DEVICE_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = DeviceEvent(KVD_GROUP_ASSESSMENT, code);
        record.device = master.Get();
        record.deviceAccessor = KOSEventAccessor;
        Cast(record);
    }
    // A handset's answer reaches the master.
    void Answer(uint32_t handset, uint32_t answer, uint32_t questionId = 0, uint32_t time = 5)
    {
        KDKPtr<KVDResponse> response;
        ASSERT_TRUE(KVMVoteView().deviceFactory->CreateResponse(&response));
        response->SetHandset(handset);
        response->SetAnswer(answer);
        response->SetQuestionId(questionId);
        response->SetTime(time);
        responses.push_back(response);
        KVD_RESPONSE_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = DeviceEvent(KVD_GROUP_ASSESSMENT, KVD_RESPONSE);
        record.device = master.Get();
        record.deviceAccessor = KOSEventAccessor;
        record.response = response.Get();
        record.responseAccessor = KOSEventAccessor;
        Cast(record);
    }
    template <class Record>
    void Cast(Record& record)
    {
        KDKPtr<KOSEventSource> source;
        ASSERT_TRUE(master->GetEventSource(&source));
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        KDKPtr<KOSEvent> event;
        ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
        source->Cast(event.Get());
    }

    // Serves the GUI queue for a moment, so that queued events arrive.
    static void Settle(int milliseconds = 150)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        PumpUntil([&] { return std::chrono::steady_clock::now() > end; });
    }

    KOSModuleImpl* module = nullptr;
    KDKPtr<KVMManager> model;
    KDKPtr<KWSWindow> window;
    RecordingUnit recorder;
    RecordingHost host;
    RecordingToolbar toolbar;
    KDKPtr<KVDDevice> unit, master;
    std::vector<KDKPtr<KVMVoteViewManager>> managers;
    std::vector<KDKPtr<KVDResponse>> responses;
};

} // namespace pollscreen_test
