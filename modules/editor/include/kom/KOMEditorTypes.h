// The editor module's shared names: its service and event-type ids, the editor command ids
// and names, the tool ids with the pen properties each tool takes, the property bits and the
// notebook setting bits.
#pragma once

#include <cstdint>

#include "kos/KOSTypes.h"

// Services the editor module registers in the root.
KOS_DEFINE_ID(IID_KOMSettingsManager, "{F330599B-1EB8-4903-8318-555E9DDC06D6}");
KOS_DEFINE_ID(IID_KOMDeviceManager, "{C04F6EB4-8803-4800-8901-66FE50EC9C94}");
KOS_DEFINE_ID(IID_KOMWindowManager, "{8EFC47B1-210C-42CE-8984-7466CDFE1AEC}");
KOS_DEFINE_ID(IID_KOMEditorTools, "{86BFD55C-45E9-441C-AE80-634B9706B6FB}");
KOS_DEFINE_ID(IID_KOMClipboardManager, "{C84595C9-0E38-4956-9842-94FAEC4C49CF}");
KOS_DEFINE_ID(IID_KOMObjectViewFactory, "{62125503-C137-41ED-8B6B-5354C17DFD19}");

// The editor's own event types.
KOS_DEFINE_ID(KOM_EVENT_TYPE_DOCUMENT, "{8067D9B1-1262-44E7-AB47-68641AF74AC8}");
KOS_DEFINE_ID(KOM_EVENT_TYPE_SETTINGS, "{43DBBCB3-700E-4C2F-AC1E-914E9EBEBB1F}");
KOS_DEFINE_ID(KOM_EVENT_TYPE_DEVICE_LIST, "{F9DFDDE7-9722-4902-847E-0559A31556FC}");
KOS_DEFINE_ID(KOM_EVENT_TYPE_EDITOR_TOOLS, "{4EC2394C-2484-4AA0-8BAB-725AF1853A3B}");

// Ids the module registers with the object model and the window system.
KOS_DEFINE_ID(KOM_EDITOR_OBJECT_TYPE_ID, "{8148508A-FB1E-4243-B7AD-11F9584757DC}");
KOS_DEFINE_ID(KOM_EDITOR_NAMED_ID_1, "{1657CDF7-82CD-4D14-9CA5-B6D570EAB7FA}");
KOS_DEFINE_ID(KOM_EDITOR_NAMED_ID_2, "{DE545348-F955-42D6-8A2B-3F8D299D9897}");
KOS_DEFINE_ID(KOM_EDITOR_CLIPBOARD_FORMAT_ID, "{EBE3840A-9DDB-492F-B488-CEF0A0EB49CC}");

// Groups of KOM_EVENT_TYPE_DOCUMENT.
inline constexpr uint32_t KOM_DOCUMENT_GROUP_IMPORT = 0;
inline constexpr uint32_t KOM_DOCUMENT_GROUP_SCREEN_CAPTURE = 1;
inline constexpr uint32_t KOM_DOCUMENT_GROUP_MESSAGE_VALUE = 3;
inline constexpr uint32_t KOM_DOCUMENT_GROUP_COMMAND = 4;
// Group of the editor's property events within KOM_EVENT_TYPE_OBJECT_MODEL.
inline constexpr uint32_t KOM_OBJECT_MODEL_GROUP_EDITOR_PROPERTIES = 5;

// Codes of the tools events (KOM_EVENT_TYPE_EDITOR_TOOLS, group 0).
inline constexpr uint32_t KOM_TOOLS_CURRENT_TOOL_SET = 0;
inline constexpr uint32_t KOM_TOOLS_TOOL_PROPERTIES_SET = 1;
inline constexpr uint32_t KOM_TOOLS_SELECTION_PROPERTIES_SET = 2;
// Codes of the settings events (KOM_EVENT_TYPE_SETTINGS, group 0).
inline constexpr uint32_t KOM_SETTINGS_NOTEBOOK_SET = 0;
inline constexpr uint32_t KOM_SETTINGS_GRID_SET = 1;
// Code of the device-list event (KOM_EVENT_TYPE_DEVICE_LIST, group 0).
inline constexpr uint32_t KOM_DEVICE_LIST_OWNERS_CHANGED = 1;
// Import codes (KOM_EVENT_TYPE_DOCUMENT, group 0).
inline constexpr uint8_t KOM_IMPORT_OBJECT = 0;
inline constexpr uint8_t KOM_IMPORT_PAGE = 2;

