// The object model's ids, type codes, property bits, flags and records, shared by every
// interface of kom/ and by the module's implementation.
#pragma once

#include <cstdint>

#include "kos/KOSEvent.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSInterface.h"

// Root services answered by the one object factory object.
KOS_DEFINE_ID(IID_KOMObjectFactory, "{E99312B9-847E-4248-BE88-297B3ABA6108}");
KOS_DEFINE_ID(IID_KOMSerializerManager, "{DCD17703-6E54-4744-A994-744117A9ACAD}");
KOS_DEFINE_ID(IID_KOMInkRecognitionManager, "{AF3237C0-34B2-4FFD-B18D-45B7EF2DFB53}");

// Interface ids.
KOS_DEFINE_ID(IID_KOMObject, "{F7B2893E-EFE6-4EDE-B560-9C36ED63635B}");
KOS_DEFINE_ID(IID_KOMAnimation, "{BD3AC7C1-3EC9-4CCC-BF28-CB7359A7F76E}");
KOS_DEFINE_ID(IID_KOMTextObject, "{982DE006-3C33-4FA2-968D-586729FCAA39}");
KOS_DEFINE_ID(IID_KOMVariablePointObject, "{FA40341E-4DAD-4E04-A95D-D7F0F7EEE8DC}");
KOS_DEFINE_ID(IID_KOMStrokeObject, "{BD6B1208-7010-46E8-BF8C-4EB2C40095B6}");
KOS_DEFINE_ID(IID_KOMGroupObject, "{A64C87D0-C15D-48F1-BD9B-9A58EC46AAC9}");
KOS_DEFINE_ID(IID_KOMLayerObject, "{AA92595B-DEA9-47FD-B21B-1A05DFE88927}");
KOS_DEFINE_ID(IID_KOMPageObject, "{CF533030-B8B6-4B70-B157-E09617C9F9B5}");
KOS_DEFINE_ID(IID_KOMRegion, "{9953964B-3472-40F3-ACA7-9713BEF5E8A5}");
KOS_DEFINE_ID(IID_KOMDocumentObject, "{3E5E91CF-5FA3-4B47-B38D-AA77F263CC7E}");
KOS_DEFINE_ID(IID_KOMSelectionObject, "{2464B5D0-3272-426B-A7CB-EF6975A340E7}");
KOS_DEFINE_ID(IID_KOMSerializer, "{020BC889-7D79-40C3-B08A-02A0553201B5}");
KOS_DEFINE_ID(IID_KOMInkRecognizer, "{0BB40F83-B801-4D9A-9334-8477010EAC39}");

// Type ids of the object model's value objects.
KOS_DEFINE_ID(IID_KOMDataElement, "{C4DEE3A1-7801-48D6-BD86-B524B6E38E80}");
KOS_DEFINE_ID(IID_KOMTransitionSet, "{91BE2680-5091-4F1D-A18C-104B7F6ADA7D}");

// Event types: every notification and event of the object model carries the first; a document
// casts the changes it is told about before they happen with the second.
KOS_DEFINE_ID(KOM_EVENT_TYPE_OBJECT_MODEL, "{7B1ED181-86D2-447F-B925-CC541EB170A3}");
KOS_DEFINE_ID(KOM_EVENT_TYPE_ANNOUNCE, "{6A19A114-0153-4063-822A-A8224E753720}");

// Object type codes (KOMObject::GetType), one bit each.
enum : uint32_t {
    KOM_TYPE_LINE = 0x1,
    KOM_TYPE_RECTANGLE = 0x2,
    KOM_TYPE_ELLIPSE = 0x4,
    KOM_TYPE_POLYGON = 0x8,
    KOM_TYPE_TEXT = 0x10,
    KOM_TYPE_IMAGE = 0x20,
    KOM_TYPE_STROKE = 0x40,
    KOM_TYPE_MULTIMEDIA = 0x80,
    KOM_TYPE_GROUP = 0x100,
    KOM_TYPE_LAYER = 0x200,
    KOM_TYPE_PAGE = 0x400,
    KOM_TYPE_DOCUMENT = 0x800,
    KOM_TYPE_SELECTION = 0x1000,
    KOM_TYPE_COLLECTION = 0x2000,
    KOM_TYPE_CUSTOM_FIRST = 0x10000,
};

