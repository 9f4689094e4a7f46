// The recognition engine's C interface: the library system/inkreader/inkengine.so exports the
// twenty vo* entry points below; the recognition module binds them by name and reaches every other
// operation through the numbered interface tables that voGetInterface hands out.
//
// Engine instances and objects are opaque handles; null means failure. Every call takes the
// instance first. Objects from voCreateObject, voCreateObjectEx, voLoadObject and from the
// interface functions that return objects carry one handle reference, given back with
// voReleaseObject. Results are nonzero for success, or counts.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef void* voEngine;
typedef void* voObject;
// A table of functions of one interface, called by index with the signature given below.
typedef void (*voFunction)();

// Delivers up to `count` bytes into `buffer`; answers how many it delivered (0 at the end).
typedef size_t (*voReadFunction)(void* buffer, size_t count, void* user);
typedef size_t (*voWriteFunction)(const void* buffer, size_t count, void* user);

// A label filled in the character set given: with `bytes` null only `byteCount` is set; with a
// buffer of `byteCount` bytes the label is copied into it, without a terminating zero.
struct voString {
    char* bytes;
    size_t byteCount;
};

// Records read from shape primitives and ink ranges.
struct voLine {
    float x1, y1, x2, y2;
};
// Decoration 1: an arrow head at that end; 0: none.
struct voDecoratedLine {
    float x1, y1, x2, y2;
    int32_t startDecoration, endDecoration;
};
// Angles in radians; direction 0 counter-clockwise in the ellipse's parameter (angles growing).
struct voEllipticArc {
    float cx, cy, ry, rx, orientation, startAngle, endAngle;
    uint8_t direction;
};
// A range of points of one stroke of a shape document (stroke index = its position).
struct voInkRange {
    int32_t stroke;
    float first, last;
};

// Object types.
enum : uint32_t {
    VO_CHARSET = 101,
    VO_INPUT = 104,
    VO_TEXT_RECOGNIZER = 302,
    VO_TEXT_RESULT = 303,
    VO_TEXT_CANDIDATE = 304,
    VO_LANGUAGE_RESOURCE = 305,
    VO_SHAPE_RESOURCE = 4001,
    VO_SHAPE_RECOGNIZER = 4002,
    VO_SHAPE_BEAUTIFIER = 4003,
    VO_SHAPE_DOCUMENT = 4004,
    VO_SHAPE_MODEL = 4005,
    VO_SHAPE_LINE = 4006,
    VO_SHAPE_DECORATED_LINE = 4007,
    VO_SHAPE_ELLIPTIC_ARC = 4008,
    VO_SHAPE_SEGMENT = 4010,
    VO_SHAPE_RECOGNIZED = 4012,
    VO_SHAPE_INK = 4015,
};

// Interfaces and the signatures of the functions the recognizers call.
enum : uint32_t {
    // 0: (engine, candidate) -> 0 when the candidate may be used.
    VO_ICANDIDATE_STATUS = 150,
    // 0: (engine, target, resource) -> attaches a loaded resource to a recognizer or beautifier.
    VO_IATTACH = 152,
    // 9: (engine, input, xs, x stride, ys, y stride, count) -> adds a stroke.
    VO_IINPUT = 156,
    // 1: (engine, recognizer, input) -> sets the recognizer's input.
    VO_IINPUT_CONSUMER = 163,
    // 0: (engine, recognizer, notify, user) -> runs the recognizer.
    VO_IRUNNABLE = 164,
    // 0: (engine, text result) -> count of candidates; 1: (engine, text result) -> first candidate.
    VO_ITEXT_RESULT = 354,
    // 2: (engine, candidate, character set, voString*) -> its label.
    VO_ITEXT_CANDIDATE = 355,
    // 0: (engine, recognizer) -> the text result of the last run.
    VO_IRECOGNITION_RESULT = 401,
    // 0: (engine, model, character set, voString*) -> its label.
    VO_ISHAPE_MODEL = 4100,
    // 0: (engine, shape resource) -> model count; 1: (engine, shape resource, index) -> model.
    VO_ISHAPE_KNOWLEDGE = 4101,
    // 3: (engine, shape recognizer, model, float weight) -> sets the model's weight (0: off).
    VO_ISHAPE_RECOGNIZER = 4102,
    // 0: (engine, document) -> reset; 1: (engine, document, xs, x stride, ys, y stride, count) ->
    // adds a stroke; 5: (engine, document) -> segment count; 6: (engine, document, index) -> segment.
    VO_ISHAPE_DOCUMENT = 4103,
    // 0: (engine, primitive, voLine*).
    VO_ISHAPE_LINE = 4104,
    // 0: (engine, primitive, voDecoratedLine*).
    VO_ISHAPE_DECORATED_LINE = 4105,
    // 0: (engine, primitive, voEllipticArc*).
    VO_ISHAPE_ELLIPTIC_ARC = 4106,
    // 1: (engine, segment, range index, voInkRange*); 2: (engine, segment) -> candidate count;
    // 3: (engine, segment, index) -> candidate.
    VO_ISHAPE_SEGMENT = 4108,
    // 0: (engine, candidate) -> model; 3: (engine, candidate) -> primitive count;
    // 4: (engine, candidate, index) -> primitive.
    VO_ISHAPE_CANDIDATE = 4109,
    // 0: (engine, recognizer or beautifier, document, notify, user) -> runs it over the document.
    VO_ISHAPE_PROCESSOR = 4111,
};

