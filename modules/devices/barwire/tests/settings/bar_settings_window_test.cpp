// The capture bar's settings dialog, built from the module's package by the real window module on
// the headless display, over a test and a storage of the test's own: the versions, the memory
// gauge and its clear button, the environmental test's texts and progress, and the end on a lost
// link. A script runs on the GUI thread from a thread timer while the dialog's modal loop runs.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "../BarDialogHarness.h"
#include "KBSProtocolImpl.h"
#include "KCSBarSettingsWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

struct KCSBarSettingsWindowTestPeer {
    static KWSModalDialogWindow* Dialog(barwire::KCSDeviceSettingsWindow* w) { return w->m_window; }
    static KWSRangeWindow* Memory(barwire::KCSDeviceSettingsWindow* w) { return w->m_memory.Get(); }
    static KWSWindow* Clear(barwire::KCSDeviceSettingsWindow* w) { return w->m_clearButton.Get(); }
    static KWSRangeWindow* Progress(barwire::KCSDeviceSettingsWindow* w) { return w->m_testProgress.Get(); }
    static KWSWindow* Infrared(barwire::KCSDeviceSettingsWindow* w) { return w->m_infraredText.Get(); }
    static KWSWindow* Ultrasound(barwire::KCSDeviceSettingsWindow* w) { return w->m_ultrasoundText.Get(); }
    static KWSWindow* Analyze(barwire::KCSDeviceSettingsWindow* w) { return w->m_analyzeButton.Get(); }
    static uint16_t AnalyzeCommand(barwire::KCSDeviceSettingsWindow* w) { return w->m_analyzeCommand; }
    static int32_t ClearCommand(barwire::KCSDeviceSettingsWindow* w) { return w->m_clearCommand; }
};

namespace {

using Peer = KCSBarSettingsWindowTestPeer;
using Window = barwire::KCSDeviceSettingsWindow;
using Script = BarDialogScript<Window, Peer>;

const bool kSettingsEnvironment = AddBarDialogEnvironment("barwire_settings", 51200);

// Lives on the test's stack: reference counts are not kept.
template <class T>
class Unowned : public T {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
};

// A test whose results the script casts on its source, as the bar's protocol does.
class ScriptedTest final : public Unowned<KCSEnvironmentalTest> {
public:
    ScriptedTest()
    {
        KDKEventFactory->CreateEventSource(nullptr, nullptr, &source);
        type = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_ENVIRONMENTAL_TEST);
        lost = KDKEventFactory->GetEventType(&KBS_EVENT_TYPE_LINK_LOST);
    }
    bool StartTest() override
    {
        ++starts;
        return true;
    }
    bool IsTestSupported() override { return true; }
    int32_t GetUltrasoundResult() override { return -1; }
    int32_t GetInfraredResult() override { return -1; }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = source.Get();
        source->AddRef();
        return true;
    }
    void CastResult(int32_t ultrasound, int32_t infrared)
    {
        KCS_TEST_RESULT_DATA record{};
        record.size = sizeof record;
        record.code = KOSMakeEventCode(type, 0, 0);
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        record.ultrasound = ultrasound;
        record.infrared = infrared;
        Cast(record);
    }
    void CastProgress(int32_t percent)
    {
        KCS_TEST_PROGRESS_DATA record{};
        record.size = sizeof record;
        record.code = KOSMakeEventCode(type, 0, 1);
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        record.percent = percent;
        Cast(record);
    }
    void CastLost() { Cast({sizeof(KOS_EVENT_DATA), KOSMakeEventCode(lost, 0, 0), source.Get(), KOSEventAccessor}); }

    KDKPtr<KOSEventSource> source;
    uint32_t type = 0;
    uint32_t lost = 0;
    std::atomic<int> starts{0};

private:
    void Cast(const KOS_EVENT_DATA& record)
    {
        KDKPtr<KOSEvent> event;
        ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
        source->Cast(event.Get());
    }
};

class CountingStorage final : public Unowned<KCSLocalStorage> {
public:
    int32_t GetCapacity() override { return 0x68000; }
    uint32_t GetStoredSize() override { return stored; }
    bool StartDownload() override { return false; }
    bool CancelDownload() override { return false; }
    bool ShowDownloadWindow(KWSWindow*) override { return false; }
    uint32_t GetDownloadedSize() override { return 0; }
    int32_t GetDownloadRate() override { return 1; }
    bool ClearStorage() override
    {
        ++clears;
        stored = 0;
        return true;
    }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = nullptr;
        return false;
    }
    uint32_t stored = 1000;
    int clears = 0;
};

std::u16string StringOf(const char16_t* name) { return KDKGetString(name); }

