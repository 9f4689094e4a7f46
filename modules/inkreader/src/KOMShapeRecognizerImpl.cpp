#include "KOMShapeRecognizerImpl.h"

#include <cmath>
#include <cstring>

#include "kdk/KDKCore.h"
#include "kom/KOMTypes.h"

namespace {

constexpr float kPi = 3.14159f;
constexpr float kTwoPi = 6.28318f;

// The label of a shape model, read in UTF-8; empty when it cannot be read.
std::string ModelLabel(voEngine e, voObject model)
{
    const char* utf8 = "UTF-8";
    voObject charset = KIREngine.CreateObjectEx(e, VO_CHARSET, &utf8, sizeof utf8);
    std::string label;
    if (!KIRReadLabel(e, model, charset, KIRFunction<voLabelFn>(e, VO_ISHAPE_MODEL, 0), label)) label.clear();
    KIRRelease(e, charset);
    return label;
}

bool IsSwitchedOff(const std::string& label)
{
    return label == "polyline arrow" || label == "polyline double arrow" || label == "curved arrow" ||
           label == "curved double arrow";
}

} // namespace

KOMShapeRecognizerImpl::~KOMShapeRecognizerImpl() { ShutdownEngine(); }

bool KOMShapeRecognizerImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Shape Recognizer", out);
}

bool KOMShapeRecognizerImpl::SetupEngine()
{
    if (m_engine != nullptr) return m_engineReady;
    if (KIREngine.CreateEngine == nullptr) return false;
    m_engine = KIREngine.CreateEngine(nullptr);
    m_engineReady = m_engine != nullptr;
    if (!m_engineReady) return false;
    voEngine e = m_engine;
    m_recognizer = KIREngine.CreateObject(e, VO_SHAPE_RECOGNIZER);
    m_beautifier = KIREngine.CreateObject(e, VO_SHAPE_BEAUTIFIER);
    if (m_recognizer == nullptr) return true; // no document follows: only pass-through from now on
    voObject resource = KIRLoadEngineResource(e, u"shape.res");
    auto attach = KIRFunction<voAttachFn>(e, VO_IATTACH, 0);
    if (resource == nullptr || attach == nullptr || !attach(e, m_recognizer, resource) ||
        (m_beautifier != nullptr && !attach(e, m_beautifier, resource))) {
        KIRRelease(e, resource);
        return true;
    }
    const float snap = 0.1f, rejection = 0.0f;
    if (m_beautifier != nullptr) KIREngine.SetProperty(e, m_beautifier, VO_SHAPE_SNAP, &snap, 4);
    KIREngine.SetProperty(e, m_recognizer, VO_SHAPE_REJECTION, &rejection, 4);
    m_document = KIREngine.CreateObject(e, VO_SHAPE_DOCUMENT);
    if (m_document != nullptr) {
        auto count = KIRFunction<voCountFn>(e, VO_ISHAPE_KNOWLEDGE, 0);
        auto modelAt = KIRFunction<voGetAtFn>(e, VO_ISHAPE_KNOWLEDGE, 1);
        auto setWeight = KIRFunction<voSetWeightFn>(e, VO_ISHAPE_RECOGNIZER, 3);
        const int32_t models = count != nullptr ? count(e, resource) : 0;
        for (int32_t i = 0; i < models && modelAt != nullptr; ++i) {
            voObject model = modelAt(e, resource, i);
            if (model == nullptr) continue;
            if (IsSwitchedOff(ModelLabel(e, model)) && setWeight != nullptr) setWeight(e, m_recognizer, model, 0.0f);
            KIRRelease(e, model);
        }
    }
    KIRRelease(e, resource);
    return true;
}

void KOMShapeRecognizerImpl::ShutdownEngine()
{
    if (m_engine != nullptr) {
        KIRRelease(m_engine, m_recognizer);
        KIRRelease(m_engine, m_beautifier);
        KIRRelease(m_engine, m_document);
        if (KIREngine.DestroyEngine != nullptr) KIREngine.DestroyEngine(m_engine);
    }
    m_recognizer = m_beautifier = m_document = nullptr;
    m_engine = nullptr;
    m_engineReady = false;
    m_strokeIds.clear();
}

