#include "KIRRecognizerCommon.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kom/KOMTypes.h"

KIRModuleState& KIRModule()
{
    static KIRModuleState state;
    return state;
}

std::vector<KDKPtr<KOMObject>> KIRCollectStrokes(KOSCollection* input, std::vector<KDKPtr<KOMObject>>* others)
{
    std::vector<KDKPtr<KOMObject>> strokes;
    KDKPtr<KOSEnumeration> items;
    if (input == nullptr || !input->GetEnumeration(&items) || !items.IsValid()) return strokes;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr; // borrowed
        if (!items->GetNextElement(&item) || item == nullptr) continue;
        KDKPtr<KOMObject> object;
        if (item->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object)) && object.IsValid() &&
            object->GetType() == KOM_TYPE_STROKE)
            strokes.push_back(object);
        else if (object.IsValid() && others != nullptr)
            others->push_back(object);
    }
    return strokes;
}

KIRStrokeStats KIRComputeStrokeStats(const std::vector<KDKPtr<KOMObject>>& strokes)
{
    KIRStrokeStats stats;
    if (strokes.empty()) return stats;
    std::vector<float> heights;
    std::map<uint32_t, uint32_t> colours;
    float sum = 0;
    for (size_t i = 0; i < strokes.size(); ++i) {
        KOSRECT r{};
        strokes[i]->GetBoundingRect(&r);
        if (i == 0) {
            stats.x1 = r.left, stats.y1 = r.top, stats.x2 = r.right, stats.y2 = r.bottom;
        } else {
            stats.x1 = std::min(stats.x1, r.left), stats.y1 = std::min(stats.y1, r.top);
            stats.x2 = std::max(stats.x2, r.right), stats.y2 = std::max(stats.y2, r.bottom);
        }
        heights.push_back(r.bottom - r.top);
        sum += heights.back();
        ++colours[strokes[i]->GetLineColor()];
    }
    const float mean = sum / static_cast<float>(strokes.size());
    float tallSum = 0;
    uint32_t tall = 0;
    for (float h : heights)
        if (h > mean) tallSum += h, ++tall;
    stats.typicalHeight = tall > 0 && tallSum / static_cast<float>(tall) > mean ? tallSum / static_cast<float>(tall) : mean;
    uint32_t best = 0;
    for (const auto& [colour, count] : colours)
        if (count > best) best = count, stats.colour = colour;
    return stats;
}

namespace {

constexpr double kNear = 0.0001;

bool Near(double a, double b) { return std::fabs(a - b) < kNear; }

double Scale(double target, double source)
{
    if (Near(target, source)) return 1;
    if (Near(target, 0) || Near(source, 0)) return 0;
    return target / source;
}

} // namespace

bool KIRStrokePoints(KOMObject* stroke, std::vector<float>& xs, std::vector<float>& ys)
{
    xs.clear();
    ys.clear();
    KDKPtr<KOMVariablePointObject> points;
    if (stroke == nullptr || !stroke->QueryInterface(&IID_KOMVariablePointObject, reinterpret_cast<void**>(&points)) ||
        !points.IsValid())
        return false;
    const uint32_t count = points->GetPointCount();
    const KOS_POINTF* stored = points->GetPoints();
    if (stored == nullptr || count == 0) return true;
    xs.resize(count);
    ys.resize(count);
    double px1 = stored[0].x, py1 = stored[0].y, px2 = px1, py2 = py1;
    for (uint32_t i = 0; i < count; ++i) {
        xs[i] = stored[i].x, ys[i] = stored[i].y;
        px1 = std::min<double>(px1, stored[i].x), py1 = std::min<double>(py1, stored[i].y);
        px2 = std::max<double>(px2, stored[i].x), py2 = std::max<double>(py2, stored[i].y);
    }
    KOS_POINTF a{}, b{};
    float rotation = 0;
    stroke->GetRect(&a, &b, &rotation);
    const double rx1 = std::min(a.x, b.x), ry1 = std::min(a.y, b.y), rx2 = std::max(a.x, b.x), ry2 = std::max(a.y, b.y);
    // Unchanged since drawn: the same box, not rotated and not mirrored (a mirrored stroke keeps
    // its box but has its first corner right of or below the second).
    if (Near(px1, rx1) && Near(py1, ry1) && Near(px2, rx2) && Near(py2, ry2) && Near(rotation, 0) && a.x <= b.x &&
        a.y <= b.y)
        return true;
    const double sx = Scale(rx2 - rx1, px2 - px1), sy = Scale(ry2 - ry1, py2 - py1);
    const double cx = (rx1 + rx2) / 2, cy = (ry1 + ry2) / 2;
    const double mx = a.x > b.x ? -1 : 1, my = a.y > b.y ? -1 : 1;
    const double angle = rotation * std::numbers::pi / 180, co = std::cos(angle), si = std::sin(angle);
    for (uint32_t i = 0; i < count; ++i) {
        // Into the rectangle, then mirrored and rotated about its centre.
        const double x = ((xs[i] - px1) * sx + rx1 - cx) * mx, y = ((ys[i] - py1) * sy + ry1 - cy) * my;
        xs[i] = static_cast<float>(x * co - y * si + cx);
        ys[i] = static_cast<float>(x * si + y * co + cy);
    }
    return true;
}

namespace {

size_t ReadStream(void* buffer, size_t count, void* user)
{
    uint32_t done = 0;
    const uint32_t asked = static_cast<uint32_t>(std::min<size_t>(count, 1u << 20));
    if (!static_cast<KOSIO*>(user)->Read(buffer, 1, asked, &done)) return 0;
    return std::min<size_t>(done, asked);
}

} // namespace

voObject KIRLoadEngineResource(voEngine engine, const char16_t* name)
{
    if (engine == nullptr || KIREngine.LoadObject == nullptr || !KDKModuleResource.IsValid()) return nullptr;
    KDKPtr<KOSIO> stream;
    if (!KDKModuleResource->OpenEntry(name, &stream) || !stream.IsValid()) return nullptr;
    return KIREngine.LoadObject(engine, ReadStream, stream.Get());
}

bool KIRReadLabel(voEngine engine, voObject object, voObject charset, voLabelFn label, std::string& out)
{
    out.clear();
    if (label == nullptr) return false;
    voString s{nullptr, 0};
    if (!label(engine, object, charset, &s) || s.byteCount > (1u << 20)) return false;
    const size_t count = s.byteCount;
    std::string text(count + 1, '\0');
    s.bytes = text.data();
    if (count > 0 && !label(engine, object, charset, &s)) return false;
    text.resize(std::min(count, s.byteCount));
    out = std::move(text);
    return true;
}

void KIRRelease(voEngine engine, voObject& object)
{
    if (object != nullptr && engine != nullptr && KIREngine.ReleaseObject != nullptr) KIREngine.ReleaseObject(engine, object);
    object = nullptr;
}

uint32_t KIRRecognizerBase::AddRef()
{
    return static_cast<uint32_t>(KDKThreadExchange.IsValid() ? KDKThreadExchange->Increment(&m_refCount)
                                                             : __atomic_add_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST));
}

uint32_t KIRRecognizerBase::Release()
{
    const int32_t n = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount)
                                                  : __atomic_sub_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST);
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KIRRecognizerBase::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KOMInkRecognizer || *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KOMInkRecognizer*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

void KIRRecognizerBase::Register(KOMInkRecognitionManager* manager)
{
    if (manager != nullptr) manager->AddRecognizer(this, &m_id);
}
