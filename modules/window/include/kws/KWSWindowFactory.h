// The window factory: the one place where windows of every kind are made. Every window is
// constructed on the GUI thread whatever thread asks; the caller waits until it exists.
//
// The common arguments of the create operations: name (what GetElement finds; windows without a
// text argument of their own show it as their initial text), x, y, width, height (pixels), style
// (KWS_STYLE), placement flags, parent (or owner; may be null). Every create operation hands the
// new window out with one reference and answers true when a window was produced.
//
// This header replaces the SDK's placeholder declarations of the window services
// (kdk/KDKWindowDeclarations.h).
#pragma once

#include <cstdint>

#include "kos/KOSGeometry.h"
#include "kws/KWSWindow.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

KOS_DEFINE_ID(IID_KWSWindowFactory, "{C9D51F7E-37FC-4901-BFEF-34713357F069}");

class KWSLayoutWindow;
class KWSDialogWindow;
class KWSModalDialogWindow;
class KWSScrollWindow;
class KWSVirtualScrollWindow;
class KWSListWindow;
class KWSComboBoxWindow;
class KWSGridWindow;
class KWSTreeWindow;
class KWSMenuWindow;
class KWSToolBarWindow;
class KWSStatusBarWindow;
class KWSTabWindow;
class KWSColorWindow;
class KWSFontWindow;
class KWSFileWindow;
class KWSPrintWindow;
class KWSMessageWindow;

