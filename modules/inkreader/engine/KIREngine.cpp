// The engine library: engine instances, their objects and handles, the interface tables, and
// the recognizers over the shape fitter and the handwriting reader.
//
// Resources are short texts read through voLoadObject: a first line naming the kind, then its
// data:
//   "kavra-ink charset" and the character set's name ("UTF-8", the only one)
//   "kavra-ink language" and the name of the language's trained data (e.g. "eng")
//   "kavra-ink shapes" and one model label a line
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "KIREngineExports.h"
#include "KIRHandwriting.h"
#include "KIRShapeFitter.h"

namespace {

constexpr size_t kMaxResourceBytes = 64 * 1024;
constexpr int32_t kMaxPoints = 1 << 22;

struct Object {
    explicit Object(uint32_t t) : type(t) {}
    virtual ~Object() = default;
    uint32_t type;
};

struct Charset : Object {
    Charset() : Object(VO_CHARSET) {}
};

struct LanguageResource : Object {
    LanguageResource() : Object(VO_LANGUAGE_RESOURCE) {}
    std::string language;
};

struct Input : Object {
    Input() : Object(VO_INPUT) {}
    std::vector<kir::Stroke> strokes;
};

struct TextCandidate : Object {
    TextCandidate() : Object(VO_TEXT_CANDIDATE) {}
    std::string label;
};

struct TextResult : Object {
    TextResult() : Object(VO_TEXT_RESULT) {}
    std::vector<std::shared_ptr<TextCandidate>> candidates;
};

struct TextRecognizer : Object {
    TextRecognizer() : Object(VO_TEXT_RECOGNIZER) {}
    std::vector<std::shared_ptr<LanguageResource>> languages;
    std::shared_ptr<Input> input;
    std::shared_ptr<TextResult> result;
    int32_t singleCandidate = 0;
};

struct ShapeModel : Object {
    ShapeModel() : Object(VO_SHAPE_MODEL) {}
    std::string label;
};

struct ShapeResource : Object {
    ShapeResource() : Object(VO_SHAPE_RESOURCE) {}
    std::vector<std::shared_ptr<ShapeModel>> models;
};

struct ShapeProcessor : Object {
    explicit ShapeProcessor(uint32_t t) : Object(t) {}
    std::shared_ptr<ShapeResource> resource;
    std::set<std::string> disabled;
    float rejection = 0, snap = 0;
};

struct Primitive : Object {
    explicit Primitive(uint32_t t) : Object(t) {}
    voLine line{};
    voDecoratedLine decorated{};
    voEllipticArc arc{};
};

struct ShapeCandidate : Object {
    ShapeCandidate() : Object(VO_SHAPE_RECOGNIZED) {}
    std::shared_ptr<ShapeModel> model;
    std::vector<std::shared_ptr<Primitive>> primitives;
};

struct InkCandidate : Object {
    InkCandidate() : Object(VO_SHAPE_INK) {}
};

struct Segment : Object {
    Segment() : Object(VO_SHAPE_SEGMENT) {}
    std::vector<std::shared_ptr<Object>> candidates;
    voInkRange range{};
};

struct ShapeDocument : Object {
    ShapeDocument() : Object(VO_SHAPE_DOCUMENT) {}
    std::vector<kir::Stroke> strokes;
    std::vector<std::shared_ptr<Segment>> segments;
};

struct Engine {
    int32_t error = VO_NO_ERROR;
    // Every object handed out, with its count of handle references.
    std::unordered_map<Object*, std::pair<std::shared_ptr<Object>, uint32_t>> handles;
    kir::TextReader reader;
};

std::mutex g_enginesLock;
std::set<Engine*> g_engines;

Engine* E(voEngine engine)
{
    std::lock_guard<std::mutex> lock(g_enginesLock);
    auto it = g_engines.find(static_cast<Engine*>(engine));
    return it != g_engines.end() ? *it : nullptr;
}

template <class T = Object>
std::shared_ptr<T> Find(Engine* e, voObject object, uint32_t type = 0)
{
    if (e == nullptr) return nullptr;
    auto it = e->handles.find(static_cast<Object*>(object));
    if (it == e->handles.end() || (type != 0 && it->second.first->type != type)) {
        e->error = VO_INVALID_OBJECT;
        return nullptr;
    }
    return std::static_pointer_cast<T>(it->second.first);
}

voObject Hand(Engine* e, const std::shared_ptr<Object>& object)
{
    if (e == nullptr || !object) return nullptr;
    auto& slot = e->handles[object.get()];
    slot.first = object;
    ++slot.second;
    return object.get();
}

int32_t Fail(Engine* e, int32_t error)
{
    if (e != nullptr) e->error = error;
    return 0;
}

// Copies a label by the two-call rule: the size first, then the bytes into a buffer of that size.
int32_t Label(Engine* e, voObject charset, const std::string& label, voString* out)
{
    if (out == nullptr) return Fail(e, VO_INVALID_ARGUMENT);
    if (!Find(e, charset, VO_CHARSET)) return 0;
    if (out->bytes == nullptr) {
        out->byteCount = label.size();
        return 1;
    }
    if (out->byteCount != label.size()) return Fail(e, VO_INVALID_ARGUMENT);
    std::memcpy(out->bytes, label.data(), label.size());
    return 1;
}

// The points of a stroke handed in as two arrays with byte strides.
bool ReadStroke(const float* xs, int32_t xStride, const float* ys, int32_t yStride, int32_t count, kir::Stroke& out)
{
    if (count < 0 || count > kMaxPoints || (count > 0 && (xs == nullptr || ys == nullptr))) return false;
    if (xStride < static_cast<int32_t>(sizeof(float)) || yStride < static_cast<int32_t>(sizeof(float))) return false;
    out.resize(static_cast<size_t>(count));
    const auto* xb = reinterpret_cast<const unsigned char*>(xs);
    const auto* yb = reinterpret_cast<const unsigned char*>(ys);
    for (int32_t i = 0; i < count; ++i) {
        std::memcpy(&out[static_cast<size_t>(i)].x, xb + static_cast<size_t>(i) * xStride, sizeof(float));
        std::memcpy(&out[static_cast<size_t>(i)].y, yb + static_cast<size_t>(i) * yStride, sizeof(float));
    }
    return true;
}

// The count of, and the element at an index of, a list that an object of one type holds.
template <class Owner, uint32_t Type, auto List>
int32_t CountOf(voEngine engine, voObject owner)
{
    auto o = Find<Owner>(E(engine), owner, Type);
    return o ? static_cast<int32_t>(((*o).*List).size()) : 0;
}

template <class Owner, uint32_t Type, auto List>
voObject ElementAt(voEngine engine, voObject owner, int32_t index)
{
    Engine* e = E(engine);
    auto o = Find<Owner>(e, owner, Type);
    if (!o || index < 0 || static_cast<size_t>(index) >= ((*o).*List).size()) return nullptr;
    return Hand(e, ((*o).*List)[static_cast<size_t>(index)]);
}

// ---- text ----

int32_t CandidateStatus(voEngine engine, voObject candidate)
{
    Engine* e = E(engine);
    return Find(e, candidate, VO_TEXT_CANDIDATE) ? 0 : 1;
}

int32_t Attach(voEngine engine, voObject target, voObject resource)
{
    Engine* e = E(engine);
    auto t = Find(e, target);
    auto r = Find(e, resource);
    if (!t || !r) return 0;
    if (t->type == VO_TEXT_RECOGNIZER && r->type == VO_LANGUAGE_RESOURCE) {
        std::static_pointer_cast<TextRecognizer>(t)->languages.push_back(std::static_pointer_cast<LanguageResource>(r));
        return 1;
    }
    if ((t->type == VO_SHAPE_RECOGNIZER || t->type == VO_SHAPE_BEAUTIFIER) && r->type == VO_SHAPE_RESOURCE) {
        std::static_pointer_cast<ShapeProcessor>(t)->resource = std::static_pointer_cast<ShapeResource>(r);
        return 1;
    }
    return Fail(e, VO_INVALID_RESOURCE);
}

int32_t InputAddStroke(voEngine engine, voObject input, const float* xs, int32_t xStride, const float* ys,
                       int32_t yStride, int32_t count)
{
    Engine* e = E(engine);
    auto in = Find<Input>(e, input, VO_INPUT);
    if (!in) return 0;
    kir::Stroke stroke;
    if (!ReadStroke(xs, xStride, ys, yStride, count, stroke)) return Fail(e, VO_INVALID_ARGUMENT);
    in->strokes.push_back(std::move(stroke));
    return 1;
}

int32_t SetInput(voEngine engine, voObject recognizer, voObject input)
{
    Engine* e = E(engine);
    auto r = Find<TextRecognizer>(e, recognizer, VO_TEXT_RECOGNIZER);
    auto in = Find<Input>(e, input, VO_INPUT);
    if (!r || !in) return 0;
    r->input = in;
    return 1;
}

int32_t RunText(voEngine engine, voObject recognizer, void*, void*)
{
    Engine* e = E(engine);
    auto r = Find<TextRecognizer>(e, recognizer, VO_TEXT_RECOGNIZER);
    if (!r) return 0;
    if (!r->input || r->languages.empty()) return Fail(e, VO_INVALID_STATE);
    if (!e->reader.Setup(r->languages.front()->language)) return Fail(e, VO_INVALID_RESOURCE);
    auto result = std::make_shared<TextResult>();
    const std::string text = e->reader.Read(r->input->strokes);
    if (!text.empty()) {
        auto candidate = std::make_shared<TextCandidate>();
        candidate->label = text;
        result->candidates.push_back(candidate);
    }
    r->result = result;
    return 1;
}

voObject RecognitionResult(voEngine engine, voObject recognizer)
{
    Engine* e = E(engine);
    auto r = Find<TextRecognizer>(e, recognizer, VO_TEXT_RECOGNIZER);
    if (!r || !r->result) return nullptr;
    return Hand(e, r->result);
}

voObject TextFirstCandidate(voEngine engine, voObject result)
{
    Engine* e = E(engine);
    auto r = Find<TextResult>(e, result, VO_TEXT_RESULT);
    if (!r || r->candidates.empty()) return nullptr;
    return Hand(e, r->candidates.front());
}

int32_t TextCandidateLabel(voEngine engine, voObject candidate, voObject charset, voString* out)
{
    Engine* e = E(engine);
    auto c = Find<TextCandidate>(e, candidate, VO_TEXT_CANDIDATE);
    return c ? Label(e, charset, c->label, out) : 0;
}

// ---- shapes ----

int32_t ModelLabel(voEngine engine, voObject model, voObject charset, voString* out)
{
    Engine* e = E(engine);
    auto m = Find<ShapeModel>(e, model, VO_SHAPE_MODEL);
    return m ? Label(e, charset, m->label, out) : 0;
}

int32_t SetModelWeight(voEngine engine, voObject recognizer, voObject model, float weight)
{
    Engine* e = E(engine);
    auto r = Find<ShapeProcessor>(e, recognizer, VO_SHAPE_RECOGNIZER);
    auto m = Find<ShapeModel>(e, model, VO_SHAPE_MODEL);
    if (!r || !m || !(weight >= 0 && weight <= 1)) return Fail(e, VO_INVALID_ARGUMENT);
    if (weight == 0)
        r->disabled.insert(m->label);
    else
        r->disabled.erase(m->label);
    return 1;
}

int32_t DocumentReset(voEngine engine, voObject document)
{
    auto d = Find<ShapeDocument>(E(engine), document, VO_SHAPE_DOCUMENT);
    if (!d) return 0;
    d->strokes.clear();
    d->segments.clear();
    return 1;
}

int32_t DocumentAddStroke(voEngine engine, voObject document, const float* xs, int32_t xStride, const float* ys,
                          int32_t yStride, int32_t count)
{
    Engine* e = E(engine);
    auto d = Find<ShapeDocument>(e, document, VO_SHAPE_DOCUMENT);
    if (!d) return 0;
    kir::Stroke stroke;
    if (!ReadStroke(xs, xStride, ys, yStride, count, stroke)) return Fail(e, VO_INVALID_ARGUMENT);
    d->strokes.push_back(std::move(stroke));
    d->segments.clear();
    return 1;
}

int32_t PrimitiveLine(voEngine engine, voObject primitive, voLine* out)
{
    auto p = Find<Primitive>(E(engine), primitive, VO_SHAPE_LINE);
    if (!p || out == nullptr) return 0;
    *out = p->line;
    return 1;
}

int32_t PrimitiveDecoratedLine(voEngine engine, voObject primitive, voDecoratedLine* out)
{
    auto p = Find<Primitive>(E(engine), primitive, VO_SHAPE_DECORATED_LINE);
    if (!p || out == nullptr) return 0;
    *out = p->decorated;
    return 1;
}

int32_t PrimitiveArc(voEngine engine, voObject primitive, voEllipticArc* out)
{
    auto p = Find<Primitive>(E(engine), primitive, VO_SHAPE_ELLIPTIC_ARC);
    if (!p || out == nullptr) return 0;
    *out = p->arc;
    return 1;
}

int32_t SegmentInkRange(voEngine engine, voObject segment, int32_t index, voInkRange* out)
{
    auto s = Find<Segment>(E(engine), segment, VO_SHAPE_SEGMENT);
    if (!s || index != 0 || out == nullptr) return 0;
    *out = s->range;
    return 1;
}

voObject CandidateModel(voEngine engine, voObject candidate)
{
    Engine* e = E(engine);
    auto c = Find<ShapeCandidate>(e, candidate, VO_SHAPE_RECOGNIZED);
    return c && c->model ? Hand(e, c->model) : nullptr;
}

std::shared_ptr<Primitive> LinePrimitive(const kir::Point& a, const kir::Point& b)
{
    auto p = std::make_shared<Primitive>(VO_SHAPE_LINE);
    p->line = {a.x, a.y, b.x, b.y};
    return p;
}

// The candidates of one stroke's fitted shape.
std::shared_ptr<Segment> MakeSegment(const kir::ShapeResult& fit, int32_t stroke, const ShapeResource& models)
{
    auto segment = std::make_shared<Segment>();
    segment->range = {stroke, static_cast<float>(fit.first), static_cast<float>(fit.last)};
    if (fit.kind == kir::ShapeKind::None) return segment;
    auto ink = std::make_shared<InkCandidate>();
    if (fit.kind == kir::ShapeKind::Ink) {
        segment->candidates.push_back(ink);
        return segment;
    }
    auto shape = std::make_shared<ShapeCandidate>();
    for (const auto& model : models.models)
        if (model->label == fit.label) shape->model = model;
    if (!shape->model) {
        shape->model = std::make_shared<ShapeModel>();
        shape->model->label = fit.label;
    }
    switch (fit.kind) {
    case kir::ShapeKind::Lines:
        for (size_t i = 0; i + 1 < fit.points.size(); ++i)
            shape->primitives.push_back(LinePrimitive(fit.points[i], fit.points[i + 1]));
        if (fit.closed && fit.points.size() > 2) shape->primitives.push_back(LinePrimitive(fit.points.back(), fit.points.front()));
        break;
    case kir::ShapeKind::DecoratedLine: {
        auto p = std::make_shared<Primitive>(VO_SHAPE_DECORATED_LINE);
        p->decorated = {fit.points[0].x, fit.points[0].y, fit.points[1].x, fit.points[1].y, fit.startDecoration, fit.endDecoration};
        shape->primitives.push_back(p);
        break;
    }
    case kir::ShapeKind::Ellipse:
    case kir::ShapeKind::Arc: {
        auto p = std::make_shared<Primitive>(VO_SHAPE_ELLIPTIC_ARC);
        p->arc = {fit.cx, fit.cy, fit.ry, fit.rx, fit.orientation, fit.startAngle, fit.endAngle, fit.direction};
        shape->primitives.push_back(p);
        break;
    }
    default: break;
    }
    segment->candidates.push_back(shape);
    segment->candidates.push_back(ink); // what stays when the shape is not taken
    return segment;
}

int32_t Process(voEngine engine, voObject processor, voObject document, void*, void*)
{
    Engine* e = E(engine);
    auto p = Find<ShapeProcessor>(e, processor);
    auto d = Find<ShapeDocument>(e, document, VO_SHAPE_DOCUMENT);
    if (!p || !d) return 0;
    if (p->type != VO_SHAPE_RECOGNIZER && p->type != VO_SHAPE_BEAUTIFIER) return Fail(e, VO_INVALID_OBJECT);
    if (!p->resource) return Fail(e, VO_INVALID_STATE);
    // The fitter places vertexes exactly on shared corners: the beautifier has nothing to add.
    if (p->type == VO_SHAPE_BEAUTIFIER) return 1;
    const std::vector<kir::ShapeResult> fits = kir::FitShapes(d->strokes, p->disabled);
    d->segments.clear();
    for (size_t i = 0; i < fits.size(); ++i)
        d->segments.push_back(MakeSegment(fits[i], static_cast<int32_t>(i), *p->resource));
    return 1;
}

#define F(function) reinterpret_cast<voFunction>(function)
const voFunction kCandidateStatus[] = {F(CandidateStatus)};
const voFunction kAttach[] = {F(Attach)};
const voFunction kInput[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, F(InputAddStroke)};
const voFunction kInputConsumer[] = {nullptr, F(SetInput)};
const voFunction kRunnable[] = {F(RunText)};
const voFunction kTextResult[] = {F((CountOf<TextResult, VO_TEXT_RESULT, &TextResult::candidates>)), F(TextFirstCandidate)};
const voFunction kTextCandidate[] = {nullptr, nullptr, F(TextCandidateLabel)};
const voFunction kRecognitionResult[] = {F(RecognitionResult)};
const voFunction kShapeModel[] = {F(ModelLabel)};
const voFunction kShapeKnowledge[] = {F((CountOf<ShapeResource, VO_SHAPE_RESOURCE, &ShapeResource::models>)),
                                       F((ElementAt<ShapeResource, VO_SHAPE_RESOURCE, &ShapeResource::models>))};
const voFunction kShapeRecognizer[] = {nullptr, nullptr, nullptr, F(SetModelWeight)};
const voFunction kShapeDocument[] = {F(DocumentReset), F(DocumentAddStroke), nullptr, nullptr, nullptr, F((CountOf<ShapeDocument, VO_SHAPE_DOCUMENT, &ShapeDocument::segments>)),
                                      F((ElementAt<ShapeDocument, VO_SHAPE_DOCUMENT, &ShapeDocument::segments>))};
const voFunction kShapeLine[] = {F(PrimitiveLine)};
const voFunction kShapeDecoratedLine[] = {F(PrimitiveDecoratedLine)};
const voFunction kShapeArc[] = {F(PrimitiveArc)};
const voFunction kShapeSegment[] = {nullptr, F(SegmentInkRange), F((CountOf<Segment, VO_SHAPE_SEGMENT, &Segment::candidates>)),
                                     F((ElementAt<Segment, VO_SHAPE_SEGMENT, &Segment::candidates>))};
const voFunction kShapeCandidate[] = {F(CandidateModel), nullptr, nullptr, F((CountOf<ShapeCandidate, VO_SHAPE_RECOGNIZED, &ShapeCandidate::primitives>)),
                                       F((ElementAt<ShapeCandidate, VO_SHAPE_RECOGNIZED, &ShapeCandidate::primitives>))};
const voFunction kShapeProcessor[] = {F(Process)};
#undef F

const std::map<uint32_t, const voFunction*> kInterfaces = {
    {VO_ICANDIDATE_STATUS, kCandidateStatus}, {VO_IATTACH, kAttach},
    {VO_IINPUT, kInput},                      {VO_IINPUT_CONSUMER, kInputConsumer},
    {VO_IRUNNABLE, kRunnable},                {VO_ITEXT_RESULT, kTextResult},
    {VO_ITEXT_CANDIDATE, kTextCandidate},     {VO_IRECOGNITION_RESULT, kRecognitionResult},
    {VO_ISHAPE_MODEL, kShapeModel},           {VO_ISHAPE_KNOWLEDGE, kShapeKnowledge},
    {VO_ISHAPE_RECOGNIZER, kShapeRecognizer}, {VO_ISHAPE_DOCUMENT, kShapeDocument},
    {VO_ISHAPE_LINE, kShapeLine},             {VO_ISHAPE_DECORATED_LINE, kShapeDecoratedLine},
    {VO_ISHAPE_ELLIPTIC_ARC, kShapeArc},      {VO_ISHAPE_SEGMENT, kShapeSegment},
    {VO_ISHAPE_CANDIDATE, kShapeCandidate},   {VO_ISHAPE_PROCESSOR, kShapeProcessor},
};

// The interfaces each type answers.
const std::map<uint32_t, std::set<uint32_t>> kImplements = {
    {VO_TEXT_RECOGNIZER, {VO_IATTACH, VO_IINPUT_CONSUMER, VO_IRUNNABLE, VO_IRECOGNITION_RESULT}},
    {VO_INPUT, {VO_IINPUT}},
    {VO_TEXT_RESULT, {VO_ITEXT_RESULT}},
    {VO_TEXT_CANDIDATE, {VO_ITEXT_CANDIDATE, VO_ICANDIDATE_STATUS}},
    {VO_SHAPE_RESOURCE, {VO_ISHAPE_KNOWLEDGE}},
    {VO_SHAPE_MODEL, {VO_ISHAPE_MODEL}},
    {VO_SHAPE_RECOGNIZER, {VO_IATTACH, VO_ISHAPE_RECOGNIZER, VO_ISHAPE_PROCESSOR}},
    {VO_SHAPE_BEAUTIFIER, {VO_IATTACH, VO_ISHAPE_PROCESSOR}},
    {VO_SHAPE_DOCUMENT, {VO_ISHAPE_DOCUMENT}},
    {VO_SHAPE_SEGMENT, {VO_ISHAPE_SEGMENT}},
    {VO_SHAPE_RECOGNIZED, {VO_ISHAPE_CANDIDATE}},
    {VO_SHAPE_LINE, {VO_ISHAPE_LINE}},
    {VO_SHAPE_DECORATED_LINE, {VO_ISHAPE_DECORATED_LINE}},
    {VO_SHAPE_ELLIPTIC_ARC, {VO_ISHAPE_ELLIPTIC_ARC}},
};

std::shared_ptr<Object> ParseResource(const std::string& bytes)
{
    std::istringstream in(bytes);
    std::string header, line;
    std::getline(in, header);
    if (!header.empty() && header.back() == '\r') header.pop_back();
    std::vector<std::string> lines;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    if (header == "kavra-ink charset") {
        if (lines.size() != 1 || lines[0] != "UTF-8") return nullptr;
        return std::make_shared<Charset>();
    }
    if (header == "kavra-ink language") {
        if (lines.size() != 1) return nullptr;
        auto language = std::make_shared<LanguageResource>();
        language->language = lines[0];
        return language;
    }
    if (header == "kavra-ink shapes") {
        auto shapes = std::make_shared<ShapeResource>();
        for (const std::string& label : lines) {
            auto model = std::make_shared<ShapeModel>();
            model->label = label;
            shapes->models.push_back(model);
        }
        return shapes;
    }
    return nullptr;
}

// The 4-byte field behind a property of the object, or null when it has no such property.
void* PropertySlot(Object& o, uint32_t property)
{
    if (o.type == VO_TEXT_RECOGNIZER && property == VO_TEXT_SINGLE_CANDIDATE)
        return &static_cast<TextRecognizer&>(o).singleCandidate;
    if (o.type == VO_SHAPE_RECOGNIZER && property == VO_SHAPE_REJECTION) return &static_cast<ShapeProcessor&>(o).rejection;
    if (o.type == VO_SHAPE_BEAUTIFIER && property == VO_SHAPE_SNAP) return &static_cast<ShapeProcessor&>(o).snap;
    return nullptr;
}

} // namespace

