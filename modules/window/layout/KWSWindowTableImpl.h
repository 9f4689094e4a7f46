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
#include <map>
#include <string>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kos/KOSResource.h"
#include "kos/KOSXML.h"
#include "kws/KWSLayoutWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowTable.h"

// Makes the window table of `resource` (borrowed: the package owns its properties, and the
// table's first reference costs the package nothing). Windows are made through `factory`, command
// ids come from `system`; both are borrowed (the window module's factory, which outlives the
// tables it makes). One reference for the caller; false (out null) when the package has no
// resource document.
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

class KGSImage;
class KWSTreeWindow;
class KWSTabWindow;
class KWSGridWindow;

class KWSWindowTableImpl final : public KWSWindowTable {
public:
    KWSWindowTableImpl(KWSWindowFactory* factory, KWSWindowSystem* system);

    // Every reference beyond the first also holds one on the package.
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool GetKind(KOSString** out) override;
    bool CreateLayoutWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style,
                            uint32_t placement, KWSWindow* parent, KWSLayoutWindow** out) override;
    bool CreateDialogWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style,
                            uint32_t placement, KWSWindow* parent, KWSDialogWindow** out) override;
    bool CreateModalDialogWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style,
                                 uint32_t placement, KWSModalDialogWindow** out) override;
    bool CreateMenuWindow(const char16_t* name, uint32_t style, KWSWindow* parent, KWSMenuWindow** out) override;
    bool CreateToolBarWindow(const char16_t* name, uint32_t style, float x, float y, uint32_t placement,
                             KWSWindow* parent, uint32_t further, KWSToolBarWindow** out) override;
    bool AddHotKeys(KWSWindow* window, const char16_t* setName) override;
    uint16_t GetCommandID(const char16_t* name) override;

    // Reads the package's WINDOWTABLE. False when the package has no resource document.
    bool Load(KOSResource* resource);
    // Creates the children of the LAYOUT entry in `window` and adds them to its layout; then the
    // entry's TEXT becomes the window's text. `name` is the layout's own name. Always true.
    bool BuildLayout(KWSLayoutWindow* window, KOSXMLElement* entry, const char16_t* name);
    // The entry of that tag and name (the last of them), borrowed; null when none.
    KOSXMLElement* FindEntry(const char16_t* tag, const char16_t* name) const;

private:
    struct HotKey {
        std::u16string table;
        std::u16string command;
        uint8_t key;
        bool control, alt, shift;
    };

    ~KWSWindowTableImpl();
    void Register(const std::u16string& name);
    void ParseIDs(KOSXMLElement* element);
    void ParseMenuIDs(KOSXMLElement* element);
    void ParseHotKeys(KOSXMLElement* element);
    std::u16string ResolveText(const std::u16string& value);
    KDKPtr<KGSImage> ResolveImage(const std::u16string& name);
    // The first of the comma-separated icon names the desktop's icon theme has, near `size` pixels.
    KDKPtr<KGSImage> ResolveThemeIcon(const std::u16string& names, int size);
    KDKPtr<KWSWindow> ResolveWindow(KWSLayoutWindow* layout, const std::u16string& name, bool self);
    void BuildChildren(KWSLayoutWindow* window, KOSXMLElement* container, const std::u16string& name);
    KDKPtr<KWSWindow> ParseChildElement(KWSLayoutWindow* window, KOSXMLElement* element, const std::u16string& tag,
                                        const std::u16string& name);
    void ParseListEntries(KOSXMLElement* element, KWSListWindow* list);
    void ParseGridColumns(KOSXMLElement* element, KWSGridWindow* grid);
    void AddBranches(KOSXMLElement* element, KWSTreeWindow* tree, uint16_t parent, uint16_t* next);
    // One page of `tab` for each DIALOG child of the TAB element, built and laid out by itself.
    void AddTabPages(KWSLayoutWindow* window, KOSXMLElement* element, KWSTabWindow* tab);
    bool AddParsedWindow(const std::u16string& defaultPosition, KWSLayoutWindow* window, KOSXMLElement* element,
                         KWSWindow* child, uint32_t defaultPlace);
    // With a picture size, an item without IMAGE takes the first picture of its THEME_ICON names
    // (desktop icon theme names, separated by commas) at that size.
    void ParseMenu(KOSXMLElement* element, KWSTreeWindow* tree, uint16_t parent, int themeIconSize = 0);
    void Log(const char* function, const void* object, const char16_t* format, const char16_t* a = nullptr,
             const char16_t* b = nullptr);

    int32_t m_refCount = 1;
    KOSResource* m_resource = nullptr; // not counted (see AddRef)
    KWSWindowFactory* m_factory;       // borrowed
    KWSWindowSystem* m_system;         // borrowed
    KDKPtr<KOSXMLDocument> m_document;
    KDKPtr<KOSXMLElement> m_windowTable;
    std::map<std::u16string, uint16_t> m_commandIds;
    std::vector<HotKey> m_hotKeys;
};