class KWSWindowFactory : public KOSInterface {
public:
#define KWS_COMMON_ARGS                                                                                      \
    const char16_t *name, float x, float y, float width, float height, uint32_t style, uint32_t placement,   \
        KWSWindow *parent
    virtual bool CreateWindow(KWS_COMMON_ARGS, KWSWindow** out) = 0;
    // Never creates anything: answers false and leaves `out` unwritten.
    virtual bool CreateOpenGLWindow(KWS_COMMON_ARGS, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                    KWSWindow** out) = 0;
    virtual bool CreateLayoutWindow(KWS_COMMON_ARGS, KWSLayoutWindow** out) = 0;
    virtual bool CreateDialogWindow(KWS_COMMON_ARGS, KWSDialogWindow** out) = 0;
    virtual bool CreateModalDialogWindow(const char16_t* title, float x, float y, float width, float height,
                                         uint32_t style, uint32_t placement, KWSModalDialogWindow** out) = 0;
    virtual bool CreateScrollWindow(KWS_COMMON_ARGS, KWSScrollWindow** out) = 0;
    virtual bool CreateTextWindow(KWS_COMMON_ARGS, const char16_t* text, KWSWindow** out) = 0;
    virtual bool CreateEditWindow(KWS_COMMON_ARGS, const char16_t* text, KWSWindow** out) = 0;
    virtual bool CreatePasswordEditWindow(KWS_COMMON_ARGS, const char16_t* text, uint16_t passwordChar,
                                          KWSWindow** out) = 0;
    // `further` is forwarded to the rich edit window (a transform or null).
    virtual bool CreateFormattedEditWindow(KWS_COMMON_ARGS, const char16_t* text, KOSTransform* further,
                                           KWSWindow** out) = 0;
    virtual bool CreateFormattedEditWindowDefault(KWS_COMMON_ARGS, const char16_t* text, KWSWindow** out) = 0;
    virtual bool CreateButtonWindow(KWS_COMMON_ARGS, uint16_t command, const char16_t* toolTip,
                                    KWSWindow** out) = 0;
    virtual bool CreateCheckBoxWindow(KWS_COMMON_ARGS, uint16_t command, const char16_t* toolTip,
                                      KWSWindow** out) = 0;
    virtual bool CreateRadioButtonWindow(KWS_COMMON_ARGS, uint16_t command, const char16_t* toolTip,
                                         KWSWindow** out) = 0;
    // Each image may be null.
    virtual bool CreateToggleButtonWindow(KWS_COMMON_ARGS, uint16_t command, const char16_t* toolTip,
                                          KGSImage* normal, KGSImage* pressed, KGSImage* checked,
                                          KGSImage* highlighted, KWSWindow** out) = 0;
    virtual bool CreateImageWindow(KWS_COMMON_ARGS, KGSImage* image, KWSWindow** out) = 0;
    virtual bool CreateGroupBoxWindow(KWS_COMMON_ARGS, const char16_t* toolTip, KWSWindow** out) = 0;
    virtual bool CreateProgressWindow(KWS_COMMON_ARGS, int32_t minimum, int32_t maximum, int32_t position,
                                      KWSRangeWindow** out) = 0;
    virtual bool CreateScrollBarWindow(KWS_COMMON_ARGS, int32_t minimum, int32_t maximum, int32_t position,
                                       KWSRangeWindow** out) = 0;
    virtual bool CreateSliderWindow(KWS_COMMON_ARGS, int32_t minimum, int32_t maximum, int32_t position,
                                    KWSRangeWindow** out) = 0;
    virtual bool CreateListWindow(KWS_COMMON_ARGS, KWSListWindow** out) = 0;
    virtual bool CreateDropDownWindow(KWS_COMMON_ARGS, KWSListWindow** out) = 0;
    virtual bool CreateComboBoxWindow(KWS_COMMON_ARGS, const char16_t* text, KWSComboBoxWindow** out) = 0;
    // A non-null `text` gives column headers.
    virtual bool CreateGridWindow(KWS_COMMON_ARGS, const char16_t* text, float defaultColumnWidth,
                                  KWSGridWindow** out) = 0;
    virtual bool CreateTreeWindow(KWS_COMMON_ARGS, KWSTreeWindow** out) = 0;
    virtual bool CreateMenuWindow(const char16_t* name, uint32_t style, KWSWindow* parent, KWSMenuWindow** out) = 0;
    virtual bool CreateToolBarWindow(const char16_t* name, uint32_t style, float x, float y, uint32_t placement,
                                     KWSWindow* parent, uint32_t further, KWSToolBarWindow** out) = 0;
    virtual bool CreateStatusBarWindow(const char16_t* name, uint32_t style, KWSWindow* parent,
                                       KWSStatusBarWindow** out) = 0;
    virtual bool CreateTabWindow(KWS_COMMON_ARGS, KWSTabWindow** out) = 0;
    virtual bool CreateColorWindow(uint32_t colour, KWSColorWindow** out) = 0;
    virtual bool CreateFontWindow(const char16_t* face, float pointSize, uint32_t colour, uint32_t style,
                                  uint32_t styleMask, KWSFontWindow** out) = 0;
    virtual bool CreateFileOpenWindow(const char16_t* folder, uint32_t flags, KWSFileWindow** out) = 0;
    virtual bool CreateFileSaveWindow(const char16_t* folder, const char16_t* fileName, KWSFileWindow** out) = 0;
    virtual bool CreatePrintWindow(uint32_t firstPage, uint32_t lastPage, uint32_t flags, KWSPrintWindow** out) = 0;
    virtual bool CreateMessageWindow(const char16_t* title, const char16_t* text, uint32_t flags,
                                     KWSMessageWindow** out) = 0;
    virtual bool CreateVirtualScrollWindow(KWS_COMMON_ARGS, float virtualWidth, float virtualHeight,
                                           KWSVirtualScrollWindow** out) = 0;
    // The two values are forwarded to the multimedia window (its clip and its name).
    virtual bool CreateMultimediaWindow(KWS_COMMON_ARGS, KOSInterface* clip, const char16_t* clipName,
                                        KWSWindow** out) = 0;
    virtual bool CreateMultiLineEditWindow(KWS_COMMON_ARGS, const char16_t* text, KWSWindow** out) = 0;
    virtual bool CreateDockWindow(const char16_t* name, uint32_t style, float x, float y, float width, float height,
                                  uint32_t side, uint32_t allowedSides, KWSWindow* parent, KWSWindow** out) = 0;
    // A drag-and-drop data object; runs on the calling thread.
    virtual bool CreateDragClipboard(KWSClipboard** out) = 0;
    // The same GUID gives the same id in every process; the upper 16 bits are always set.
    virtual uint32_t RegisterClipboardFormat(const GUID* format) = 0;
#undef KWS_COMMON_ARGS
};