// Pen property bits, used in every property mask of the editor.
inline constexpr uint32_t KOM_PROPERTY_LINE_WIDTH = 0x1;
inline constexpr uint32_t KOM_PROPERTY_LINE_COLOR = 0x2;
inline constexpr uint32_t KOM_PROPERTY_LINE_STYLE = 0x4;
inline constexpr uint32_t KOM_PROPERTY_LINE_ENDS = 0x8;
inline constexpr uint32_t KOM_PROPERTY_FILL_COLOR = 0x10;
inline constexpr uint32_t KOM_PROPERTY_TRANSPARENCY = 0x20;
inline constexpr uint32_t KOM_PROPERTY_ALL = 0x3F;

// Tool ids: the family above the low 16 bits, the member below.
inline constexpr uint32_t KOM_TOOL_SELECTION = 0x200001;
inline constexpr uint32_t KOM_TOOL_ZOOM_IN = 0x200002;
inline constexpr uint32_t KOM_TOOL_ZOOM_OUT = 0x200004;
inline constexpr uint32_t KOM_TOOL_PEN = 0x10001;
inline constexpr uint32_t KOM_TOOL_ERASER = 0x100001;
inline constexpr uint32_t KOM_TOOL_HIGHLIGHTER = 0x10002;
inline constexpr uint32_t KOM_TOOL_BRUSH = 0x10004;
inline constexpr uint32_t KOM_TOOL_LINE = 0x20001;
inline constexpr uint32_t KOM_TOOL_LINE_ARROW_BEGIN = 0x20002;
inline constexpr uint32_t KOM_TOOL_LINE_ARROW_END = 0x20004;
inline constexpr uint32_t KOM_TOOL_LINE_ARROW_BOTH = 0x20008;
inline constexpr uint32_t KOM_TOOL_RECTANGLE = 0x40001;
inline constexpr uint32_t KOM_TOOL_ELLIPSE = 0x40002;
inline constexpr uint32_t KOM_TOOL_RIGHT_TRIANGLE = 0x40004;
inline constexpr uint32_t KOM_TOOL_EQUILATERAL_TRIANGLE = 0x40008;
inline constexpr uint32_t KOM_TOOL_FIVE_POINT_STAR = 0x40010;
inline constexpr uint32_t KOM_TOOL_HEXAGON = 0x40020;
inline constexpr uint32_t KOM_TOOL_PENTAGON = 0x40040;
inline constexpr uint32_t KOM_TOOL_TEXT = 0x80001;
inline constexpr uint32_t KOM_TOOL_SHAPE_RECOGNITION = 0x800001;
inline constexpr uint32_t KOM_TOOL_FILL = 0x400001;

// One tool name of KOM_CHANGE_TOOL with its id and the properties the tool takes.
struct KOM_TOOL_NAME {
    const char16_t* name;
    uint32_t tool;
    uint32_t properties;
};

// In the order in which KOM_CHANGE_TOOL compares them.
inline constexpr KOM_TOOL_NAME KOM_TOOL_NAMES[] = {
    {u"SELECTION", KOM_TOOL_SELECTION, 0},
    {u"ZOOM_IN", KOM_TOOL_ZOOM_IN, 0},
    {u"ZOOM_OUT", KOM_TOOL_ZOOM_OUT, 0},
    {u"PEN", KOM_TOOL_PEN, 0x23},
    {u"ERASER", KOM_TOOL_ERASER, 0x1},
    {u"HIGHLIGHTER", KOM_TOOL_HIGHLIGHTER, 0x3},
    {u"BRUSH", KOM_TOOL_BRUSH, 0x23},
    {u"LINE", KOM_TOOL_LINE, 0x27},
    {u"LINE_ARROW_BEGIN", KOM_TOOL_LINE_ARROW_BEGIN, 0x27},
    {u"LINE_ARROW_END", KOM_TOOL_LINE_ARROW_END, 0x27},
    {u"LINE_ARROW_BOTH", KOM_TOOL_LINE_ARROW_BOTH, 0x27},
    {u"RECTANGLE", KOM_TOOL_RECTANGLE, 0x37},
    {u"ELLIPSE", KOM_TOOL_ELLIPSE, 0x37},
    {u"RIGHT_TRIANGLE", KOM_TOOL_RIGHT_TRIANGLE, 0x37},
    {u"EQUILATERAL_TRIANGLE", KOM_TOOL_EQUILATERAL_TRIANGLE, 0x37},
    {u"FIVE_POINT_STAR", KOM_TOOL_FIVE_POINT_STAR, 0x37},
    {u"HEXAGON", KOM_TOOL_HEXAGON, 0x37},
    {u"PENTAGON", KOM_TOOL_PENTAGON, 0x37},
    {u"TEXT", KOM_TOOL_TEXT, 0},
    {u"SHAPE_RECOGNITION", KOM_TOOL_SHAPE_RECOGNITION, 0x37},
    {u"FILL", KOM_TOOL_FILL, 0x10},
};

