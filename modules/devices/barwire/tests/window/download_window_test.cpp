// The stored-ink download dialog, built from the module's package by the real window module on the
// headless display, over a storage whose events the test casts. A script runs on the GUI thread
// from a thread timer while the dialog's modal loop runs; each step waits for what the dialog
// should show before the next one casts more.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../BarDialogHarness.h"
#include "KCSDownloadWindow.h"
#include "HeadlessTestCore.h"
#include "TemporaryInstall.h"
#include "TestEnvironment.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSCore.h"
#include "kpl/display.h"
#include "kpl/named.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

struct KCSDownloadWindowTestPeer {
    static KWSModalDialogWindow* Dialog(KCSDownloadWindow* w) { return w->m_window; }
    static KWSRangeWindow* Progress(KCSDownloadWindow* w) { return w->m_progress.Get(); }
    static KWSWindow* Text(KCSDownloadWindow* w) { return w->m_text.Get(); }
    static KWSWindow* Display(KCSDownloadWindow* w) { return w->m_display.Get(); }
    static int32_t AnimationPosition(KCSDownloadWindow* w) { return w->m_position; }
};

namespace {

using Peer = KCSDownloadWindowTestPeer;
using DownloadScript = BarDialogScript<KCSDownloadWindow, Peer>;

const bool kDownloadEnvironmentAdded = AddBarDialogEnvironment("barwire_window", 51000);

// A storage that counts the dialog's calls and casts the events the test asks for on its own
// source, as a capture bar's protocol casts them from its device thread.
class ScriptedStorage final : public KCSLocalStorage {
public:
    ScriptedStorage()
    {
        KDKEventFactory->CreateEventSource(nullptr, nullptr, &source);
        type = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_LOCAL_STORAGE);
    }
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override { return --m_count; } // lives on the test's stack
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    int32_t GetCapacity() override { return 0x68000; }
    uint32_t GetStoredSize() override { return 0; }
    bool StartDownload() override
    {
        ++starts;
        return startAnswer;
    }
    bool CancelDownload() override
    {
        ++cancels;
        return true;
    }
    bool ShowDownloadWindow(KWSWindow*) override { return false; }
    uint32_t GetDownloadedSize() override { return 0; }
    int32_t GetDownloadRate() override { return 1; }
    bool ClearStorage() override { return false; }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = source.Get();
        source->AddRef();
        return true;
    }

    // Casts the event of `groupAndCode`; progress events carry `total` and `done`.
    void Cast(uint32_t groupAndCode, uint32_t total = 0, uint32_t done = 0)
    {
        KCS_STORAGE_PROGRESS_DATA record{};
        const bool progress = groupAndCode == KCS_STORAGE_PROGRESS || groupAndCode == KCS_STORAGE_DECODE_PROGRESS;
        record.size = progress ? sizeof record : sizeof(KOS_EVENT_DATA);
        record.code = KOSMakeEventCode(type, groupAndCode >> 8, groupAndCode & 0xFF);
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        record.total = total;
        record.done = done;
        KDKPtr<KOSEvent> event;
        ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
        source->Cast(event.Get());
    }

    KDKPtr<KOSEventSource> source;
    uint32_t type = 0;
    bool startAnswer = true;
    std::atomic<int> starts{0};
    std::atomic<int> cancels{0};

private:
    std::atomic<uint32_t> m_count{1};
};

class DownloadWindowTest : public ::testing::Test {
protected:
    // Runs a dialog over `storage` with the script; its result.
    int32_t RunScript(std::vector<Step> steps)
    {
        KCSDownloadWindow window(&storage);
        return DownloadScript::Run(window, std::move(steps));
    }

    // Waits for the dialog to have started the download.
    Step Started()
    {
        return [this] { return storage.starts == 1 && Peer::Progress(DownloadScript::window) != nullptr; };
    }
    Step Cast(uint32_t groupAndCode, uint32_t total = 0, uint32_t done = 0)
    {
        return [=, this] {
            storage.Cast(groupAndCode, total, done);
            return true;
        };
    }
    // Waits until the progress bar shows done of 0..total and the text holds `text`.
    static Step Shows(int32_t total, int32_t done, std::u16string text)
    {
        return [=] {
            KWSRangeWindow* progress = Peer::Progress(DownloadScript::window);
            int32_t minimum = -1, maximum = -1;
            progress->GetRange(&minimum, &maximum);
            return minimum == 0 && maximum == total && progress->GetRangePosition() == done &&
                   TextOf(Peer::Text(DownloadScript::window)).find(text) != std::u16string::npos;
        };
    }

    ScriptedStorage storage;
};

TEST_F(DownloadWindowTest, ShowsTheDownloadThenTheDecodingAndEndsWithOneWhenTheInkIsDecoded)
{
    const int32_t result = RunScript({
        Started(),
        // The display's animation runs from the dialog's timer.
        [] { return Peer::AnimationPosition(DownloadScript::window) >= 4; },
        Cast(KCS_STORAGE_PROGRESS, 1000, 250),
        Shows(1000, 250, u"(250 of 1000 bytes received)"),
        Cast(KCS_STORAGE_PROGRESS, 1000, 1000),
        Shows(1000, 1000, u"About 0 seconds left (1000 of 1000 bytes received)"),
        Cast(KCS_STORAGE_COMPLETE),
        [] {
            KCSDownloadWindow* w = DownloadScript::window;
            return TextOf(Peer::Dialog(w)) == u"Reading stored ink" && Peer::Progress(w)->GetRangePosition() == 0 &&
                   TextOf(Peer::Text(w)).empty();
        },
        Cast(KCS_STORAGE_DECODE_PROGRESS, 1000, 500),
        Shows(1000, 500, u"(500 of 1000 bytes read)"),
        Cast(KCS_STORAGE_DECODED),
    });
    EXPECT_EQ(result, KCSDownloadWindow::kDownloaded);
    EXPECT_EQ(storage.starts, 1);
    EXPECT_EQ(storage.cancels, 0) << "a finished download is not cancelled when its dialog goes";
}

TEST_F(DownloadWindowTest, CancelEndsWithTwoAndCancelsTheRunningDownload)
{
    const int32_t result = RunScript({
        Started(),
        Cast(KCS_STORAGE_PROGRESS, 4000, 100),
        Shows(4000, 100, u"(100 of 4000 bytes received)"),
        [] { return KDKWindowSystem->PostCommand(Peer::Dialog(DownloadScript::window), 2); },
    });
    EXPECT_EQ(result, KCSDownloadWindow::kCancelled);
    EXPECT_GE(storage.cancels, 1);
}

// Each failure the storage reports ends the dialog with 2, in the data phase and in the decoding.
TEST_F(DownloadWindowTest, FailuresEndWithTwo)
{
    for (const uint32_t failure : {KCS_STORAGE_FAILED, KCS_STORAGE_DECODE_FAILED}) {
        SCOPED_TRACE(failure);
        storage.starts = 0;
        const int32_t result = RunScript({
            Started(),
            Cast(KCS_STORAGE_PROGRESS, 10, 10),
            Cast(KCS_STORAGE_COMPLETE),
            Cast(failure),
        });
        EXPECT_EQ(result, KCSDownloadWindow::kCancelled);
    }
}

TEST_F(DownloadWindowTest, ADownloadThatCannotStartEndsAtOnceWithTwo)
{
    storage.startAnswer = false;
    EXPECT_EQ(RunScript({}), KCSDownloadWindow::kCancelled);
    EXPECT_EQ(storage.starts, 1);
    EXPECT_EQ(storage.cancels, 0) << "nothing was running to cancel";
}

} // namespace
