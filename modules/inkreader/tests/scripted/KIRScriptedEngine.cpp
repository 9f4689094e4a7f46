// The scripted engine (see KIRScriptedEngine.h). Built twice: complete, and without
// voSetProperty (KIR_SCRIPTED_WITHOUT_SET_PROPERTY) for the binding's failure.
#include "KIRScriptedEngine.h"

#include <cstring>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

KIRScriptedState g_state;

struct Obj {
    uint32_t type;
    int a = 0, b = 0, c = 0; // indexes: segment, candidate, primitive / model
    std::string text;
};

int g_engine;

Obj* O(voObject o) { return static_cast<Obj*>(o); }

voObject Make(uint32_t type, int a = 0, int b = 0, int c = 0, std::string text = {})
{
    ++g_state.liveObjects;
    return new Obj{type, a, b, c, std::move(text)};
}

const char* kModels[] = {"line", "arrow", "circle", "polyline arrow", "polyline double arrow", "curved arrow",
                         "curved double arrow"};

int32_t Label(const std::string& label, voString* s)
{
    if (s->bytes == nullptr) {
        s->byteCount = label.size();
        return 1;
    }
    if (s->byteCount != label.size()) return 0;
    std::memcpy(s->bytes, label.data(), label.size());
    return 1;
}

KIRScriptedStroke Stroke(const float* xs, int32_t xStride, const float* ys, int32_t yStride, int32_t n)
{
    KIRScriptedStroke s;
    for (int32_t i = 0; i < n; ++i) {
        s.xs.push_back(*reinterpret_cast<const float*>(reinterpret_cast<const char*>(xs) + i * xStride));
        s.ys.push_back(*reinterpret_cast<const float*>(reinterpret_cast<const char*>(ys) + i * yStride));
    }
    return s;
}

int32_t Status(voEngine, voObject c) { return O(c)->type == VO_TEXT_CANDIDATE ? 0 : 1; }
int32_t Attach(voEngine, voObject, voObject r) { return r != nullptr; }
int32_t InputAdd(voEngine, voObject, const float* xs, int32_t xStride, const float* ys, int32_t yStride, int32_t n)
{
    g_state.textInput.push_back(Stroke(xs, xStride, ys, yStride, n));
    return 1;
}
int32_t SetInput(voEngine, voObject, voObject) { return 1; }
int32_t Run(voEngine, voObject, void*, void*) { return 1; }
voObject Result(voEngine, voObject) { return Make(VO_TEXT_RESULT); }
int32_t CandidateCount(voEngine, voObject) { return g_state.textCandidate ? 1 : 0; }
voObject FirstCandidate(voEngine, voObject) { return g_state.textCandidate ? Make(VO_TEXT_CANDIDATE) : nullptr; }
int32_t TextLabel(voEngine, voObject, voObject, voString* s) { return Label(g_state.textLabel, s); }
int32_t ModelLabel(voEngine, voObject m, voObject, voString* s) { return Label(O(m)->text, s); }
int32_t ModelCount(voEngine, voObject) { return static_cast<int32_t>(std::size(kModels)); }
voObject ModelAt(voEngine, voObject, int32_t i) { return Make(VO_SHAPE_MODEL, 0, 0, i, kModels[i]); }
int32_t SetWeight(voEngine, voObject, voObject m, float w)
{
    if (w == 0.0f) g_state.modelsOff.push_back(O(m)->text);
    return 1;
}
int32_t Reset(voEngine, voObject)
{
    ++g_state.resets;
    g_state.document.clear();
    return 1;
}
int32_t DocumentAdd(voEngine, voObject, const float* xs, int32_t xStride, const float* ys, int32_t yStride, int32_t n)
{
    g_state.document.push_back(Stroke(xs, xStride, ys, yStride, n));
    return 1;
}
int32_t SegmentCount(voEngine, voObject) { return static_cast<int32_t>(g_state.segments.size()); }
voObject SegmentAt(voEngine, voObject, int32_t i) { return Make(VO_SHAPE_SEGMENT, i); }
const KIRScriptedCandidate& Cand(voObject c) { return g_state.segments[O(c)->a].candidates[O(c)->b]; }
const KIRScriptedPrimitive& Prim(voObject p) { return g_state.segments[O(p)->a].candidates[O(p)->b].primitives[O(p)->c]; }
int32_t GetLine(voEngine, voObject p, voLine* out) { return *out = Prim(p).line, 1; }
int32_t GetDecorated(voEngine, voObject p, voDecoratedLine* out) { return *out = Prim(p).decorated, 1; }
int32_t GetArc(voEngine, voObject p, voEllipticArc* out) { return *out = Prim(p).arc, 1; }
int32_t InkRange(voEngine, voObject s, int32_t, voInkRange* out) { return *out = g_state.segments[O(s)->a].range, 1; }
int32_t CandidateCountOf(voEngine, voObject s) { return static_cast<int32_t>(g_state.segments[O(s)->a].candidates.size()); }
voObject CandidateAt(voEngine, voObject s, int32_t i)
{
    return Make(g_state.segments[O(s)->a].candidates[i].type, O(s)->a, i);
}
voObject ModelOf(voEngine, voObject c) { return Make(VO_SHAPE_MODEL, 0, 0, 0, Cand(c).label); }
int32_t PrimitiveCount(voEngine, voObject c) { return static_cast<int32_t>(Cand(c).primitives.size()); }
voObject PrimitiveAt(voEngine, voObject c, int32_t i) { return Make(Cand(c).primitives[i].type, O(c)->a, O(c)->b, i); }
int32_t Process(voEngine, voObject, voObject, void*, void*) { return 1; }

