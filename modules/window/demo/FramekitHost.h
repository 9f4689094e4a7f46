// Runs the window module inside a program without the module loader: loads the core library
// from an install tree, connects the SDK to it, and makes the calling thread the GUI thread (the
// window factory is constructed there; calls from other threads are sent to it as messages, so
// the thread must keep running a message loop while other threads use windows).
#pragma once

#include <dlfcn.h>

#include <string>

#include "KGSGraphicsFactoryImpl.h"
#include "KWSModuleState.h"
#include "KWSWindowCoreImpl.h"
#include "KWSWindowFactoryImpl.h"
#include "KWSWindowManagerImpl.h"
#include "kdk/KDKCore.h"
#include "kos/KOSCore.h"
#include "kos/KOSRoot.h"
#include "kpl/thread.h"
#include "kpl/time.h"
#include "kpl/window.h"

class FramekitHost {
public:
    // False when the core cannot be loaded or lacks the event and object factories.
    bool Start(const std::string& installDir)
    {
        m_library = dlopen((installDir + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_library == nullptr) return false;
        auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(m_library, "CreateCore"));
        if (create == nullptr) return false;
        m_core = create(2);
        if (m_core == nullptr) return false;
        KOSRoot* root = m_core->GetRoot();
        // Services this program does not use may be missing; the ones found stay connected.
        KDKConnectCore(root, nullptr);
        root->Release();
        if (!KDKEventFactory.IsValid() || !KDKObjectFactory.IsValid()) return false;

        s_guiThread = kpl::GetCurrentThreadId();
        KWSModule().dispatcher = &FramekitHost::Dispatch;
        KWSInitEventType();
        m_graphics = new KGSGraphicsFactoryImpl;
        KWSModule().graphics = m_graphics;
        m_manager = new KWSWindowManagerImpl;
        KWSModule().manager = m_manager;
        m_factory = new KWSWindowFactoryImpl;
        return m_factory->IsStarted();
    }

    void Stop()
    {
        if (m_factory != nullptr) m_factory->Release();
        m_factory = nullptr;
        KWSModule().manager = nullptr;
        if (m_manager != nullptr) m_manager->Release();
        m_manager = nullptr;
        KWSModule().graphics = nullptr;
        if (m_graphics != nullptr) m_graphics->Release();
        m_graphics = nullptr;
        KWSModule().dispatcher = nullptr;
        KDKDisconnectCore();
        if (m_core != nullptr) m_core->Release();
        m_core = nullptr;
        if (m_library != nullptr) dlclose(m_library);
        m_library = nullptr;
    }

    KWSWindowFactoryImpl* Factory() const { return m_factory; }
    KWSWindowManagerImpl* Manager() const { return m_manager; }

    // Dispatches messages (and messages sent from other threads) for about `ms` milliseconds.
    static void Pump(uint32_t ms)
    {
        PumpUntil([] { return false; }, ms);
    }

    // Dispatches messages until `done` answers true or `ms` milliseconds have passed; answers
    // `done`'s last answer.
    template <class Done>
    static bool PumpUntil(Done done, uint32_t ms)
    {
        const uint64_t end = kpl::GetTickCount64() + ms;
        do {
            if (done()) return true;
            kpl::MSG msg{};
            while (kpl::PeekMessage(&msg, nullptr, 0, 0, kpl::PM_REMOVE)) {
                kpl::TranslateMessage(&msg);
                kpl::DispatchMessage(&msg);
            }
            kpl::MsgWaitForMultipleObjects(0, nullptr, false, 5, kpl::QS_ALLINPUT);
        } while (kpl::GetTickCount64() < end);
        return done();
    }

private:
    // On the GUI thread the call runs at once; from any other thread it is sent to a window of the
    // GUI thread, whose loop serves it while the caller waits.
    static bool Dispatch(KWSGuiFunction function, void* argument)
    {
        if (kpl::GetCurrentThreadId() == s_guiThread) return function(argument);
        struct Call {
            KWSGuiFunction function;
            void* argument;
        } call{function, argument};
        auto run = [](uintptr_t a, uintptr_t) -> kpl::LRESULT {
            auto* c = reinterpret_cast<Call*>(a);
            return c->function(c->argument) ? 1 : 0;
        };
        return KWSWindowCoreImpl::SendPacked(Target(), run, reinterpret_cast<uintptr_t>(&call), 0) != 0;
    }

    // A hidden window of the GUI thread that runs the calls sent to it.
    static kpl::HWND Target()
    {
        return s_target;
    }

public:
    // Makes the call target; on the GUI thread, after Start.
    void MakeCallTarget()
    {
        kpl::WNDCLASS wc{};
        wc.lpfnWndProc = [](kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam) -> kpl::LRESULT {
            if (message != KWS_MSG_CALL) return kpl::DefWindowProc(hwnd, message, wParam, lParam);
            const auto* words = reinterpret_cast<const uintptr_t*>(lParam);
            return reinterpret_cast<KWSPackedFunction>(wParam)(words[0], words[1]);
        };
        wc.lpszClassName = u"FramekitHostCalls";
        kpl::RegisterClass(&wc);
        s_target = kpl::CreateWindowEx(0, u"FramekitHostCalls", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }

private:
    static inline uint32_t s_guiThread = 0;
    static inline kpl::HWND s_target = nullptr;
    void* m_library = nullptr;
    KOSCore* m_core = nullptr;
    KGSGraphicsFactoryImpl* m_graphics = nullptr;
    KWSWindowManagerImpl* m_manager = nullptr;
    KWSWindowFactoryImpl* m_factory = nullptr;
};
