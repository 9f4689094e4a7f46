// Picking one window of the desktop for the recorder. The recorder's module library
// (system/screengrab.so) exports the picking service; the recorder reaches it through
// KSAWindowSelection, which loads the library by path and looks each export up at its call.
//
// Library exports (C names):
//   CreateWindowSelectionWindow(callback, thread factory): starts the selection thread once per
//     process ("Recorder Window Selection Thread"); a second call does nothing;
//   DestroyWindowSelectionWindow(): ends and joins that thread;
//   StartWindowSelection(): grabs the pointer on the root window: every click goes to the picker
//     until the user chooses; the top-level window under the pointer is framed by a 3-pixel black
//     ring; a left click selects it (OnWindowSelected), a right click cancels
//     (OnSelectionCancelled); both end the grab and remove the ring. The callbacks run on the
//     selection thread;
//   GetSelectedWindow(): the X window last framed (0 when none or no thread).
#pragma once

#include <cstdint>

#include "kos/KOSGeometry.h"
#include "kos/KOSInterface.h"
#include "kos/KOSThread.h"

class KSAWindowSelectionCallback {
public:
    virtual ~KSAWindowSelectionCallback() = default;
    virtual void OnWindowSelected() = 0;
    virtual void OnSelectionCancelled() = 0;
};

class KSAWindowSelection : public KOSInterface {
public:
    virtual void CreateSelectionWindow(KSAWindowSelectionCallback* callback) = 0;
    virtual void DestroySelectionWindow() = 0;
    virtual void StartSelection() = 0;
    // The selected window's rectangle on the screen, its window manager's frame included; all
    // zero when the library, its export or a selected window is missing.
    virtual KOSRECT GetSelectedRect() = 0;
};

extern "C" {
using KSACreateWindowSelectionWindowProc = void (*)(KSAWindowSelectionCallback*, KOSThreadFactory*);
using KSADestroyWindowSelectionWindowProc = void (*)();
using KSAStartWindowSelectionProc = void (*)();
using KSAGetSelectedWindowProc = uint32_t (*)();
}