extern "C" {

voEngine voCreateEngine(const void*)
{
    auto* engine = new (std::nothrow) Engine();
    if (engine == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(g_enginesLock);
    g_engines.insert(engine);
    return engine;
}

void voDestroyEngine(voEngine engine)
{
    Engine* e = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_enginesLock);
        auto it = g_engines.find(static_cast<Engine*>(engine));
        if (it == g_engines.end()) return;
        e = *it;
        g_engines.erase(it);
    }
    delete e;
}

int32_t voGetError(voEngine engine)
{
    Engine* e = E(engine);
    return e != nullptr ? e->error : VO_INVALID_ARGUMENT;
}

void voSetError(voEngine engine, int32_t error)
{
    if (Engine* e = E(engine)) e->error = error;
}

const voFunction* voGetInterface(voEngine engine, uint32_t id)
{
    Engine* e = E(engine);
    if (e == nullptr) return nullptr;
    auto it = kInterfaces.find(id);
    if (it == kInterfaces.end()) {
        e->error = VO_NO_SUCH_INTERFACE;
        return nullptr;
    }
    return it->second;
}

int32_t voImplements(voEngine engine, uint32_t type, uint32_t id)
{
    if (E(engine) == nullptr) return 0;
    auto it = kImplements.find(type);
    return it != kImplements.end() && it->second.count(id) != 0 ? 1 : 0;
}

