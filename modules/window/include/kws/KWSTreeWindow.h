// The tree item interface: the list operations address the top level, these any level.
// KWS_TREE_ROOT as a parent means the top level. Trees, menus and tool bars implement it.
#pragma once

#include <cstdint>

#include "kws/KWSListWindow.h"

KOS_DEFINE_ID(IID_KWSTreeWindow, "{1093EBF4-F77C-43C6-A656-F57627B16442}");

class KWSTreeWindow : public KWSListWindow {
public:
    virtual bool AddChildItem(uint16_t parent, uint16_t id, const char16_t* text, KGSImage* image) = 0;
    virtual bool InsertChildItem(uint16_t parent, uint16_t index, uint16_t id, const char16_t* text,
                                 KGSImage* image) = 0;
    // KWS_TREE_ROOT for a top-level item, KWS_NO_ITEM when not found.
    virtual uint16_t GetParentItem(uint16_t id) = 0;
    virtual uint16_t GetChildCount(uint16_t parent) = 0;
    virtual uint16_t GetChildItem(uint16_t parent, uint16_t index) = 0;
    virtual bool IsItemExpanded(uint16_t id) = 0;
    virtual void ExpandItem(uint16_t id, bool expand) = 0;
};
