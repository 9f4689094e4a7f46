// Drag and drop inside the window layer: the registered drop targets, shared by the drag loop of
// this process and by drops that come from other programs over XDND.
#pragma once

#include <cstdint>
#include <memory>

#include "kpl/dragdrop.h"

namespace kpl::dnd {

// The drop target of the window or its nearest ancestor that has one; `owner` receives that
// window. Null when none (targets of destroyed windows are let go here).
std::shared_ptr<DropTarget> TargetAt(HWND hwnd, HWND* owner);

// A drop target of another program under the pointer, reached over XDND (X11 only).
class ForeignTarget {
public:
    virtual ~ForeignTarget() = default;
    virtual uint32_t Window() const = 0;
    // The same calls as DropTarget's; the effect is the last one the other program answered.
    virtual void Enter(DWORD keyState, POINT point, DWORD allowed) = 0;
    virtual DWORD Over(DWORD keyState, POINT point, DWORD allowed) = 0;
    virtual void Leave() = 0;
    // Drops once the other program has answered the last position (waiting for that answer), or
    // leaves where it refuses; the effect it took, or DROPEFFECT_NONE when it refused or went quiet.
    virtual DWORD Drop() = 0;
};

// The X11 side of drags; null with the headless backend or when no display can be opened.
class Xdnd {
public:
    virtual ~Xdnd() = default;
    // Marks the top-level X window XdndAware (or no longer).
    virtual void SetAware(uint32_t xwindow, bool aware) = 0;
    // A drag of this process begins or ends: the data offered through XdndSelection.
    virtual void BeginSource(const std::shared_ptr<DragData>& data) = 0;
    virtual void EndSource() = 0;
    // The XdndAware window of another program under the root point, or null (also when it is one
    // of this process's windows).
    virtual std::unique_ptr<ForeignTarget> TargetUnder(POINT root) = 0;
};
Xdnd* TheXdnd();
std::unique_ptr<Xdnd> MakeXdnd();

// The X11 backend received a client message on one of this process's windows; true when it was
// one of the XDND messages (handled here). Called without the window layer's lock.
bool HandleClientMessage(uint32_t xwindow, uint32_t type, const uint32_t data[5]);

} // namespace kpl::dnd