// The properties a tool takes; 0 for a tool without pen properties or an unknown id.
constexpr uint32_t KOMToolProperties(uint32_t tool)
{
    for (const KOM_TOOL_NAME& t : KOM_TOOL_NAMES)
        if (t.tool == tool) return t.properties;
    return 0;
}
constexpr bool KOMIsKnownTool(uint32_t tool)
{
    for (const KOM_TOOL_NAME& t : KOM_TOOL_NAMES)
        if (t.tool == tool) return true;
    return false;
}

// Editor command ids.
inline constexpr uint32_t KOM_COMMAND_OPEN = 0x0000;
inline constexpr uint32_t KOM_COMMAND_SAVE = 0x0001;
inline constexpr uint32_t KOM_COMMAND_SAVE_AS = 0x0002;
inline constexpr uint32_t KOM_COMMAND_IMPORT = 0x0003;
inline constexpr uint32_t KOM_COMMAND_PRINT = 0x0004;
inline constexpr uint32_t KOM_COMMAND_COPY = 0x1000;
inline constexpr uint32_t KOM_COMMAND_CUT = 0x1001;
inline constexpr uint32_t KOM_COMMAND_PASTE = 0x1002;
inline constexpr uint32_t KOM_COMMAND_DELETE = 0x1003;
inline constexpr uint32_t KOM_COMMAND_SELECT_ALL = 0x1004;
inline constexpr uint32_t KOM_COMMAND_UNDO = 0x1005;
inline constexpr uint32_t KOM_COMMAND_REDO = 0x1006;
inline constexpr uint32_t KOM_COMMAND_PAGE_NEW = 0x2000;
inline constexpr uint32_t KOM_COMMAND_PAGE_COPY = 0x2001;
inline constexpr uint32_t KOM_COMMAND_PAGE_NEW_ACTIVITY = 0x2002;
inline constexpr uint32_t KOM_COMMAND_PAGE_FORWARD = 0x3000;
inline constexpr uint32_t KOM_COMMAND_PAGE_BACK = 0x3001;
inline constexpr uint32_t KOM_COMMAND_PAGE_HOME = 0x3002;
inline constexpr uint32_t KOM_COMMAND_PAGE_END = 0x3003;
inline constexpr uint32_t KOM_COMMAND_ZOOM_IN = 0x4000;
inline constexpr uint32_t KOM_COMMAND_ZOOM_OUT = 0x4001;
inline constexpr uint32_t KOM_COMMAND_ZOOM_FULL = 0x4002;
inline constexpr uint32_t KOM_COMMAND_FULLSCREEN = 0x4003;
inline constexpr uint32_t KOM_COMMAND_PARAGRAPH_LEFT = 0x5001;
inline constexpr uint32_t KOM_COMMAND_PARAGRAPH_CENTER = 0x5002;
inline constexpr uint32_t KOM_COMMAND_PARAGRAPH_RIGHT = 0x5003;
inline constexpr uint32_t KOM_COMMAND_ALIGN_LEFT = 0x6001;
inline constexpr uint32_t KOM_COMMAND_ALIGN_CENTER = 0x6002;
inline constexpr uint32_t KOM_COMMAND_ALIGN_RIGHT = 0x6003;
inline constexpr uint32_t KOM_COMMAND_ALIGN_TOP = 0x6004;
inline constexpr uint32_t KOM_COMMAND_ALIGN_MIDDLE = 0x6005;
inline constexpr uint32_t KOM_COMMAND_ALIGN_BOTTOM = 0x6006;
inline constexpr uint32_t KOM_COMMAND_GROUP = 0x7000;
inline constexpr uint32_t KOM_COMMAND_UNGROUP = 0x7001;
inline constexpr uint32_t KOM_COMMAND_FRONT = 0x8000;
inline constexpr uint32_t KOM_COMMAND_BACK = 0x8001;
inline constexpr uint32_t KOM_COMMAND_FORWARD = 0x8002;
inline constexpr uint32_t KOM_COMMAND_BACKWARD = 0x8003;
inline constexpr uint32_t KOM_COMMAND_ACTIONS = 0x9000;
inline constexpr uint32_t KOM_COMMAND_HYPERLINK = 0x9001;
inline constexpr uint32_t KOM_COMMAND_CLONE = 0x9002;
inline constexpr uint32_t KOM_COMMAND_RECOGNIZE_INK = 0x9003;
inline constexpr uint32_t KOM_COMMAND_RECOGNIZE_SHAPE = 0x9004;
inline constexpr uint32_t KOM_COMMAND_SCREEN_CAPTURE = 0xA000;
inline constexpr uint32_t KOM_COMMAND_DOWNLOAD_INK = 0xB000;
inline constexpr uint32_t KOM_COMMAND_FONT_DIALOG = 0xC000;
inline constexpr uint32_t KOM_COMMAND_BACKGROUND_DIALOG = 0xC001;
inline constexpr uint32_t KOM_COMMAND_GRID_DIALOG = 0xC002;
inline constexpr uint32_t KOM_COMMAND_INSERT_FILE_DIALOG = 0xC003;
inline constexpr uint32_t KOM_COMMAND_PAGE_SETTINGS_DIALOG = 0xC004;
inline constexpr uint32_t KOM_COMMAND_PAGE_TRANSITION_DIALOG = 0xC005;
inline constexpr uint32_t KOM_COMMAND_ACTIVE_PAGE = 0xD000;
inline constexpr uint32_t KOM_COMMAND_LOCK = 0xE000;
inline constexpr uint32_t KOM_COMMAND_UNLOCK_ALL = 0xE001;
inline constexpr uint32_t KOM_COMMAND_FIXED_ASPECT_RATIO = 0xE002;