int32_t voIsCompatible(voEngine engine, voObject object, uint32_t type)
{
    auto o = Find(E(engine), object);
    return o && o->type == type ? 1 : 0;
}

int32_t voGetTypeProperty(voEngine engine, uint32_t, uint32_t, void*, size_t) { return Fail(E(engine), VO_INVALID_ARGUMENT); }
int32_t voSetTypeProperty(voEngine engine, uint32_t, uint32_t, const void*, size_t)
{
    return Fail(E(engine), VO_INVALID_ARGUMENT);
}

voObject voCreateObject(voEngine engine, uint32_t type)
{
    Engine* e = E(engine);
    if (e == nullptr) return nullptr;
    std::shared_ptr<Object> object;
    switch (type) {
    case VO_INPUT: object = std::make_shared<Input>(); break;
    case VO_TEXT_RECOGNIZER: object = std::make_shared<TextRecognizer>(); break;
    case VO_SHAPE_RECOGNIZER:
    case VO_SHAPE_BEAUTIFIER: object = std::make_shared<ShapeProcessor>(type); break;
    case VO_SHAPE_DOCUMENT: object = std::make_shared<ShapeDocument>(); break;
    default: e->error = VO_INVALID_ARGUMENT; return nullptr;
    }
    return Hand(e, object);
}