// Style property bits (supported and defined masks, property-change notifications).
enum : uint32_t {
    KOM_PROP_LINE_WIDTH = 0x1,
    KOM_PROP_LINE_COLOR = 0x2,
    KOM_PROP_LINE_STYLE = 0x4,
    KOM_PROP_LINE_CAPS = 0x8,
    KOM_PROP_FILL_COLOR = 0x10,
    KOM_PROP_TRANSPARENCY = 0x20,
    KOM_PROP_ALL_STYLES = 0x3F,
};

// Core option flags.
enum : uint32_t {
    KOM_OPTION_ROTATE_CONTEXT = 0x1, // the context is turned by the rotation before DrawShape
    KOM_OPTION_EMPTY_BOUNDS = 0x2,   // the bounding rectangle stays empty
    KOM_OPTION_INK = 0x4,            // drawn in the ink pass (draw flag 0x1)
    KOM_OPTION_ACTION = 0x8,         // carries an action: highlight frame drawn and hit-tested
};

// Draw flags, hit modes and snap flags.
enum : uint32_t {
    KOM_DRAW_INK_PASS = 0x1,
    KOM_HIT_WIDE = 0x1,
    KOM_SNAP_GRID = 0x1,
    KOM_SNAP_ANGLE = 0x2,
};

// Metadata flags of SetMetaData: 0x1 no notification after the change, 0x2 none before; the
// other bits are stored with the item. 0x4 keeps the item out of saved notebooks.
enum : uint32_t {
    KOM_METADATA_NO_NOTIFY_AFTER = 0x1,
    KOM_METADATA_NO_NOTIFY_BEFORE = 0x2,
    KOM_METADATA_NOT_SAVED = 0x4,
};

// Animation step kinds.
enum : uint32_t {
    KOM_ANIMATION_POSITION = 0,
    KOM_ANIMATION_ROTATION = 1,
    KOM_ANIMATION_SCALE = 2,
    KOM_ANIMATION_LINE_COLOR = 0x10,
    KOM_ANIMATION_LINE_WIDTH = 0x20,
    KOM_ANIMATION_FILL_COLOR = 0x100,
    KOM_ANIMATION_TRANSPARENCY = 0x200,
};
inline constexpr uint32_t KOM_ANIMATION_STEP_CONTINUOUS = 0x1;
inline constexpr uint32_t KOM_ANIMATION_ALL_SETS = 0xFFFFFFFF;

// One 32-bit value of a step: a float for positions, angles, factors and widths, an ARGB colour
// or the transparency byte (low byte) otherwise.
union KOM_STEP_VALUE {
    float f;
    uint32_t u;
};

// One animation step: seven 32-bit fields, 28 bytes, copied and compared byte by byte.
struct KOM_ANIMATION_STEP {
    uint32_t set;         // exactly one bit: the set the step belongs to
    uint32_t kind;        // KOM_ANIMATION_...
    uint32_t flags;       // KOM_ANIMATION_STEP_CONTINUOUS
    float start;          // from the start of the set
    float duration;
    KOM_STEP_VALUE value1; // x, angle, horizontal factor, colour, width or transparency
    KOM_STEP_VALUE value2; // y or vertical factor
};
static_assert(sizeof(KOM_ANIMATION_STEP) == 28);
using KOM_TRANSITION = KOM_ANIMATION_STEP;

// The rectangle and rotation a group keeps for each child (20 bytes).
struct KOM_BASE_SHAPE {
    float x1;
    float y1;
    float x2;
    float y2;
    float rotation;
};
static_assert(sizeof(KOM_BASE_SHAPE) == 20);