// The commands other programs may send by name, in the order the module's table is filled.
struct KOM_COMMAND_NAME {
    const char16_t* name;
    uint32_t command;
};
inline constexpr KOM_COMMAND_NAME KOM_COMMAND_NAMES[] = {
    {u"OPEN", KOM_COMMAND_OPEN},
    {u"SAVE", KOM_COMMAND_SAVE},
    {u"SAVE_AS", KOM_COMMAND_SAVE_AS},
    {u"IMPORT", KOM_COMMAND_IMPORT},
    {u"PRINT", KOM_COMMAND_PRINT},
    {u"COPY", KOM_COMMAND_COPY},
    {u"CUT", KOM_COMMAND_CUT},
    {u"PASTE", KOM_COMMAND_PASTE},
    {u"DELETE", KOM_COMMAND_DELETE},
    {u"SELECT_ALL", KOM_COMMAND_SELECT_ALL},
    {u"UNDO", KOM_COMMAND_UNDO},
    {u"REDO", KOM_COMMAND_REDO},
    {u"PAGE_NEW", KOM_COMMAND_PAGE_NEW},
    {u"PAGE_COPY", KOM_COMMAND_PAGE_COPY},
    {u"PAGE_NEW_ACTIVITY", KOM_COMMAND_PAGE_NEW_ACTIVITY},
    {u"PAGE_FORWARD", KOM_COMMAND_PAGE_FORWARD},
    {u"PAGE_BACK", KOM_COMMAND_PAGE_BACK},
    {u"PAGE_HOME", KOM_COMMAND_PAGE_HOME},
    {u"PAGE_END", KOM_COMMAND_PAGE_END},
    {u"ZOOM_IN", KOM_COMMAND_ZOOM_IN},
    {u"ZOOM_OUT", KOM_COMMAND_ZOOM_OUT},
    {u"ZOOM_FULL", KOM_COMMAND_ZOOM_FULL},
    {u"FULLSCREEN", KOM_COMMAND_FULLSCREEN},
    {u"PARAGRAPH_LEFT", KOM_COMMAND_PARAGRAPH_LEFT},
    {u"PARAGRAPH_CENTER", KOM_COMMAND_PARAGRAPH_CENTER},
    {u"PARAGRAPH_RIGHT", KOM_COMMAND_PARAGRAPH_RIGHT},
    {u"ALIGN_LEFT", KOM_COMMAND_ALIGN_LEFT},
    {u"ALIGN_CENTER", KOM_COMMAND_ALIGN_CENTER},
    {u"ALIGN_RIGHT", KOM_COMMAND_ALIGN_RIGHT},
    {u"ALIGN_TOP", KOM_COMMAND_ALIGN_TOP},
    {u"ALIGN_MIDDLE", KOM_COMMAND_ALIGN_MIDDLE},
    {u"ALIGN_BOTTOM", KOM_COMMAND_ALIGN_BOTTOM},
    {u"GROUP", KOM_COMMAND_GROUP},
    {u"UNGROUP", KOM_COMMAND_UNGROUP},
    {u"FRONT", KOM_COMMAND_FRONT},
    {u"BACK", KOM_COMMAND_BACK},
    {u"FORWARD", KOM_COMMAND_FORWARD},
    {u"BACKWARD", KOM_COMMAND_BACKWARD},
    {u"ACTIONS", KOM_COMMAND_ACTIONS},
    {u"HYPERLINK", KOM_COMMAND_HYPERLINK},
    {u"CLONE", KOM_COMMAND_CLONE},
    {u"RECOGNIZE_INK", KOM_COMMAND_RECOGNIZE_INK},
    {u"RECOGNIZE_SHAPE", KOM_COMMAND_RECOGNIZE_SHAPE},
    {u"SCREEN_CAPTURE", KOM_COMMAND_SCREEN_CAPTURE},
    {u"DOWNLOAD_INK", KOM_COMMAND_DOWNLOAD_INK},
    {u"FONT_DIALOG", KOM_COMMAND_FONT_DIALOG},
    {u"BACKGROUND_DIALOG", KOM_COMMAND_BACKGROUND_DIALOG},
    {u"GRID_DIALOG", KOM_COMMAND_GRID_DIALOG},
    {u"INSERT_FILE_DIALOG", KOM_COMMAND_INSERT_FILE_DIALOG},
    {u"PAGE_SETTINGS_DIALOG", KOM_COMMAND_PAGE_SETTINGS_DIALOG},
    {u"PAGE_TRANSITION_DIALOG", KOM_COMMAND_PAGE_TRANSITION_DIALOG},
    {u"ACTIVE_PAGE", KOM_COMMAND_ACTIVE_PAGE},
    {u"LOCK", KOM_COMMAND_LOCK},
    {u"UNLOCK_ALL", KOM_COMMAND_UNLOCK_ALL},
    {u"FIXED_ASPECT_RATIO", KOM_COMMAND_FIXED_ASPECT_RATIO},
};