bool KOMShapeRecognizerImpl::MakeSubStroke(uint32_t first, uint32_t last, KOMObject* source, KOMObject** out)
{
    *out = nullptr;
    KDKPtr<KOMStrokeObject> stroke;
    if (source == nullptr || !KIRModule().factory.IsValid() ||
        !source->QueryInterface(&IID_KOMStrokeObject, reinterpret_cast<void**>(&stroke)) || !stroke.IsValid())
        return false;
    const uint32_t count = stroke->GetPointCount();
    const KOS_POINTF* points = stroke->GetPoints();
    if (points == nullptr || count == 0 || first > last || last >= count) return false;
    const uint32_t n = last - first + 1;
    // Per-point data (4 bytes a point) comes along only when it covers every point of the
    // source: shorter data is left out rather than read past its end.
    KDKPtr<KOSData> data;
    KOSData* stamps = nullptr;
    if (stroke->GetTimeStamps(&stamps) && stamps != nullptr && stamps->GetBuffer() != nullptr &&
        stamps->GetSize() / 4 >= count && KDKObjectFactory.IsValid())
        KDKObjectFactory->CreateData(static_cast<const uint8_t*>(stamps->GetBuffer()) + static_cast<size_t>(first) * 4,
                                     n * 4, false, &data);
    return KIRModule().factory->CreateStroke(points + first, n, source->GetLineWidth(), source->GetLineColor(),
                                             source->GetTransparency(), stroke->GetStrokeStyle() & KOM_STROKE_KIND_MASK,
                                             data.Get(), out);
}

