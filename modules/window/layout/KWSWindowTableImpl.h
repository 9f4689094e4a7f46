// The window table of one resource package (the WINDOWTABLE property).
//
// Format, in the package's resource document (names, tags and keywords compare exactly):
//   <RESOURCE>
//     <WINDOWTABLE>
//       <LAYOUT NAME=".." TEXT=".." STYLE="0x.." ALIGNMENT="0x..">   a layout, dialog or modal dialog
//         <TEXT NAME=".." TEXT=".." WIDTH="40c" POSITION="BELOW" .../>  its children, placed by the
//         <GROUP ...> children </GROUP>                                   layout engine
//       </LAYOUT>
//       <MENU NAME=".." TEXT=".."> <ITEM NAME=".." TEXT=".." IMAGE=".."> sub-items </ITEM>
//                                  <SEPARATOR/> </MENU>
//       <TOOLBAR ...> as MENU </TOOLBAR>
//       <HOT_KEY NAME="set"> <ITEM NAME="command" KEY_CODE="F1|0x5A" CONTROL="TRUE" ALT=".."
//                                  SHIFT=".."/> </HOT_KEY>
//     </WINDOWTABLE>
//   </RESOURCE>
// Child kinds of a LAYOUT: LAYOUT, DIALOG, GROUP, WINDOW, SCROLL_BAR, BUTTON, CHECK_BOX,
// RADIO_BOX, LIST, DROP_DOWN, COMBO_BOX, EDIT, MULTILINE_EDIT, PASSWORD, FORMATTED_EDIT, TEXT,
// IMAGE, PROGRESS, SLIDER, TAB, GRID, TREE. Placement attributes: POSITION_OBJECT, POSITION,
// HORIZONTAL_OBJECT/_ALIGN, VERTICAL_OBJECT/_ALIGN, WIDTH, HEIGHT, MIN_/MAX_WIDTH/HEIGHT,
// SAME_WIDTH, SAME_HEIGHT. Sizes: digits then an optional unit ("px", "c" characters, "%",
// "*" or "FILL").
#pragma once

#include <cstdint>

#include "kos/KOSResource.h"
#include "kws/KWSLayoutWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowTable.h"

// Makes the window table of `resource` (borrowed: the package owns its properties, and the
// table's first reference costs the package nothing). Windows are made through `factory`, command
// ids come from `system` (both counted by the table). One reference for the caller; false (out
// null) when the package has no resource document.
bool KWSCreateWindowTable(KOSResource* resource, KWSWindowFactory* factory, KWSWindowSystem* system,
                          KOSResourceProperty** out);

// A size value of a layout attribute: ParseSize's result.
struct KWSParsedSize {
    bool valid;
    uint32_t unit; // KWS_SIZE_UNIT
    float number;
};
// Reads a size value ("120", "40c", "50%", "*", "FILL", "2*", "10px"); an empty text gives
// {false, KWS_UNIT_NONE, 0}.
KWSParsedSize KWSParseSize(const char16_t* text);
