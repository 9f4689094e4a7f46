// Drag and drop: a drag loop that carries data from a source to the drop targets registered on
// windows, with the effects (copy, move, link) the two agree on.
//
// The shape is the one the suite's windows expect of OLE drag and drop, without COM: the data,
// the source and the targets are C++ objects; data travel as clipboard handles of the
// clipboard's kinds (kpl/clipboard.h): an HGLOBAL for every format except CF_BITMAP (an HBITMAP)
// and CF_ENHMETAFILE (an HENHMETAFILE).
//
// Headless, a drag reaches only the windows of this process. With the X11 backend a drag also
// leaves and enters the process by XDND (version 5): windows with a drop target registered are
// XdndAware, data of other programs are fetched through the XdndSelection with the clipboard's
// format map (each format as the targets kpl/clipboard.h lists).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kpl/clipboard.h"
#include "kpl/export.h"
#include "kpl/types.h"
#include "kpl/window.h"

namespace kpl {

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064);
inline constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
inline constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;
inline constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;
inline constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100);
inline constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101);
inline constexpr HRESULT DRAGDROP_E_INVALIDHWND = static_cast<HRESULT>(0x80040102);

inline constexpr DWORD DROPEFFECT_NONE = 0;
inline constexpr DWORD DROPEFFECT_COPY = 1;
inline constexpr DWORD DROPEFFECT_MOVE = 2;
inline constexpr DWORD DROPEFFECT_LINK = 4;

// The medium of a format's data: the kind of handle it is.
inline constexpr DWORD TYMED_NULL = 0;
inline constexpr DWORD TYMED_HGLOBAL = 1;
inline constexpr DWORD TYMED_GDI = 16;
inline constexpr DWORD TYMED_ENHMF = 64;

struct STGMEDIUM {
    DWORD tymed;
    void* handle; // HGLOBAL, HBITMAP or HENHMETAFILE as tymed says
};

// The medium a format's data travel in (TYMED_GDI for CF_BITMAP, TYMED_ENHMF for
// CF_ENHMETAFILE, TYMED_HGLOBAL otherwise).
constexpr DWORD MediumOfFormat(UINT format)
{
    return format == CF_BITMAP ? TYMED_GDI : format == CF_ENHMETAFILE ? TYMED_ENHMF : TYMED_HGLOBAL;
}

// OleDuplicateData: a new handle with a copy of `source`'s data in the kind of `format`; null for
// a null or stale source. The caller owns it. Notes: `flags` (GMEM_*) apply to global blocks
// only; bitmaps are copied as 32-bit DIB sections, the only kind the clipboard carries.
KPL_API void* OleDuplicateData(void* source, UINT format, UINT flags);
// ReleaseStgMedium: frees the medium's handle by its kind and clears the medium.
KPL_API void ReleaseStgMedium(STGMEDIUM* medium);

// The data of one drag. Called on the thread that runs the drag (for data of another program:
// any thread; it blocks while the other program answers).
class KPL_API DragData {
public:
    virtual ~DragData() = default;
    // The formats offered, most preferred first.
    virtual std::vector<UINT> Formats() = 0;
    // Whether the format is offered (S_OK) or not (S_FALSE).
    virtual HRESULT QueryGetData(UINT format) = 0;
    // A new medium with the format's data, freed by the caller with ReleaseStgMedium;
    // DV_E_FORMATETC when the format cannot be had.
    virtual HRESULT GetData(UINT format, STGMEDIUM* out) = 0;
};

// The side that started a drag.
class KPL_API DropSource {
public:
    virtual ~DropSource() = default;
    // Asked after each change of the mouse buttons or keys: S_OK goes on, DRAGDROP_S_DROP drops
    // where the pointer is, DRAGDROP_S_CANCEL ends the drag without a drop.
    virtual HRESULT QueryContinueDrag(bool escapePressed, DWORD keyState) = 0;
    // The effect the target under the pointer would take: DRAGDROP_S_USEDEFAULTCURSORS lets the
    // loop show its cursor, S_OK says the source set one itself.
    virtual HRESULT GiveFeedback(DWORD effect) = 0;
};

// A window's drop target. For a drag of this process the calls run on the dragging thread; for
// a drag of another program, on the thread of the window it was registered for. `keyState` holds MK_* flags; points are in screen coordinates; `effect` comes in as the
// effects the source allows and goes out as the one the target would take (DROPEFFECT_NONE:
// no drop here).
class KPL_API DropTarget {
public:
    virtual ~DropTarget() = default;
    virtual HRESULT DragEnter(const std::shared_ptr<DragData>& data, DWORD keyState, POINT point, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINT point, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(const std::shared_ptr<DragData>& data, DWORD keyState, POINT point, DWORD* effect) = 0;
};

// RegisterDragDrop: makes the window (and its children that have none of their own) a drop
// target; the layer keeps `target` until RevokeDragDrop (once the window is destroyed, until the
// next look-up finds it gone).
// DRAGDROP_E_INVALIDHWND for a window that is not a live window of this process,
// DRAGDROP_E_ALREADYREGISTERED when it has one. Notes: with X11 the window's top-level X window
// becomes XdndAware, and drags of other programs reach the target only when it was registered
// on the window's own thread.
KPL_API HRESULT RegisterDragDrop(HWND hwnd, std::shared_ptr<DropTarget> target);
// RevokeDragDrop: lets go of the window's target; DRAGDROP_E_NOTREGISTERED when it has none. A
// drag that is over the window calls only its DragLeave, at its next step.
KPL_API HRESULT RevokeDragDrop(HWND hwnd);

// DoDragDrop: runs the drag in a nested message loop on the calling thread until the source
// drops or cancels; the mouse is captured meanwhile, other messages are dispatched.
// DRAGDROP_S_DROP with *effect the target's choice (limited to `allowed`), or DRAGDROP_S_CANCEL
// with DROPEFFECT_NONE (also when the pointer was over no target, or a target that refused, when
// the source dropped). E_INVALIDARG without data, source or effect out.
// Notes: the loop calls targets of windows of this process directly, on the dragging thread;
// key state comes from the mouse messages' MK_* flags and the keys seen during the drag.
KPL_API HRESULT DoDragDrop(std::shared_ptr<DragData> data, DropSource* source, DWORD allowed, DWORD* effect);

} // namespace kpl