bool KOMShapeRecognizerImpl::ConvertShape(voObject candidate, const Style& style, std::vector<KDKPtr<KOMObject>>& made)
{
    voEngine e = m_engine;
    KOMObjectFactory* factory = KIRModule().factory.Get();
    auto count = KIRFunction<voCountFn>(e, VO_ISHAPE_CANDIDATE, 3);
    auto at = KIRFunction<voGetAtFn>(e, VO_ISHAPE_CANDIDATE, 4);
    const int32_t k = count != nullptr ? count(e, candidate) : 0;
    if (k <= 0 || at == nullptr || factory == nullptr) return false;
    std::vector<KOS_POINTF> points;
    points.reserve(static_cast<size_t>(k) + 1);
    bool handled = false;
    for (int32_t i = 0; i < k; ++i) {
        voObject primitive = at(e, candidate, i);
        if (primitive == nullptr) continue;
        KDKPtr<KOMObject> object;
        const uint32_t type = KIREngine.GetType(e, primitive);
        if (type == VO_SHAPE_LINE) {
            handled = true;
            voLine l{};
            auto read = KIRFunction<voGetLineFn>(e, VO_ISHAPE_LINE, 0);
            if (read != nullptr && read(e, primitive, &l)) {
                if (points.empty()) {
                    points.push_back({l.x1, l.y1});
                    points.push_back({l.x2, l.y2});
                } else if (points.size() <= static_cast<size_t>(k)) {
                    bool known = false;
                    for (const KOS_POINTF& p : points)
                        known = known || (std::fabs(p.x - l.x2) < 0.0001f && std::fabs(p.y - l.y2) < 0.0001f);
                    if (!known) points.push_back({l.x2, l.y2});
                }
                if (k == 1)
                    factory->CreateLine(l.x1, l.y1, l.x2, l.y2, style.width, style.lineColor, style.lineStyle, 0,
                                        style.transparency, &object);
                else if (i == k - 1 && points.size() == static_cast<size_t>(k))
                    factory->CreatePolygonFromPen(points.data(), static_cast<uint32_t>(points.size()), style.width,
                                                  style.lineColor, style.lineStyle, style.fillColor, style.transparency,
                                                  &object);
                else if (i == k - 1)
                    factory->CreateStroke(points.data(), static_cast<uint32_t>(points.size()), style.width,
                                          style.lineColor, style.transparency, 0, nullptr, &object);
            }
        } else if (type == VO_SHAPE_DECORATED_LINE) {
            handled = true;
            voDecoratedLine l{};
            auto read = KIRFunction<voGetDecoratedLineFn>(e, VO_ISHAPE_DECORATED_LINE, 0);
            if (read != nullptr && read(e, primitive, &l)) {
                const uint32_t caps = (l.startDecoration == 1 ? 1u : 0u) + (l.endDecoration == 1 ? 2u : 0u);
                factory->CreateLine(l.x1, l.y1, l.x2, l.y2, style.width, style.lineColor, style.lineStyle, caps,
                                    style.transparency, &object);
            }
        } else if (type == VO_SHAPE_ELLIPTIC_ARC) {
            handled = true;
            voEllipticArc a{};
            auto read = KIRFunction<voGetArcFn>(e, VO_ISHAPE_ELLIPTIC_ARC, 0);
            auto modelOf = KIRFunction<voGetFn>(e, VO_ISHAPE_CANDIDATE, 0);
            std::string label;
            voObject model = modelOf != nullptr ? modelOf(e, candidate) : nullptr;
            if (model != nullptr) label = ModelLabel(e, model);
            KIRRelease(e, model);
            if (read != nullptr && read(e, primitive, &a)) {
                if (label == "circle" || label == "ellipse") {
                    factory->CreateRotatedEllipse(a.cx - a.rx, a.cy - a.ry, a.cx + a.rx, a.cy + a.ry,
                                                  a.orientation * 180.0f / kPi, style.width, style.lineColor,
                                                  style.lineStyle, style.fillColor, style.transparency, &object);
                } else {
                    float sweep = a.endAngle - a.startAngle;
                    if (a.direction == 0 && sweep < 0) sweep += kTwoPi;
                    if (a.direction != 0 && sweep > 0) sweep -= kTwoPi;
                    const float step = sweep / 360;
                    const float co = std::cos(a.orientation), so = std::sin(a.orientation);
                    std::vector<KOS_POINTF> arc(360);
                    for (int j = 0; j < 360; ++j) {
                        const float t = a.startAngle + static_cast<float>(j) * step;
                        arc[j] = {a.cx + a.rx * std::cos(t) * co - a.ry * std::sin(t) * so,
                                  a.cy + a.rx * std::cos(t) * so + a.ry * std::sin(t) * co};
                    }
                    factory->CreateStroke(arc.data(), 360, style.width, style.lineColor, style.transparency, 0, nullptr,
                                          &object);
                }
            }
        }
        if (object.IsValid()) made.push_back(object);
        KIRRelease(e, primitive);
    }
    return handled;
}

void KOMShapeRecognizerImpl::ConvertInk(voObject segment, const std::vector<KDKPtr<KOMObject>>& strokes,
                                        std::vector<KDKPtr<KOMObject>>& made)
{
    voInkRange range{};
    auto read = KIRFunction<voGetInkRangeFn>(m_engine, VO_ISHAPE_SEGMENT, 1);
    if (read == nullptr || !read(m_engine, segment, 0, &range)) return;
    if (range.stroke < 0 || static_cast<size_t>(range.stroke) >= strokes.size()) return;
    // The range's ends must be point positions of the stroke: not NaN, not negative, not past
    // the stroke (and so never too large to become an index).
    const float limit = 4294967295.0f;
    if (!(range.first >= 0 && range.first < limit) || !(range.last >= 0 && range.last < limit)) return;
    KOMObject* source = strokes[static_cast<size_t>(range.stroke)].Get();
    KDKPtr<KOMObject> part;
    if (!MakeSubStroke(static_cast<uint32_t>(range.first), static_cast<uint32_t>(range.last), source, &part)) return;
    KOS_POINTF a{}, b{};
    float rotation = 0;
    source->GetRect(&a, &b, &rotation);
    part->SetRect(a.x, a.y, b.x, b.y, rotation);
    made.push_back(part);
}