voObject voCreateObjectEx(voEngine engine, uint32_t type, const void* parameters, size_t size)
{
    Engine* e = E(engine);
    if (e == nullptr) return nullptr;
    // A character set is named by a pointer to its name.
    if (type != VO_CHARSET || parameters == nullptr || size != sizeof(const char*)) {
        e->error = VO_INVALID_ARGUMENT;
        return nullptr;
    }
    const char* name = *static_cast<const char* const*>(parameters);
    if (name == nullptr || std::strcmp(name, "UTF-8") != 0) {
        e->error = VO_INVALID_ARGUMENT;
        return nullptr;
    }
    return Hand(e, std::make_shared<Charset>());
}

voObject voLoadObject(voEngine engine, voReadFunction read, void* user)
{
    Engine* e = E(engine);
    if (e == nullptr || read == nullptr) return nullptr;
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const size_t got = read(buffer, sizeof buffer, user);
        if (got == 0) break;
        if (got > sizeof buffer || bytes.size() + got > kMaxResourceBytes) {
            e->error = VO_INVALID_RESOURCE;
            return nullptr;
        }
        bytes.append(buffer, got);
    }
    auto object = ParseResource(bytes);
    if (!object) {
        e->error = VO_INVALID_RESOURCE;
        return nullptr;
    }
    return Hand(e, object);
}

