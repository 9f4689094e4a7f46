// KCESetupManagerCommonImpl: the step counting of the set-up manager. Steps are counted in on
// any thread and out on the main thread; the counters are atomic, so steps of several threads at
// once never leave the window open nor close it while a step is still running. The window
// operations are left to the derived class and always run on the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "kce/KCESetupManager.h"
#include "kos/KOSStringTable.h"
#include "kos/KOSSystem.h"

// Runs function(argument) on the program's main thread and answers its result
// (KOSSystem::SendApplicationMessage).
using KCEMainThreadCall = std::function<bool(KOSApplicationFunction function, void* argument)>;

class KCESetupManagerCommonImpl : public KCESetupManager {
public:
    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    int32_t BeginStep(const char16_t* text) override;
    bool EndStep(int32_t step) override;

    // Set by the owner when no further steps will come; then EndStep(-1).
    void SetFinished() { m_finished.store(true); }
    int32_t OpenSteps() const { return m_openSteps.load(); }

protected:
    // `strings` (counted) gives STR_APPLET_NAME, STR_SETUP_BUSY and STR_SETUP_COMPLETE.
    KCESetupManagerCommonImpl(KOSStringTable* strings, KCEMainThreadCall mainThread);
    ~KCESetupManagerCommonImpl() override;

    // "<STR_APPLET_NAME> - <text>...", at most 1024 characters.
    std::u16string DisplayText(std::u16string_view text) const;
    std::u16string String(const char16_t* name) const;
    // Runs `work` on the main thread and waits for it; false when the main thread cannot be
    // reached.
    bool OnMainThread(const std::function<void()>& work);

private:
    void EndStepOnMainThread(int32_t step);

    std::atomic<uint32_t> m_refCount{1};
    std::atomic<int32_t> m_stepSerial{0};
    std::atomic<int32_t> m_openSteps{0};
    std::atomic<bool> m_finished{false};
    KOSStringTable* m_strings;
    KCEMainThreadCall m_mainThread;
};
