// Menus: a window's menu bar or a popup (context) menu. A menu is not a native window: most
// KWSWindow operations answer fixed values. Chosen enabled items cast KWS_EVENT_COMMAND on the
// menu's own caster.
#pragma once

#include <cstdint>

#include "kws/KWSTreeWindow.h"

KOS_DEFINE_ID(IID_KWSMenuWindow, "{E154BD6D-2616-4761-90B1-E9565EBD1E59}");

// Creation and GetStyle flags of menus.
inline constexpr uint32_t KWS_MENU_VISIBLE = 0x2;            // a menu bar attached to its owner
inline constexpr uint32_t KWS_MENU_OWNER_LISTENS = 0x1000;   // the owner hears the menu's events
inline constexpr uint32_t KWS_MENU_ALWAYS = 0x0C000000;      // reported by every menu
inline constexpr uint32_t KWS_MENU_POPUP = 0x10000000;       // a popup menu instead of a bar

class KWSMenuWindow : public KWSTreeWindow {
public:
    // The default item of the parent's sub-menu (the top row for KWS_TREE_ROOT), KWS_NO_ITEM
    // when there is none.
    virtual uint16_t GetDefaultItem(uint16_t parent) = 0;
    virtual bool SetDefaultItem(uint16_t id, bool isDefault) = 0;
};