voObject voMakeObject(voEngine engine, uint32_t, const void*, size_t)
{
    Fail(E(engine), VO_INVALID_ARGUMENT);
    return nullptr;
}

int32_t voStoreObject(voEngine engine, voObject, voWriteFunction, void*) { return Fail(E(engine), VO_INVALID_ARGUMENT); }

voObject voAcquireObject(voEngine engine, voObject object)
{
    Engine* e = E(engine);
    auto o = Find(e, object);
    return o ? Hand(e, o) : nullptr;
}

int32_t voReleaseObject(voEngine engine, voObject object)
{
    Engine* e = E(engine);
    if (e == nullptr) return 0;
    auto it = e->handles.find(static_cast<Object*>(object));
    if (it == e->handles.end()) return Fail(e, VO_INVALID_OBJECT);
    if (--it->second.second == 0) e->handles.erase(it);
    return 1;
}

int32_t voIsSame(voEngine engine, voObject a, voObject b)
{
    Engine* e = E(engine);
    return Find(e, a) && a == b ? 1 : 0;
}

uint32_t voGetType(voEngine engine, voObject object)
{
    auto o = Find(E(engine), object);
    return o ? o->type : 0;
}

int32_t voGetProperty(voEngine engine, voObject object, uint32_t property, void* value, size_t size)
{
    Engine* e = E(engine);
    auto o = Find(e, object);
    void* slot = o ? PropertySlot(*o, property) : nullptr;
    if (slot == nullptr || value == nullptr || size != 4) return Fail(e, VO_INVALID_ARGUMENT);
    std::memcpy(value, slot, 4);
    return 1;
}

int32_t voSetProperty(voEngine engine, voObject object, uint32_t property, const void* value, size_t size)
{
    Engine* e = E(engine);
    auto o = Find(e, object);
    void* slot = o ? PropertySlot(*o, property) : nullptr;
    if (slot == nullptr || value == nullptr || size != 4) return Fail(e, VO_INVALID_ARGUMENT);
    if (property != VO_TEXT_SINGLE_CANDIDATE) {
        float number = 0;
        std::memcpy(&number, value, 4);
        if (!(number >= 0 && number <= 1)) return Fail(e, VO_INVALID_ARGUMENT);
    }
    std::memcpy(slot, value, 4);
    return 1;
}

} // extern "C"
