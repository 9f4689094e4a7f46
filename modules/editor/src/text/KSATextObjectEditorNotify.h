// KSATextObjectEditorNotify: what the in-place text editor window tells the page window that
// opened it. The editor holds no reference to it.
#pragma once

#include <cstdint>

class KSATextObjectEditorNotify {
public:
    virtual ~KSATextObjectEditorNotify() = default;
    // The edit window's text or selection changed.
    virtual void OnEditorStateChanged() = 0;
    // Escape was pressed in the edit window.
    virtual void OnEditorClosed() = 0;
    // A press on the frame away from its corners, in the parent window's client coordinates.
    virtual void OnFrameMoveStart(float x, float y) = 0;
    // A press near a corner: `handle` is the object handle (0, 2, 4 or 6) that corner stands for.
    virtual void OnFrameResizeStart(int32_t handle, float x, float y) = 0;
};