#define F(f) reinterpret_cast<voFunction>(f)
const voFunction k150[] = {F(Status)};
const voFunction k152[] = {F(Attach)};
const voFunction k156[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, F(InputAdd)};
const voFunction k163[] = {nullptr, F(SetInput)};
const voFunction k164[] = {F(Run)};
const voFunction k354[] = {F(CandidateCount), F(FirstCandidate)};
const voFunction k355[] = {nullptr, nullptr, F(TextLabel)};
const voFunction k401[] = {F(Result)};
const voFunction k4100[] = {F(ModelLabel)};
const voFunction k4101[] = {F(ModelCount), F(ModelAt)};
const voFunction k4102[] = {nullptr, nullptr, nullptr, F(SetWeight)};
const voFunction k4103[] = {F(Reset), F(DocumentAdd), nullptr, nullptr, nullptr, F(SegmentCount), F(SegmentAt)};
const voFunction k4104[] = {F(GetLine)};
const voFunction k4105[] = {F(GetDecorated)};
const voFunction k4106[] = {F(GetArc)};
const voFunction k4108[] = {nullptr, F(InkRange), F(CandidateCountOf), F(CandidateAt)};
const voFunction k4109[] = {F(ModelOf), nullptr, nullptr, F(PrimitiveCount), F(PrimitiveAt)};
const voFunction k4111[] = {F(Process)};
#undef F

} // namespace

EXPORT KIRScriptedState* KIRScriptedEngineState() { return &g_state; }

EXPORT voEngine voCreateEngine(const void*)
{
    ++g_state.enginesMade;
    return &g_engine;
}
EXPORT void voDestroyEngine(voEngine) { ++g_state.enginesDestroyed; }
EXPORT int32_t voGetError(voEngine) { return 0; }
EXPORT void voSetError(voEngine, int32_t) {}
EXPORT const voFunction* voGetInterface(voEngine, uint32_t id)
{
    switch (id) {
    case 150: return k150;
    case 152: return k152;
    case 156: return k156;
    case 163: return k163;
    case 164: return k164;
    case 354: return k354;
    case 355: return k355;
    case 401: return k401;
    case 4100: return k4100;
    case 4101: return k4101;
    case 4102: return k4102;
    case 4103: return k4103;
    case 4104: return k4104;
    case 4105: return k4105;
    case 4106: return k4106;
    case 4108: return k4108;
    case 4109: return k4109;
    case 4111: return k4111;
    default: return nullptr;
    }
}
EXPORT int32_t voImplements(voEngine, uint32_t, uint32_t) { return 1; }
EXPORT int32_t voIsCompatible(voEngine, voObject, uint32_t) { return 1; }
EXPORT int32_t voGetTypeProperty(voEngine, uint32_t, uint32_t, void*, size_t) { return 0; }
EXPORT int32_t voSetTypeProperty(voEngine, uint32_t, uint32_t, const void*, size_t) { return 0; }
EXPORT voObject voCreateObject(voEngine, uint32_t type)
{
    if (type == VO_INPUT) {
        ++g_state.textInputsMade;
        g_state.textInput.clear();
    }
    return Make(type);
}
EXPORT voObject voCreateObjectEx(voEngine, uint32_t type, const void*, size_t) { return Make(type); }
EXPORT voObject voLoadObject(voEngine, voReadFunction read, void* user)
{
    std::string bytes;
    char buffer[256];
    for (size_t n; (n = read(buffer, sizeof buffer, user)) > 0;) bytes.append(buffer, n);
    if (bytes.rfind("kavra-ink charset", 0) == 0) return Make(VO_CHARSET);
    if (bytes.rfind("kavra-ink language", 0) == 0) return Make(VO_LANGUAGE_RESOURCE);
    if (bytes.rfind("kavra-ink shapes", 0) == 0) return Make(VO_SHAPE_RESOURCE);
    return nullptr;
}
EXPORT voObject voMakeObject(voEngine, uint32_t, const void*, size_t) { return nullptr; }
EXPORT int32_t voStoreObject(voEngine, voObject, voWriteFunction, void*) { return 0; }
EXPORT voObject voAcquireObject(voEngine, voObject o) { return o; }
EXPORT int32_t voReleaseObject(voEngine, voObject o)
{
    --g_state.liveObjects;
    delete O(o);
    return 1;
}
EXPORT int32_t voIsSame(voEngine, voObject a, voObject b) { return a == b; }
EXPORT uint32_t voGetType(voEngine, voObject o) { return O(o)->type; }
EXPORT int32_t voGetProperty(voEngine, voObject, uint32_t, void*, size_t) { return 0; }
#ifndef KIR_SCRIPTED_WITHOUT_SET_PROPERTY
EXPORT int32_t voSetProperty(voEngine, voObject, uint32_t, const void*, size_t) { return 1; }
#endif
