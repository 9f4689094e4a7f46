// The camera's view button (status bit 0): it starts the view program, or closes its running
// instance; in the view program itself the close is asked for without waiting for the end of the
// very process that asks.
#include <atomic>
#include <mutex>

#include "CamFeedTest.h"
#include "kos/KOSApplication.h"

namespace camfeed_test {
namespace {

// Counted but never deleted: the test owns them.
class RecordingInstance final : public KOSApplicationInstance {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = id != nullptr && (*id == IID_KOSApplicationInstance || *id == IID_KOSInterface) ? this : nullptr;
        return *out != nullptr;
    }
    bool GetApplication(KOSApplication**) override { return false; }
    uint32_t GetProcessId() override { return pid; }
    bool Activate(const char16_t*) override { return false; }
    bool Close(bool wait) override
    {
        std::lock_guard lock(mutex);
        closes.push_back(wait);
        return true;
    }
    bool WaitForExit(uint32_t) override { return false; }
    uint32_t pid = 0;
    std::mutex mutex;
    std::vector<bool> closes;
};

class RecordingApplication final : public KOSApplication {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool AddListener(KOSEventListener*) override { return false; }
    bool RemoveListener(KOSEventListener*) override { return false; }
    bool HasListener(KOSEventListener*) override { return false; }
    uint32_t GetFlags() override { return 0; }
    bool GetSystemName(KOSString**) override { return false; }
    bool GetName(KOSString**) override { return false; }
    bool GetManifestPath(KOSString**) override { return false; }
    bool GetTarget(KOSString**) override { return false; }
    bool GetAttribute(const char16_t*, KOSString**) override { return false; }
    bool FindInstance(uint32_t, KOSApplicationInstance**) override { return false; }
    bool GetInstances(KOSList** out) override
    {
        if (!KDKObjectFactory->CreateList(out)) return false;
        if (running) (*out)->AddTail(&instance);
        return true;
    }
    bool RemoveInstances(bool) override { return false; }
    bool Launch(const char16_t*, KOSApplicationInstance**) override
    {
        ++launches;
        return false;
    }
    std::atomic<bool> running{false};
    std::atomic<int> launches{0};
    RecordingInstance instance;
};

class RecordingApplications final : public KOSApplicationManager {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = (id != nullptr && *id == IID_KOSApplicationManager) ? this : nullptr;
        return *out != nullptr;
    }
    bool AddListener(KOSEventListener*) override { return false; }
    bool RemoveListener(KOSEventListener*) override { return false; }
    bool HasListener(KOSEventListener*) override { return false; }
    bool GetApplications(KOSList**, uint32_t) override { return false; }
    bool GetApplication(const char16_t* name, KOSApplication** out) override
    {
        *out = std::u16string(name) == KDC_VIEW_APP_ID ? &view : nullptr;
        return *out != nullptr;
    }
    bool GetCurrentApplication(KOSApplicationInstance**) override { return false; }
    bool FindInstance(uint32_t, KOSApplicationInstance**) override { return false; }
    bool RemoveInstances(bool) override { return false; }
    RecordingApplication view;
};

using ViewButton = CamFeedTest;

TEST_F(ViewButton, LaunchesTheViewProgramOrClosesItsInstance)
{
    RecordingApplications applications;
    overlay->Set(IID_KOSApplicationManager, &applications);
    Write("status", "0x80");
    ASSERT_TRUE(manager->Start());
    KDKPtr<KDCDocumentCameraDevice> camera;
    ASSERT_TRUE(FirstCamera(camera));
    ASSERT_TRUE(camera->Open());
    ASSERT_TRUE(WaitForCommand("0x300901"));
    std::this_thread::sleep_for(250ms);
    const auto closes = [&] {
        std::lock_guard lock(applications.view.instance.mutex);
        return applications.view.instance.closes;
    };
    const auto waitFor = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(10ms);
        return done();
    };

    // No instance runs: the program is launched.
    Write("status", "0x81");
    ASSERT_TRUE(waitFor([&] { return applications.view.launches == 1; }));

    // Another process's instance: closed, and the camera waits for its end.
    applications.view.running = true;
    applications.view.instance.pid = static_cast<uint32_t>(getpid()) + 1;
    Write("status", "0x80");
    ASSERT_TRUE(waitFor([&] { return closes().size() == 1; }));
    EXPECT_TRUE(closes()[0]);

    // The instance is this very process (the view program's own camera): asked to close without
    // waiting, since its end would wait for this call.
    applications.view.instance.pid = static_cast<uint32_t>(getpid());
    Write("status", "0x81");
    ASSERT_TRUE(waitFor([&] { return closes().size() == 2; }));
    EXPECT_FALSE(closes()[1]);
    EXPECT_EQ(applications.view.launches, 1);
    camera->Close();
    overlay->Forget(IID_KOSApplicationManager);
}

} // namespace
} // namespace camfeed_test
