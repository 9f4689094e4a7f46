// The bridge's mouse hook: while the pen is down the real mouse must not disturb the
// whiteboard's drawing area, so mouse input for that window is swallowed.
//
// The module's shared data (one per process here: the hook only ever runs in this process's
// threads, as X11 offers no mouse hook across programs):
//   the process's bridge object, the installed hook's handle or null, the drawing area or null.
//
// `MouseProc` is the hook procedure of the mouse-hook contract (code, mouse message, the
// KSA_MOUSEHOOKSTRUCT). The platform's hooks have no mouse kind, so the installer hooks the
// drawing area's thread's message retrieval instead: mouse messages for the drawing area that
// came from input are put to MouseProc's test and swallowed (turned into WM_NULL) when it says
// so; the bridge's own posted messages are let through.
#pragma once

#include <atomic>
#include <cstdint>

#include "kpl/window.h"

// The mouse-hook record: the point, the window the message is for, the hit-test code and extra
// information.
struct KSA_MOUSEHOOKSTRUCT {
    kpl::POINT pt;
    kpl::HWND hwnd;
    kpl::UINT hitTestCode;
    uintptr_t extraInfo;
};

struct KSA_SHARED_SECTION {
    std::atomic<void*> bridge{nullptr};
    std::atomic<kpl::HHOOK> hook{nullptr};
    std::atomic<kpl::HWND> drawingArea{nullptr};
};

// The module's one shared section.
KSA_SHARED_SECTION& KSASharedSection();

// Whether the hook swallows a mouse message for `target` (it does for the drawing area).
bool KSAMouseHookSwallows(int code, kpl::HWND target);

extern "C" __attribute__((visibility("default"))) kpl::LRESULT MouseProc(int code, kpl::WPARAM wParam,
                                                                        kpl::LPARAM lParam);

// Installs and removes the hook; the bridge's is KSAMessageMouseHook, tests may record.
class KSAMouseHookInstaller {
public:
    virtual ~KSAMouseHookInstaller() = default;
    // Hooks the thread of `drawingArea`; null when it cannot.
    virtual kpl::HHOOK Install(kpl::HWND drawingArea) = 0;
    virtual void Remove(kpl::HHOOK hook) = 0;
    // The bridge is about to post `message` with `lParam` to the drawing area: let it through.
    virtual void ExpectPost(kpl::UINT message, kpl::LPARAM lParam) = 0;
};

// The installer over the platform's message-retrieval hooks.
class KSAMessageMouseHook final : public KSAMouseHookInstaller {
public:
    kpl::HHOOK Install(kpl::HWND drawingArea) override;
    void Remove(kpl::HHOOK hook) override;
    void ExpectPost(kpl::UINT message, kpl::LPARAM lParam) override;
};
