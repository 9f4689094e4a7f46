// The byte layouts of the values and notifications of the message object "KOMDocumentManager",
// the whole contract between the editors of the desktop's processes. Little-endian; u32 and f32
// take 4 bytes. Reserved bytes are written as zero and ignored on reading.
//
// Values (id: layout):
//   0 recent files changed    empty
//   1 device owners           u32 n; n x {u32 product, u32 device, u32 net, u32 process, u32 document};
//                             with n = 0 the count and 20 reserved bytes (24)
//   2 notebook settings       u32 setting bits
//   3 grid settings           u8 snap to grid, u8 snap to angle, u8 display grid, u8 reserved,
//                             u32 spacing (8)
//   4 current tool            u32 tool id
//   5 tool properties         u32 count (17); count x {u32 tool, f32 width, u32 line colour,
//                             u32 line style, u32 line ends, u32 fill colour, u8 transparency,
//                             3 reserved} (28 each; 480 in all)
//   6 document order          u32 n, front first; n x {u32 process, u32 document, u32 k,
//                             max(k, 1) u32 slots holding the k declined command ids};
//                             with n = 0 the count and 16 reserved bytes (20)
//   7 selection properties    u32 supported, u32 valid, f32 width, u32 line colour,
//                             u32 line style, u32 line ends, u32 fill colour, u8 transparency,
//                             3 reserved (32)
// Notifications (by the first u32):
//   0 command                 u32 0, u32 command id, UTF-16 text ending with NUL (a single NUL
//                             without parameter), padded to 12 bytes without and 16 + 2L with
//                             a parameter of L characters
//   1 selection properties    u32 1, u32 mask, then the six values as in value 7 from width on;
//                             only the fields named by the mask carry values (32)
//
// Every reader checks the received size against the layout before it reads, and refuses
// (false, nothing read) what does not fit: a count whose entries run past the end, a text
// without its NUL, a value shorter than its fixed part.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "kom/KOMMessageManager.h"

inline constexpr uint32_t KOM_VALUE_RECENT_FILES = 0;
inline constexpr uint32_t KOM_VALUE_DEVICE_OWNERS = 1;
inline constexpr uint32_t KOM_VALUE_NOTEBOOK_SETTINGS = 2;
inline constexpr uint32_t KOM_VALUE_GRID_SETTINGS = 3;
inline constexpr uint32_t KOM_VALUE_CURRENT_TOOL = 4;
inline constexpr uint32_t KOM_VALUE_TOOL_PROPERTIES = 5;
inline constexpr uint32_t KOM_VALUE_DOCUMENT_ORDER = 6;
inline constexpr uint32_t KOM_VALUE_SELECTION_PROPERTIES = 7;
inline constexpr uint32_t KOM_VALUE_COUNT = 8;

inline constexpr uint32_t KOM_NOTICE_COMMAND = 0;
inline constexpr uint32_t KOM_NOTICE_SELECTION_PROPERTIES = 1;

// The tools whose pen properties value 5 carries, in its order.
inline constexpr uint32_t KOM_SHARED_TOOLS[] = {
    KOM_TOOL_PEN, KOM_TOOL_HIGHLIGHTER, KOM_TOOL_BRUSH, KOM_TOOL_LINE, KOM_TOOL_LINE_ARROW_BEGIN,
    KOM_TOOL_LINE_ARROW_END, KOM_TOOL_LINE_ARROW_BOTH, KOM_TOOL_RECTANGLE, KOM_TOOL_ELLIPSE,
    KOM_TOOL_RIGHT_TRIANGLE, KOM_TOOL_EQUILATERAL_TRIANGLE, KOM_TOOL_FIVE_POINT_STAR, KOM_TOOL_HEXAGON,
    KOM_TOOL_PENTAGON, KOM_TOOL_FILL, KOM_TOOL_SHAPE_RECOGNITION, KOM_TOOL_ERASER};

// A document of the desktop: its process and its number within the process.
struct KOMDocumentKey {
    uint32_t processId = 0;
    uint32_t documentId = 0;
    bool operator==(const KOMDocumentKey&) const = default;
    auto operator<=>(const KOMDocumentKey&) const = default;
};

struct KOMOwnerEntry {
    KOM_DEVICE_ID device;
    KOMDocumentKey owner;
    bool operator==(const KOMOwnerEntry&) const = default;
};

struct KOMOrderEntry {
    KOMDocumentKey document;
    std::vector<uint32_t> declined;
    bool operator==(const KOMOrderEntry&) const = default;
};

struct KOMGridValue {
    bool snapToGrid = true;
    bool snapToAngle = true;
    bool displayGrid = false;
    uint32_t spacing = 5;
    bool operator==(const KOMGridValue&) const = default;
};

// The pen properties of one tool or of the selection; `mask` names the fields that hold values.
struct KOMPenValues {
    uint32_t mask = 0;
    float lineWidth = 0;
    uint32_t lineColor = 0;
    uint32_t lineStyle = 0;
    uint32_t lineEnds = 0;
    uint32_t fillColor = 0;
    uint8_t transparency = 0;
};

struct KOMToolRecord {
    uint32_t tool = 0;
    KOMPenValues values; // mask: the properties the tool has
};

struct KOMSelectionValue {
    uint32_t supported = 0;
    KOMPenValues values; // mask: the valid properties
};

using KOMBytes = std::vector<uint8_t>;

KOMBytes KOMBuildOwners(const std::vector<KOMOwnerEntry>& owners);
bool KOMReadOwners(const void* data, uint32_t size, std::vector<KOMOwnerEntry>* out);
KOMBytes KOMBuildU32(uint32_t value);
bool KOMReadU32(const void* data, uint32_t size, uint32_t* out);
KOMBytes KOMBuildGrid(const KOMGridValue& grid);
bool KOMReadGrid(const void* data, uint32_t size, KOMGridValue* out);
KOMBytes KOMBuildTools(const std::vector<KOMToolRecord>& tools);
// Each record's mask is KOM_PROPERTY_ALL: the receiver keeps what the tool has.
bool KOMReadTools(const void* data, uint32_t size, std::vector<KOMToolRecord>* out);
KOMBytes KOMBuildOrder(const std::vector<KOMOrderEntry>& order);
bool KOMReadOrder(const void* data, uint32_t size, std::vector<KOMOrderEntry>* out);
KOMBytes KOMBuildSelection(const KOMSelectionValue& selection);
bool KOMReadSelection(const void* data, uint32_t size, KOMSelectionValue* out);

// `parameter` null: no parameter.
KOMBytes KOMBuildCommandNotice(uint32_t command, const char16_t* parameter);
bool KOMReadCommandNotice(const void* data, uint32_t size, uint32_t* command, std::u16string* parameter);
KOMBytes KOMBuildSelectionNotice(const KOMPenValues& values);
bool KOMReadSelectionNotice(const void* data, uint32_t size, KOMPenValues* out);
// The kind of a notification; false when it has no room for one.
bool KOMReadNoticeKind(const void* data, uint32_t size, uint32_t* kind);
