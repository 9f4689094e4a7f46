// The public side of a layout window kind (the layout window, and the dialogs whose faces derive
// from KWSLayoutWindow): a window kind over the layout core, whose six layout operations run the
// layout core's on the GUI thread.
#pragma once

#include "KWSLayoutCoreImpl.h"
#include "KWSModuleHelpers.h"
#include "KWSWindowBase.h"
#include "kpl/input.h"
#include "kpl/window.h"
#include "kws/KWSLayoutWindow.h"

template <class Face>
class KWSLayoutWindowBase : public KWSWindowBase<Face, KWSLayoutCoreImpl> {
public:
    KWSLayoutWindowBase() = default;

    bool QueryInterface(const GUID* id, void** out) override
    {
        if (*id == IID_KWSLayoutWindow) {
            this->AddRef();
            *out = static_cast<KWSWindow*>(this);
            return true;
        }
        return KWSWindowBase<Face, KWSLayoutCoreImpl>::QueryInterface(id, out);
    }

    // The layout operations, run on the GUI thread; false when the call cannot be run there.
    bool AddWindow(KWSWindow* window, KWSWindow* positionWindow, uint32_t position,
                   const KWS_LAYOUT_PROPERTIES* properties) override
    {
        return this->Marshal(false, [&] { return this->_AddWindow(window, positionWindow, position, properties); });
    }
    bool RemoveWindow(KWSWindow* window) override
    {
        return this->Marshal(false, [&] { return this->KWSLayoutCoreImpl::RemoveWindow(window); });
    }
    bool RemoveAllWindows() override
    {
        return this->Marshal(false, [&] { return this->KWSLayoutCoreImpl::RemoveAllWindows(); });
    }
    bool SetObjectProperties(KWSWindow* window, KWS_LAYOUT_PROPERTIES properties) override
    {
        return this->Marshal(false, [&] { return this->SetWindowProperties(window, properties); });
    }
    bool GetObjectProperties(KWSWindow* window, KWS_LAYOUT_PROPERTIES* out) override
    {
        return this->Marshal(false, [&] { return this->KWSLayoutCoreImpl::GetObjectProperties(window, out); });
    }
    bool UpdateLayout(bool fit) override
    {
        return this->Marshal(false, [&] { return this->KWSLayoutCoreImpl::UpdateLayout(fit); });
    }

protected:
    ~KWSLayoutWindowBase() override = default;
};