// Notification and event groups and codes of the object-model event type. An event code is
// KOSMakeEventCode(type number, group, code).
enum : uint32_t {
    KOM_GROUP_OBJECT = 0,     // codes: 0 changed, 1 metadata, 2 animation, 3 style, 4 text,
                              // 5 preview, 6 draw hook, 7 hit-test hook
    KOM_GROUP_CHILDREN = 1,   // 0 child added, 1 child removed
    KOM_GROUP_ORDER = 2,      // 2 reordered
    KOM_GROUP_PAGE = 3,       // 0 current layer set, 1 layer changed
    KOM_GROUP_DOCUMENT = 4,   // 0 current page set, 1 undo state changed
    KOM_GROUP_SELECTION = 6,  // 0 selection changed, 1 handle mode, 2 object handle mode
    KOM_GROUP_SERIALIZER = 7, // 0 added, 1 removed
    KOM_GROUP_RECOGNIZER = 9, // 0 added, 1 removed
    KOM_GROUP_REGION = 11,    // 0 area added, 1 area removed
    KOM_GROUP_STRUCTURE = 0xFF,
};
enum : uint32_t {
    KOM_CODE_CHANGED = 0,
    KOM_CODE_METADATA = 1,
    KOM_CODE_ANIMATION = 2,
    KOM_CODE_STYLE = 3,
    KOM_CODE_TEXT = 4,
    KOM_CODE_PREVIEW = 5,
    KOM_CODE_DRAW_HOOK = 6,
    KOM_CODE_HIT_TEST_HOOK = 7,
    KOM_CODE_CHILD_ADDED = 0,
    KOM_CODE_CHILD_REMOVED = 1,
    KOM_CODE_REORDERED = 2,
    KOM_CODE_CURRENT_LAYER = 0,
    KOM_CODE_LAYER_CHANGED = 1,
    KOM_CODE_CURRENT_PAGE = 0,
    KOM_CODE_UNDO_STATE = 1,
    KOM_CODE_SELECTION_CHANGED = 0,
    KOM_CODE_HANDLE_MODE = 1,
    KOM_CODE_OBJECT_HANDLE_MODE = 2,
};

// Phases of a change notification.
enum : uint32_t {
    KOM_PHASE_AFTER = 0,
    KOM_PHASE_BEFORE = 1,
};

// The accessor that follows every value field of a notification record: the value for what = 1,
// else 0.
using KOMValueAccessorProc = uint32_t (*)(uint32_t value, uint32_t what);
inline uint32_t KOMValueAccessor(uint32_t value, uint32_t what) { return what == 1 ? value : 0; }

// Records of the object model's notifications and events. Objects are public faces (KOMObject*,
// or the KOMRegion face for region events) paired with KOSEventAccessor; they are borrowed for
// the length of the call or cast that carries the record.
struct KOM_OBJECT_RECORD : KOS_EVENT_DATA {
    void* object;
    KOSEventAccessorProc objectAccessor;
};
// Group 0 code 1: the item's name, borrowed.
struct KOM_METADATA_RECORD : KOM_OBJECT_RECORD {
    const char16_t* key;
    KOSEventAccessorProc keyAccessor;
};
// Group 0 code 3: the property bits.
struct KOM_PROPERTY_RECORD : KOM_OBJECT_RECORD {
    uint32_t mask;
    KOMValueAccessorProc maskAccessor;
};
// Groups 1, 2, 3, 4 code 0, 11 and 6 code 2: the container (page, document, selection, region
// face) and the object concerned; for groups 1 and 11 the child's index in the container.
struct KOM_CHILD_RECORD : KOM_OBJECT_RECORD {
    void* child;
    KOSEventAccessorProc childAccessor;
    uint32_t index;
    KOMValueAccessorProc indexAccessor;
};

// Group 0 code 6, the draw hook: the context (borrowed for the call), the draw flags and the
// stage (0 before drawing, 4 in the prepared context, 1 and 2 around a container's children, 3
// after drawing).
struct KOM_DRAW_RECORD : KOM_OBJECT_RECORD {
    void* graphics;
    KOSEventAccessorProc graphicsAccessor;
    uint32_t drawFlags;
    uint32_t stage;
    uint32_t reserved;
};

// Group 0 code 7, the hit-test hook (stage 3): the point, the hit mode without bit 0 and the
// transform (borrowed for the call). `hitCode` is 0xFF when cast; a listener that answers for the
// object writes a hit code whose low byte is not 0xFF into the event's record.
struct KOM_HIT_TEST_RECORD : KOM_OBJECT_RECORD {
    float x;
    float y;
    uint32_t hitMode;
    void* transform;
    KOSEventAccessorProc transformAccessor;
    uint32_t stage;
    uint32_t hitCode;
};