class BarSettingsWindowTest : public ::testing::Test {
protected:
    int32_t Run(Window& window, std::vector<Step> steps) { return Script::Run(window, std::move(steps)); }
    static Step Opened() { return [] { return Peer::Dialog(Script::window) != nullptr && Peer::Progress(Script::window) != nullptr; }; }
    static Step Post(std::function<uint16_t()> command)
    {
        return [=] { return KDKWindowSystem->PostCommand(Peer::Dialog(Script::window), command()); };
    }
    // Some element of the dialog shows `text` (an element is named by its text once that is set).
    static Step ShowsElement(std::u16string text)
    {
        return [=] {
            KWSModalDialogWindow* dialog = Peer::Dialog(Script::window);
            for (uint32_t i = 0; i < dialog->GetElementCount(); ++i) {
                KDKPtr<KWSWindow> element;
                if (dialog->GetElementAt(i, &element) && TextOf(element.Get()) == text) return true;
            }
            return false;
        };
    }

    ScriptedTest test;
    CountingStorage storage;
};

TEST_F(BarSettingsWindowTest, ShowsTheVersionsAndTheTestsResults)
{
    Window window(&test, &storage, 0x010A, 0x0233, 0x0107);
    const int32_t result = Run(window, {
        Opened(),
        ShowsElement(u"1.10"),
        ShowsElement(u"2.51"),
        ShowsElement(u"1.07"),
        Post([] { return Peer::AnalyzeCommand(Script::window); }),
        [this] {
            return test.starts == 1 && !Peer::Analyze(Script::window)->IsEnabled() &&
                   TextOf(Peer::Infrared(Script::window)) == StringOf(u"STR_ENVIRONMENTAL_RESULT_TESTING");
        },
        [this] {
            test.CastProgress(100);
            return true;
        },
        [] { return Peer::Progress(Script::window)->GetRangePosition() == 100; },
        [this] {
            test.CastResult(0, 100);
            return true;
        },
        [] {
            return TextOf(Peer::Ultrasound(Script::window)) == StringOf(u"STR_ENVIRONMENTAL_RESULT_PASSED") &&
                   TextOf(Peer::Infrared(Script::window)) == StringOf(u"STR_ENVIRONMENTAL_RESULT_FAILED") &&
                   Peer::Analyze(Script::window)->IsEnabled() && TextOf(Peer::Analyze(Script::window)) == StringOf(u"STR_TEST");
        },
        // A test that never ended counts as failed.
        [this] {
            test.CastResult(-1, 65);
            return true;
        },
        [] {
            return TextOf(Peer::Ultrasound(Script::window)) == StringOf(u"STR_ENVIRONMENTAL_RESULT_FAILED") &&
                   TextOf(Peer::Infrared(Script::window)) == StringOf(u"STR_ENVIRONMENTAL_RESULT_PASSED");
        },
        Post([] { return uint16_t{1}; }),
    });
    EXPECT_EQ(result, 1);
}

TEST_F(BarSettingsWindowTest, TheMemoryGaugeClearsTheStoredInk)
{
    Window window(&test, &storage, 0, 0, 0);
    const int32_t result = Run(window, {
        Opened(),
        [] {
            KWSRangeWindow* memory = Peer::Memory(Script::window);
            int32_t minimum = -1, maximum = -1;
            memory->GetRange(&minimum, &maximum);
            return minimum == 0 && maximum == 0x68000 && memory->GetRangePosition() == 1000 &&
                   Peer::Clear(Script::window)->IsEnabled();
        },
        Post([] { return static_cast<uint16_t>(Peer::ClearCommand(Script::window)); }),
        [] { return Peer::Memory(Script::window)->GetRangePosition() == 0 && !Peer::Clear(Script::window)->IsEnabled(); },
        Post([] { return uint16_t{2}; }),
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(storage.clears, 1);
}

TEST_F(BarSettingsWindowTest, WithoutInkMemoryThereIsNoGaugeAndALostLinkEndsTheDialog)
{
    Window window(&test, nullptr, 0, 0, 0);
    const int32_t result = Run(window, {
        Opened(),
        [] {
            KDKPtr<KWSWindow> gauge, clear;
            return Peer::Memory(Script::window) == nullptr &&
                   !Peer::Dialog(Script::window)->GetElement(u"PROGRESS_MEMORY", true, &gauge) &&
                   !Peer::Dialog(Script::window)->GetElement(u"BUTTON_CLEAR", true, &clear);
        },
        [this] {
            test.CastLost();
            return true;
        },
    });
    EXPECT_EQ(result, 2);
}

} // namespace
