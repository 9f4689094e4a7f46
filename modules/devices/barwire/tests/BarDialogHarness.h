// The harness of the bar's dialog tests on the headless display: a core with the real window and
// graphics modules connected to the bar's package for the whole program, and a script that runs
// on the GUI thread from a thread timer while a dialog's modal loop runs.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "HeadlessTestCore.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

// Registers, for the whole program, a headless core named `stem` on `portBase` with the window and
// graphics modules, connected to the bar's package.
inline bool AddBarDialogEnvironment(const char* stem, int portBase)
{
    class Environment final : public ::testing::Environment {
    public:
        Environment(const char* stem, int portBase) : m_stem(stem), m_portBase(portBase) {}
        void SetUp() override
        {
            m_core.Start(m_stem, m_portBase, {"framekit.so", "paintkit.so"}, 2,
                         {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                          IID_KGSGraphicsManager});
            ASSERT_NE(m_core.root, nullptr);
            ASSERT_TRUE(KDKConnectCore(m_core.root, u"barwire.krf"));
            ASSERT_TRUE(KDKConnectGraphics());
            ASSERT_TRUE(KDKConnectWindowSystem());
        }
        void TearDown() override
        {
            KDKDisconnectWindowSystem();
            KDKDisconnectGraphics();
            KDKDisconnectCore();
            m_core.Stop();
        }

    private:
        std::string m_stem;
        int m_portBase;
        HeadlessTestCore m_core;
    };
    ::testing::AddGlobalTestEnvironment(new Environment(stem, portBase));
    return true;
}

// A step answers true when done; a step that answers false runs again at the next tick.
using Step = std::function<bool()>;

// The script of one dialog of type `Window`; `Peer::Dialog` reaches its modal window.
template <class Window, class Peer>
struct BarDialogScript {
    static inline std::vector<Step> steps;
    static inline uint64_t deadline = 0;
    static inline bool timedOut = false;
    static inline Window* window = nullptr;

    static void Tick(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD)
    {
        if (!steps.empty() && steps.front()()) steps.erase(steps.begin());
        if (kpl::GetTickCount64() > deadline && !timedOut) {
            timedOut = true;
            if (KWSModalDialogWindow* dialog = Peer::Dialog(window)) dialog->EndModal(0xDEAD);
        }
    }

    // Runs `dialog` with `script`, ending it after 20 s; the dialog's result.
    static int32_t Run(Window& dialog, std::vector<Step> script)
    {
        steps = std::move(script);
        window = &dialog;
        timedOut = false;
        deadline = kpl::GetTickCount64() + 20000;
        const kpl::UINT_PTR timer = kpl::SetTimer(nullptr, 0, 10, &Tick);
        const int32_t result = dialog.Run(nullptr);
        kpl::KillTimer(nullptr, timer);
        EXPECT_FALSE(timedOut) << "the dialog did not end in time";
        EXPECT_TRUE(steps.empty()) << steps.size() << " steps left";
        steps.clear();
        window = nullptr;
        return result;
    }
};

// The text of `window`; "<none>" when it has none.
inline std::u16string TextOf(KWSWindow* window)
{
    KDKPtr<KOSString> text;
    if (window == nullptr || !window->GetText(&text) || !text.IsValid()) return u"<none>";
    return text->GetBuffer();
}