// Notebook setting bits (registry value "Settings", message value 2).
inline constexpr uint32_t KOM_SETTING_AUDIO_FEEDBACK = 0x1;
inline constexpr uint32_t KOM_SETTING_ANTIALIASING = 0x2;
inline constexpr uint32_t KOM_SETTING_CONNECT_ON_NEW = 0x4;
inline constexpr uint32_t KOM_SETTING_AUTO_RECOVERY = 0x8;
inline constexpr uint32_t KOM_SETTING_WAKE_ON_WRITE = 0x40;
inline constexpr uint32_t KOM_SETTING_AUTO_DOWNLOAD_INK = 0x80;
inline constexpr uint32_t KOM_SETTING_CLEAR_LOCAL_STORAGE = 0x100;
inline constexpr uint32_t KOM_SETTING_TRASH_CAN = 0x200;
inline constexpr uint32_t KOM_SETTING_OVERRIDE_LAUNCH_BUTTON = 0x400;
inline constexpr uint32_t KOM_SETTING_FULL_SCREEN_BORDER = 0x10000;
// The bits a current "Settings" value covers, and the mask of its older 4-byte form.
inline constexpr uint32_t KOM_SETTINGS_VALID_BITS = 0x107FF;
inline constexpr uint32_t KOM_SETTINGS_OLD_MASK = 0x1FF;