// Properties.
enum : uint32_t {
    // int32 on the text recognizer: 1 keeps only the first candidate.
    VO_TEXT_SINGLE_CANDIDATE = 0x012D0003,
    // float on the shape recognizer: candidates scoring under it are dropped.
    VO_SHAPE_REJECTION = 0x0FA20001,
    // float on the beautifier: how strongly end points are snapped together.
    VO_SHAPE_SNAP = 0x0FA30001,
};

typedef int32_t (*voStatusFn)(voEngine, voObject);
typedef int32_t (*voAttachFn)(voEngine, voObject, voObject);
typedef int32_t (*voAddStrokeFn)(voEngine, voObject, const float*, int32_t, const float*, int32_t, int32_t);
typedef int32_t (*voSetInputFn)(voEngine, voObject, voObject);
typedef int32_t (*voRunFn)(voEngine, voObject, void*, void*);
typedef int32_t (*voCountFn)(voEngine, voObject);
typedef voObject (*voGetFn)(voEngine, voObject);
typedef voObject (*voGetAtFn)(voEngine, voObject, int32_t);
typedef int32_t (*voLabelFn)(voEngine, voObject, voObject, voString*);
typedef int32_t (*voSetWeightFn)(voEngine, voObject, voObject, float);
typedef int32_t (*voResetFn)(voEngine, voObject);
typedef int32_t (*voGetLineFn)(voEngine, voObject, voLine*);
typedef int32_t (*voGetDecoratedLineFn)(voEngine, voObject, voDecoratedLine*);
typedef int32_t (*voGetArcFn)(voEngine, voObject, voEllipticArc*);
typedef int32_t (*voGetInkRangeFn)(voEngine, voObject, int32_t, voInkRange*);
typedef int32_t (*voProcessFn)(voEngine, voObject, voObject, void*, void*);

// The twenty entry points, in binding order.
typedef voEngine (*voCreateEngineFn)(const void* parameters);
typedef void (*voDestroyEngineFn)(voEngine);
typedef int32_t (*voGetErrorFn)(voEngine);
typedef void (*voSetErrorFn)(voEngine, int32_t);
typedef const voFunction* (*voGetInterfaceFn)(voEngine, uint32_t);
typedef int32_t (*voImplementsFn)(voEngine, uint32_t, uint32_t);
typedef int32_t (*voIsCompatibleFn)(voEngine, voObject, uint32_t);
typedef int32_t (*voGetTypePropertyFn)(voEngine, uint32_t, uint32_t, void*, size_t);
typedef int32_t (*voSetTypePropertyFn)(voEngine, uint32_t, uint32_t, const void*, size_t);
typedef voObject (*voCreateObjectFn)(voEngine, uint32_t);
typedef voObject (*voCreateObjectExFn)(voEngine, uint32_t, const void*, size_t);
typedef voObject (*voLoadObjectFn)(voEngine, voReadFunction, void*);
typedef voObject (*voMakeObjectFn)(voEngine, uint32_t, const void*, size_t);
typedef int32_t (*voStoreObjectFn)(voEngine, voObject, voWriteFunction, void*);
typedef voObject (*voAcquireObjectFn)(voEngine, voObject);
typedef int32_t (*voReleaseObjectFn)(voEngine, voObject);
typedef int32_t (*voIsSameFn)(voEngine, voObject, voObject);
typedef uint32_t (*voGetTypeFn)(voEngine, voObject);
typedef int32_t (*voGetPropertyFn)(voEngine, voObject, uint32_t, void*, size_t);
typedef int32_t (*voSetPropertyFn)(voEngine, voObject, uint32_t, const void*, size_t);

} // extern "C"

// Error codes of voGetError.
enum : int32_t {
    VO_NO_ERROR = 0,
    VO_INVALID_ARGUMENT = 1,
    VO_INVALID_OBJECT = 2,
    VO_INVALID_STATE = 3,
    VO_NO_SUCH_INTERFACE = 4,
    VO_INVALID_RESOURCE = 5,
    VO_OUT_OF_MEMORY = 6,
};