bool KOMShapeRecognizerImpl::Recognize(KOSCollection* input, KOSList** out, uint32_t, uint32_t)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out)) return false;
    if (!SetupEngine()) {
        (*out)->Release();
        *out = nullptr;
        return false;
    }
    voEngine e = m_engine;
    Style style;
    std::vector<KDKPtr<KOMObject>> others;
    const std::vector<KDKPtr<KOMObject>> strokes = KIRCollectStrokes(input, &others);
    for (const auto& object : others) (*out)->AddTail(object.Get());

    // The document keeps the strokes of earlier calls while this call's strokes begin with them.
    const size_t n = strokes.size();
    bool reset = n < m_strokeIds.size();
    for (size_t i = 0; !reset && i < m_strokeIds.size(); ++i) reset = strokes[i]->GetId() != m_strokeIds[i];
    if (reset) {
        auto resetDocument = KIRFunction<voResetFn>(e, VO_ISHAPE_DOCUMENT, 0);
        if (m_document != nullptr && resetDocument != nullptr) resetDocument(e, m_document);
        m_strokeIds.clear();
    }

    std::vector<KDKPtr<KOMObject>> made;
    if (!strokes.empty() && m_document != nullptr) {
        KOMObject* last = strokes.back().Get();
        style.width = last->GetLineWidth();
        style.lineColor = last->GetLineColor();
        style.lineStyle = last->GetLineStyle();
        style.fillColor = last->GetFillColor();
        style.transparency = last->GetTransparency();
        bool added = true;
        auto add = KIRFunction<voAddStrokeFn>(e, VO_ISHAPE_DOCUMENT, 1);
        std::vector<float> xs, ys;
        for (size_t i = m_strokeIds.size(); added && i < n; ++i) {
            KIRStrokePoints(strokes[i].Get(), xs, ys);
            added = add != nullptr && add(e, m_document, xs.data(), 4, ys.data(), 4, static_cast<int32_t>(xs.size()));
            m_strokeIds.push_back(strokes[i]->GetId());
        }
        auto process = KIRFunction<voProcessFn>(e, VO_ISHAPE_PROCESSOR, 0);
        const bool ran = added && process != nullptr && process(e, m_recognizer, m_document, nullptr, nullptr) &&
                         (m_beautifier == nullptr || process(e, m_beautifier, m_document, nullptr, nullptr));
        if (ran) {
            auto segmentCount = KIRFunction<voCountFn>(e, VO_ISHAPE_DOCUMENT, 5);
            auto segmentAt = KIRFunction<voGetAtFn>(e, VO_ISHAPE_DOCUMENT, 6);
            auto candidateCount = KIRFunction<voCountFn>(e, VO_ISHAPE_SEGMENT, 2);
            auto candidateAt = KIRFunction<voGetAtFn>(e, VO_ISHAPE_SEGMENT, 3);
            const int32_t segments = segmentCount != nullptr ? segmentCount(e, m_document) : 0;
            for (int32_t s = 0; s < segments && segmentAt != nullptr; ++s) {
                voObject segment = segmentAt(e, m_document, s);
                if (segment == nullptr) continue;
                const int32_t candidates = candidateCount != nullptr ? candidateCount(e, segment) : 0;
                bool handled = false;
                for (int32_t c = 0; !handled && c < candidates && candidateAt != nullptr; ++c) {
                    voObject candidate = candidateAt(e, segment, c);
                    if (candidate == nullptr) continue;
                    const uint32_t type = KIREngine.GetType(e, candidate);
                    if (type == VO_SHAPE_RECOGNIZED) {
                        handled = ConvertShape(candidate, style, made);
                    } else if (type == VO_SHAPE_INK) {
                        handled = true;
                        ConvertInk(segment, strokes, made);
                    }
                    KIRRelease(e, candidate);
                }
                KIRRelease(e, segment);
            }
        }
    }
    for (auto& object : made) (*out)->AddTail(object.Get());
    return !(*out)->IsEmpty();
}
