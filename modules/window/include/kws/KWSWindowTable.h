// The WINDOWTABLE property of a resource package: named layouts, menus, tool bars and hot-key
// sets described in the package's resource document, built into windows on request.
//
// Ask a package for its property of kind "WINDOWTABLE" (KOSResource::GetProperty) and query it
// for IID_KWSWindowTable. Every reference to the table beyond the package's own keeps the package
// alive. A table belongs to one thread at a time; the windows it makes are constructed on the GUI
// thread by the window factory.
#pragma once

#include <cstdint>

#include "kos/KOSResource.h"
#include "kws/KWSWindow.h"

KOS_DEFINE_ID(IID_KWSWindowTable, "{C68E093A-927B-48C5-94D3-CF2CEB93CABF}");

class KWSLayoutWindow;
class KWSDialogWindow;
class KWSModalDialogWindow;
class KWSMenuWindow;
class KWSToolBarWindow;

// The command id that stands for "none".
inline constexpr uint16_t KWS_NO_COMMAND_ID = 0xFFFF;

class KWSWindowTable : public KOSResourceProperty {
public:
    // The LAYOUT entry `name` as a layout window (the factory's arguments otherwise): the entry's
    // STYLE is OR-ed into `style`, its ALIGNMENT replaces `placement`, its children are created
    // and added to the layout. False (out null) when there is no such entry or the window could
    // not be made. One reference for the caller.
    virtual bool CreateLayoutWindow(const char16_t* name, float x, float y, float width, float height,
                                    uint32_t style, uint32_t placement, KWSWindow* parent,
                                    KWSLayoutWindow** out) = 0;
    // As CreateLayoutWindow, as a modeless dialog; STYLE and ALIGNMENT are not read.
    virtual bool CreateDialogWindow(const char16_t* name, float x, float y, float width, float height,
                                    uint32_t style, uint32_t placement, KWSWindow* parent,
                                    KWSDialogWindow** out) = 0;
    // The LAYOUT entry as a modal dialog titled with the entry's TEXT; the dialog builds the
    // children itself when it opens.
    virtual bool CreateModalDialogWindow(const char16_t* name, float x, float y, float width, float height,
                                         uint32_t style, uint32_t placement, KWSModalDialogWindow** out) = 0;
    // The MENU entry `name` with its items and sub-menus.
    virtual bool CreateMenuWindow(const char16_t* name, uint32_t style, KWSWindow* parent, KWSMenuWindow** out) = 0;
    // The TOOLBAR entry `name` with its items.
    virtual bool CreateToolBarWindow(const char16_t* name, uint32_t style, float x, float y, uint32_t placement,
                                     KWSWindow* parent, uint32_t further, KWSToolBarWindow** out) = 0;
    // Gives the window every hot key of the HOT_KEY set `setName`; always true.
    virtual bool AddHotKeys(KWSWindow* window, const char16_t* setName) = 0;
    // The command id of a button, item or hot-key name; KWS_NO_COMMAND_ID when it has none.
    virtual uint16_t GetCommandID(const char16_t* name) = 0;
};
