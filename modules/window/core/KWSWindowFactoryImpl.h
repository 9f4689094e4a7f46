// The window factory: every window is constructed on the GUI thread, whatever thread asks. Also
// the window-system service object. Constructed on the GUI thread: it registers the default
// window class and installs the message hook there.
//
// Of the window kinds only the generic window exists so far; the create operations of the other
// kinds answer false and write null.
#pragma once

#include <atomic>

#include "KWSWindowSystemImpl.h"
#include "KWSClipboardDrop.h"
#include "KWSDialogWindowImpl.h"
#include "KWSColorWindowImpl.h"
#include "KWSMessageWindowImpl.h"
#include "KWSModalDialogWindowImpl.h"
#include "KWSPrintWindowImpl.h"
#include "kws/KWSWindowFactory.h"

class KWSWindowFactoryImpl final : public KWSWindowFactory, public KWSWindowSystemImpl {
public:
    KWSWindowFactoryImpl();
    // False when the default window class could not be registered.
    bool IsStarted() const { return m_started; }

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

#define KWS_ARGS                                                                                             \
    const char16_t *name, float x, float y, float width, float height, uint32_t style, uint32_t placement,   \
        KWSWindow *parent
    bool CreateWindow(KWS_ARGS, KWSWindow** out) override;
    bool CreateOpenGLWindow(KWS_ARGS, uint32_t, uint32_t, uint32_t, uint32_t, KWSWindow**) override { return false; }
    bool CreateLayoutWindow(KWS_ARGS, KWSLayoutWindow** out) override;
    bool CreateDialogWindow(KWS_ARGS, KWSDialogWindow** out) override
    {
        return KWSCreateDialogWindow(name, x, y, width, height, style, placement, parent, out);
    }
    bool CreateModalDialogWindow(const char16_t* title, float x, float y, float width, float height, uint32_t style,
                                 uint32_t placement, KWSModalDialogWindow** out) override
    {
        return KWSCreateModalDialogWindow(title, x, y, width, height, style, placement, out);
    }
    bool CreateScrollWindow(KWS_ARGS, KWSScrollWindow** out) override;
    bool CreateTextWindow(KWS_ARGS, const char16_t* text, KWSWindow** out) override;
    bool CreateEditWindow(KWS_ARGS, const char16_t* text, KWSWindow** out) override;
    bool CreatePasswordEditWindow(KWS_ARGS, const char16_t* text, uint16_t passwordChar, KWSWindow** out) override;
    bool CreateFormattedEditWindow(KWS_ARGS, const char16_t*, KOSTransform*, KWSWindow** out) override
    {
        return None(out);
    }
    bool CreateFormattedEditWindowDefault(KWS_ARGS, const char16_t* text, KWSWindow** out) override
    {
        return CreateFormattedEditWindow(name, x, y, width, height, style, placement, parent, text, nullptr, out);
    }
    bool CreateButtonWindow(KWS_ARGS, uint16_t command, const char16_t* text, KWSWindow** out) override;
    bool CreateCheckBoxWindow(KWS_ARGS, uint16_t command, const char16_t* text, KWSWindow** out) override;
    bool CreateRadioButtonWindow(KWS_ARGS, uint16_t command, const char16_t* text, KWSWindow** out) override;
    bool CreateToggleButtonWindow(KWS_ARGS, uint16_t command, const char16_t* text, KGSImage* normal,
                                  KGSImage* pressed, KGSImage* checked, KGSImage* highlighted,
                                  KWSWindow** out) override;
    bool CreateImageWindow(KWS_ARGS, KGSImage* image, KWSWindow** out) override;
    bool CreateGroupBoxWindow(KWS_ARGS, const char16_t* text, KWSWindow** out) override;
    bool CreateProgressWindow(KWS_ARGS, int32_t minimum, int32_t maximum, int32_t position,
                              KWSRangeWindow** out) override;
    bool CreateScrollBarWindow(KWS_ARGS, int32_t minimum, int32_t maximum, int32_t position,
                               KWSRangeWindow** out) override;
    bool CreateSliderWindow(KWS_ARGS, int32_t minimum, int32_t maximum, int32_t position,
                            KWSRangeWindow** out) override;
    bool CreateListWindow(KWS_ARGS, KWSListWindow** out) override;
    bool CreateDropDownWindow(KWS_ARGS, KWSListWindow** out) override;
    bool CreateComboBoxWindow(KWS_ARGS, const char16_t* text, KWSComboBoxWindow** out) override;
    bool CreateGridWindow(KWS_ARGS, const char16_t* title, float firstColumnWidth, KWSGridWindow** out) override;
    bool CreateTreeWindow(KWS_ARGS, KWSTreeWindow** out) override;
    bool CreateMenuWindow(const char16_t* name, uint32_t style, KWSWindow* owner, KWSMenuWindow** out) override;
    // `dockState` is the initial KWS_DOCK_STATE, `allowed` the mask of allowed states.
    bool CreateToolBarWindow(const char16_t* name, uint32_t style, float x, float y, uint32_t dockState,
                             KWSWindow* owner, uint32_t allowed, KWSToolBarWindow** out) override;
    bool CreateStatusBarWindow(const char16_t*, uint32_t, KWSWindow*, KWSStatusBarWindow** out) override
    {
        return None(out);
    }
    bool CreateTabWindow(KWS_ARGS, KWSTabWindow** out) override;
    bool CreateColorWindow(uint32_t colour, KWSColorWindow** out) override { return KWSCreateColorWindow(colour, out); }
    bool CreateFontWindow(const char16_t*, float, uint32_t, uint32_t, uint32_t, KWSFontWindow** out) override
    {
        return None(out);
    }
    bool CreateFileOpenWindow(const char16_t*, uint32_t, KWSFileWindow** out) override { return None(out); }
    bool CreateFileSaveWindow(const char16_t*, const char16_t*, KWSFileWindow** out) override { return None(out); }
    bool CreatePrintWindow(uint32_t first, uint32_t last, uint32_t flags, KWSPrintWindow** out) override
    {
        return KWSCreatePrintWindow(first, last, flags, out);
    }
    bool CreateMessageWindow(const char16_t* title, const char16_t* text, uint32_t flags,
                             KWSMessageWindow** out) override
    {
        return KWSCreateMessageWindow(title, text, flags, out);
    }
    bool CreateVirtualScrollWindow(KWS_ARGS, float virtualWidth, float virtualHeight,
                                   KWSVirtualScrollWindow** out) override;
    bool CreateMultimediaWindow(KWS_ARGS, KOSInterface*, const char16_t*, KWSWindow** out) override
    {
        return None(out);
    }
    bool CreateMultiLineEditWindow(KWS_ARGS, const char16_t* text, KWSWindow** out) override;
    bool CreateDockWindow(const char16_t*, uint32_t, float, float, float, float, uint32_t, uint32_t, KWSWindow*,
                          KWSWindow** out) override
    {
        return None(out);
    }
    bool CreateDragClipboard(KWSClipboard** out) override { return KWSCreateDragClipboard(out); }
    uint32_t RegisterClipboardFormat(const GUID* format) override { return KWSRegisterClipboardFormat(format); }
#undef KWS_ARGS

private:
    ~KWSWindowFactoryImpl();
    template <class T>
    static bool None(T** out)
    {
        *out = nullptr;
        return false;
    }

    std::atomic<uint32_t> m_refCount{1};
    bool m_started = false;
};
