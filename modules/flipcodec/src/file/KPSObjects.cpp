#include "KPSObjects.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "KPSObjectRegistry.h"

namespace {

// Objects found below a re-read or re-named object are walked at most this far when a cycle is
// looked for; real objects hold a few inks, transforms and text runs.
constexpr size_t kReachBudget = 4096;

// Debug texts of objects that name each other: each object is printed once per text and nested
// texts stop a few levels down.
thread_local std::vector<const KPSPrometheanObject*> t_printing;
constexpr size_t kMaxPrintDepth = 8;

struct PrintGuard {
    explicit PrintGuard(const KPSPrometheanObject* object)
        : entered(t_printing.size() < kMaxPrintDepth &&
                  std::find(t_printing.begin(), t_printing.end(), object) == t_printing.end())
    {
        if (entered) t_printing.push_back(object);
    }
    ~PrintGuard()
    {
        if (entered) t_printing.pop_back();
    }
    PrintGuard(const PrintGuard&) = delete;
    PrintGuard& operator=(const PrintGuard&) = delete;
    bool entered;
};

QPointF Rotate(const QPointF& p, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    return {p.x() * std::cos(a) - p.y() * std::sin(a), p.x() * std::sin(a) + p.y() * std::cos(a)};
}

KPSRect BoundsOf(const QPointF* points, size_t count)
{
    KPSRect r{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 0, 0};
    bool first = true;
    for (size_t i = 0; i < count; ++i) {
        const float x = static_cast<float>(points[i].x()), y = static_cast<float>(points[i].y());
        if (first) {
            r = {x, y, x, y};
            first = false;
            continue;
        }
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x);
        r.bottom = std::max(r.bottom, y);
    }
    return r;
}

QPointF Centre(const KPSRect& r) { return {(r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0}; }

KPSRect Moved(const KPSRect& r, double dx, double dy)
{
    return {static_cast<float>(r.left + dx), static_cast<float>(r.top + dy), static_cast<float>(r.right + dx),
            static_cast<float>(r.bottom + dy)};
}

// The bounding rectangle of the rectangle's corners rotated about the origin and moved by `offset`.
KPSRect RotatedBounds(const KPSRect& r, double degrees, const QPointF& offset)
{
    const QPointF corners[4] = {Rotate({r.left, r.top}, degrees) + offset, Rotate({r.right, r.top}, degrees) + offset,
                                Rotate({r.right, r.bottom}, degrees) + offset,
                                Rotate({r.left, r.bottom}, degrees) + offset};
    return BoundsOf(corners, 4);
}

// The transform's offset, scale and rotation as an object without one answers them.
struct Placement {
    QPointF offset{0, 0};
    QPointF scale{1, 1};
};

Placement PlacementOf(const KPSTransform* transform)
{
    Placement p;
    if (transform != nullptr) {
        transform->GetOffset(p.offset);
        transform->GetScale(p.scale);
    }
    return p;
}

float RotationOf(const KPSTransform* transform)
{
    double degrees = 0;
    if (transform != nullptr && transform->GetDoubleProperty(3, degrees)) return static_cast<float>(degrees);
    return 0;
}

} // namespace

uint32_t KPSColorToArgb(const QColor& colour)
{
    return (static_cast<uint32_t>(colour.alpha()) << 24) | (static_cast<uint32_t>(colour.red()) << 16) |
           (static_cast<uint32_t>(colour.green()) << 8) | static_cast<uint32_t>(colour.blue());
}

KPSPrometheanObject::~KPSPrometheanObject() = default;

QString KPSPrometheanObject::ToString(const QString& prefix) const
{
    PrintGuard guard(this);
    if (!guard.entered) return prefix + " " + GetIdText() + "\n";
    return prefix + " " + GetIdText() + "\n" + " Properties " + PropertiesToString() + "\n" + " Resources " +
           ResourcesToString() + "\n" + " Objects " + ChildrenToString() + "\n" + " Action Refs " +
           ActionRefsToString() + "\n";
}

QString KPSPrometheanObject::ResourcesToString() const
{
    QString text;
    for (const KPSPrometheanObject* resource : m_resources) text += resource->ToString("KPSPrometheanObject") + ";";
    return text;
}

QString KPSPrometheanObject::ActionRefsToString() const
{
    QString text;
    for (const int32_t id : m_actionRefs) text += QString::number(id) + ";";
    return text;
}

QString KPSPrometheanObject::ResourceIdsToString() const
{
    QString text;
    for (const int32_t id : m_resourceIds) text += QString::number(id) + ";";
    return text;
}

QString KPSPrometheanObject::ChildrenToString() const
{
    QString text;
    for (const KPSPrometheanObject* child : m_children) {
        PrintGuard guard(child);
        text += child->ClassName() + "ID = " + child->GetIdText() + "Type = " + QString::number(child->GetType()) + "\n";
        if (!guard.entered) continue;
        text += "Properties " + child->PropertiesToString() + "\n";
        text += "Resources " + child->ResourcesToString() + "\n";
    }
    return text;
}

QString KPSPrometheanObject::PropertiesToString() const
{
    QString text;
    for (const auto& property : m_properties)
        if (property->value) text += property->value->ToString() + ";";
    return text;
}

bool KPSPrometheanObject::Reaches(const KPSPrometheanObject* target, size_t budget) const
{
    std::unordered_set<const KPSPrometheanObject*> visited;
    std::vector<const KPSPrometheanObject*> pending{this};
    while (!pending.empty()) {
        const KPSPrometheanObject* object = pending.back();
        pending.pop_back();
        if (object == target) return true;
        if (!visited.insert(object).second) continue;
        if (visited.size() > budget) return true;
        for (const KPSPrometheanObject* child : object->m_children) pending.push_back(child);
    }
    return false;
}

bool KPSPrometheanObject::AddChild(KPSPrometheanObject* child)
{
    if (child == nullptr || child->Reaches(this, kReachBudget)) return false;
    m_children.push_back(child);
    return true;
}

bool KPSPrometheanObject::FindChildrenByType(int16_t type, std::vector<KPSPrometheanObject*>& out) const
{
    const size_t before = out.size();
    for (KPSPrometheanObject* child : m_children)
        if (child->GetType() == type) out.push_back(child);
    return out.size() > before;
}

bool KPSPrometheanObject::FindPropertiesByValueType(int userType, std::vector<const KPSProperty*>& out) const
{
    // Depth first, an object before its children, each object once.
    std::unordered_set<const KPSPrometheanObject*> visited;
    std::vector<const KPSPrometheanObject*> pending{this};
    while (!pending.empty()) {
        const KPSPrometheanObject* object = pending.back();
        pending.pop_back();
        if (!visited.insert(object).second) continue;
        for (const auto& property : object->m_properties)
            if (property->value && property->value->UserType() == userType) out.push_back(property.get());
        for (auto it = object->m_children.rbegin(); it != object->m_children.rend(); ++it) pending.push_back(*it);
    }
    return !out.empty();
}

bool KPSPrometheanObject::FindResourcePropertiesByValueType(int userType, std::vector<const KPSProperty*>& out) const
{
    for (const KPSPrometheanObject* resource : m_resources) resource->FindPropertiesByValueType(userType, out);
    return true;
}

const KPSProperty* KPSPrometheanObject::FindProperty(int userType, int32_t number, bool last) const
{
    std::vector<const KPSProperty*> found;
    FindPropertiesByValueType(userType, found);
    const KPSProperty* match = nullptr;
    for (const KPSProperty* property : found) {
        if (property->id != number) continue;
        match = property;
        if (!last) break;
    }
    return match;
}

bool KPSPrometheanObject::GetBoolProperty(int32_t number) const
{
    const KPSProperty* p = FindProperty(QMetaType::Bool, number);
    return p != nullptr && p->value->Value().toBool();
}

bool KPSPrometheanObject::GetIntProperty(int32_t number, int32_t& value) const
{
    const KPSProperty* p = FindProperty(QMetaType::Int, number);
    value = p != nullptr ? p->value->Value().toInt() : 0;
    return p != nullptr;
}

uint32_t KPSPrometheanObject::GetUIntProperty(int32_t number) const
{
    const KPSProperty* p = FindProperty(QMetaType::UInt, number, true);
    return p != nullptr ? p->value->Value().toUInt() : 0;
}

bool KPSPrometheanObject::GetDoubleProperty(int32_t number, double& value) const
{
    const KPSProperty* p = FindProperty(QMetaType::Double, number);
    if (p != nullptr) value = p->value->Value().toDouble();
    return p != nullptr;
}

bool KPSPrometheanObject::GetStringProperty(int32_t number, QString& text) const
{
    const KPSProperty* p = FindProperty(QMetaType::QString, number);
    text = p != nullptr ? p->value->Value().toString() : QString();
    return p != nullptr;
}

bool KPSPrometheanObject::GetColorProperty(int32_t number, QColor& colour) const
{
    const KPSProperty* p = FindProperty(QMetaType::QColor, number);
    if (p != nullptr) colour = p->value->Value().value<QColor>();
    return p != nullptr;
}

bool KPSPrometheanObject::GetColor40Argb(uint32_t& argb) const
{
    QColor colour;
    if (!GetColorProperty(40, colour)) return false;
    argb = KPSColorToArgb(colour);
    return true;
}

QString KPSPrometheanObject::GetResourceString(int32_t number, QString& idText) const
{
    for (const KPSPrometheanObject* resource : m_resources) {
        QString text;
        if (resource->GetStringProperty(number, text)) {
            idText = resource->GetIdText();
            return text;
        }
    }
    return {};
}

QString KPSPrometheanObject::GetResourceFileString(int32_t number) const
{
    for (const KPSPrometheanObject* resource : m_resources) {
        QString text;
        if (resource->GetType() == 30 && resource->GetStringProperty(number, text)) return text;
    }
    return {};
}

QString KPSPrometheanObject::GetResourceFileLocation(const KPSObjectRegistry& registry) const
{
    for (const KPSPrometheanObject* resource : m_resources) {
        qDebug().noquote() << resource->PropertiesToString();
        if (resource->GetType() != 30) continue;
        const KPSResourceEntry entry = registry.FindResourceIndexEntry(resource->GetId());
        if (!entry.fileName.isEmpty()) return entry.fileName;
        QString name;
        resource->GetStringProperty(3, name);
        return name;
    }
    return {};
}

KPSInk* KPSPrometheanObject::FirstInk() const
{
    std::vector<KPSPrometheanObject*> found;
    FindChildrenByType(20, found);
    return found.empty() ? nullptr : dynamic_cast<KPSInk*>(found.front());
}

KPSTransform* KPSPrometheanObject::FirstTransform() const
{
    std::vector<KPSPrometheanObject*> found;
    FindChildrenByType(15, found);
    return found.empty() ? nullptr : dynamic_cast<KPSTransform*>(found.front());
}

// Pages and backgrounds.

float KPSPage::GetWidth() const
{
    const KPSProperty* p = FindProperty(QMetaType::QSizeF, 6);
    return p != nullptr ? static_cast<float>(p->value->Value().toSizeF().width()) : 0.0f;
}

float KPSPage::GetHeight() const
{
    const KPSProperty* p = FindProperty(QMetaType::QSizeF, 6);
    return p != nullptr ? static_cast<float>(p->value->Value().toSizeF().height()) : 0.0f;
}

uint32_t KPSBackground::GetBackgroundColor() const
{
    QColor colour;
    return GetColorProperty(9, colour) ? KPSColorToArgb(colour) : kKPSOpaqueWhite;
}

// Inks.

void KPSInk::GetColor(int32_t number, uint32_t& colour) const
{
    const KPSProperty* p = FindProperty(QMetaType::QColor, number, true);
    colour = p != nullptr ? KPSColorToArgb(p->value->Value().value<QColor>()) : kKPSOpaqueBlack;
}

double KPSInk::GetPenWidth() const
{
    const KPSProperty* p = FindProperty(QMetaType::UInt, 3);
    return p != nullptr ? static_cast<double>(p->value->Value().toUInt()) : 1.0;
}

bool KPSInk::GetFillFlag(int32_t& flag) const { return GetIntProperty(8, flag); }

bool KPSInk::InkTypeIsTwo() const
{
    int32_t type = 0;
    return GetIntProperty(2, type) && type == 2;
}

bool KPSInk::InkFlag10IsOne() const
{
    int32_t flag = 0;
    return GetIntProperty(10, flag) && flag == 1;
}

int32_t KPSInk::GetLineStyleCode() const
{
    int32_t code = 0;
    GetIntProperty(4, code);
    return code;
}

// Annotations.

bool KPSAnnotation::InkTypeIsTwo() const
{
    const KPSInk* ink = GetInk();
    return ink != nullptr && ink->InkTypeIsTwo();
}

bool KPSAnnotation::IsVisible() const { return GetBoolProperty(6); }

double KPSAnnotation::GetPenWidth() const
{
    const KPSInk* ink = GetInk();
    return ink != nullptr ? ink->GetPenWidth() : 1.0;
}

float KPSAnnotation::GetRotation() const { return RotationOf(GetTransform()); }

void KPSAnnotation::GetPoints(QList<QPointF>& points) const
{
    std::vector<const KPSProperty*> found;
    FindResourcePropertiesByValueType(KPSTypeId<KPSPointsListVariant>(), found);
    if (!found.empty()) points = KPSValueAs<KPSPointsListVariant>(found.front()->value->Value()).points;
}

void KPSAnnotation::GetBounds(const QList<QPointF>& points, KPSRect& bounds) const
{
    KPSTransform::GetBounds(points, bounds);
}

void KPSAnnotation::GetPositionRect(KPSRect& rect) const
{
    std::vector<const KPSProperty*> found;
    if (!FindPropertiesByValueType(KPSTypeId<KPSPositionAndDimension>(), found)) return;
    const auto p = KPSValueAs<KPSPositionAndDimension>(found.front()->value->Value());
    rect = {static_cast<float>(p.left), static_cast<float>(p.top), static_cast<float>(p.left + p.width),
            static_cast<float>(p.top + p.height)};
}

void KPSAnnotation::GetLineColor(uint32_t& colour) const
{
    const KPSInk* ink = GetInk();
    if (ink != nullptr) ink->GetLineColor(colour);
    else colour = kKPSOpaqueBlack;
}

void KPSAnnotation::GetFillColor(uint32_t& colour) const
{
    const KPSInk* ink = GetInk();
    if (ink != nullptr) ink->GetFillColor(colour);
    else colour = kKPSOpaqueBlack;
}

bool KPSAnnotation::GetFillFlag(int32_t& flag) const
{
    const KPSInk* ink = GetInk();
    if (ink != nullptr) return ink->GetFillFlag(flag);
    flag = 0;
    return false;
}

bool KPSAnnotation::GetLineStyle(int32_t& style) const
{
    const KPSInk* ink = GetInk();
    int32_t code = 0;
    if (ink == nullptr || !ink->GetIntProperty(4, code) || code < 1 || code > 5) return false;
    style = code - 1;
    return true;
}

void KPSConnector::GetPoints(QList<QPointF>& points) const
{
    std::vector<const KPSProperty*> found;
    FindResourcePropertiesByValueType(KPSTypeId<KPSShapeVariant>(), found);
    if (found.empty()) return;
    const auto shape = KPSValueAs<KPSShapeVariant>(found.front()->value->Value());
    if (!shape.paths.isEmpty()) points.append(shape.paths.front());
}

bool KPSConnector::IsClosedPath() const
{
    QList<QPointF> points;
    GetPoints(points);
    if (points.size() <= 1) return true;
    const QPointF d = points.back() - points.front();
    return std::hypot(d.x(), d.y()) < 0.1;
}

// Images.

bool KPSImageAnnotation::IsVisible() const { return GetBoolProperty(6); }

void KPSImageAnnotation::GetLineColor(uint32_t& colour) const
{
    const KPSInk* ink = GetInk();
    if (ink != nullptr) ink->GetLineColor(colour);
    else colour = kKPSOpaqueBlack;
}

float KPSImageAnnotation::GetRotation() const { return RotationOf(GetTransform()); }

void KPSImageAnnotation::GetPositionRect(KPSRect& rect) const
{
    std::vector<const KPSProperty*> found;
    if (!FindPropertiesByValueType(KPSTypeId<KPSPositionAndDimension>(), found)) return;
    const auto p = KPSValueAs<KPSPositionAndDimension>(found.front()->value->Value());
    rect = {static_cast<float>(p.left), static_cast<float>(p.top), static_cast<float>(p.left + p.width),
            static_cast<float>(p.top + p.height)};
}

int32_t KPSImageAnnotation::GetBackgroundImageMode() const
{
    int32_t mode = 0;
    if (!GetIntProperty(42, mode)) return 0x10000;
    switch (mode) {
    case 0: return 0x20000;
    case 3: return 34;
    case 4: return 17;
    default: return 0x10000;
    }
}

void KPSImageAnnotation::GetPlacement(const KPSRect& in, KPSRect& out) const
{
    const Placement p = PlacementOf(GetTransform());
    const QPointF target = Centre(RotatedBounds(in, GetRotation(), p.offset));
    const QPointF centre = Centre(in);
    out = Moved(in, target.x() - centre.x(), target.y() - centre.y());
}

void KPSMultimedia::GetPlacement(const KPSRect& in, KPSRect& out) const
{
    const Placement p = PlacementOf(GetTransform());
    const QPointF target = Centre(RotatedBounds(in, GetRotation(), p.offset));
    const QPointF centre = Centre(in);
    const KPSRect scaled{static_cast<float>(in.left * p.scale.x()), static_cast<float>(in.top * p.scale.y()),
                         static_cast<float>(in.right * p.scale.x()), static_cast<float>(in.bottom * p.scale.y())};
    out = Moved(scaled, target.x() - centre.x(), target.y() - centre.y());
}

// Text.

void KPSTextAnnotation::GetTextRuns(std::vector<KPSPrometheanObject*>& runs) const
{
    for (const KPSPrometheanObject* resource : m_resources) resource->FindChildrenByType(31, runs);
}

void KPSTextAnnotation::GetHtmlText(QString& text) const
{
    std::vector<const KPSProperty*> found;
    FindResourcePropertiesByValueType(QMetaType::QString, found);
    for (const KPSProperty* property : found) {
        if (property->id != 5) continue;
        const QString value = property->value->Value().toString();
        if (value.contains("<!DOCTYPE HTML PUBLIC", Qt::CaseSensitive)) text = value;
    }
}

void KPSTextAnnotation::GetPlacement(float left, float top, float right, float bottom, KPSRect& out) const
{
    const KPSRect given{left, top, right, bottom};
    const Placement p = PlacementOf(GetTransform());
    KPSRect copy = RotatedBounds(given, GetRotation(), {0, 0});
    copy = Moved(copy, p.offset.x() - copy.left, p.offset.y() - copy.top);
    const QPointF target = Centre(copy);
    const QPointF centre = Centre(given);
    out = Moved(given, target.x() - centre.x(), target.y() - centre.y());
}

// Transforms.

void KPSTransform::GetPointProperty(int32_t number, QPointF& point) const
{
    const KPSProperty* p = FindProperty(QMetaType::QPointF, number);
    if (p != nullptr) point = p->value->Value().toPointF();
}

void KPSTransform::GetScale(QPointF& point) const
{
    point = {1, 1};
    GetPointProperty(4, point);
}

void KPSTransform::GetFlagProperty(int32_t number, bool& flag) const
{
    const KPSProperty* p = FindProperty(QMetaType::Bool, number);
    if (p != nullptr) flag = p->value->Value().toBool();
}

bool KPSTransform::IsMirroredHorizontally() const
{
    bool flag = false;
    GetFlagProperty(5, flag);
    return flag;
}

bool KPSTransform::IsMirroredVertically() const
{
    bool flag = false;
    GetFlagProperty(6, flag);
    return flag;
}

void KPSTransform::GetBounds(const QList<QPointF>& points, KPSRect& bounds)
{
    const std::vector<QPointF> copy(points.begin(), points.end());
    bounds = BoundsOf(copy.data(), copy.size());
}

void KPSTransform::RotatePoints(QPointF& a, QPointF& b, double degrees)
{
    a = Rotate(a, degrees);
    b = Rotate(b, degrees);
}

void KPSTransform::RotateRect(KPSRect& rect, double degrees) { rect = RotatedBounds(rect, degrees, {0, 0}); }

void KPSTransform::ApplyToPoints(QList<QPointF>& points, double degrees) const
{
    QPointF scale, offset{0, 0};
    GetScale(scale);
    GetOffset(offset);
    KPSRect bounds;
    GetBounds(points, bounds);
    const QPointF centre = Centre(bounds);
    if (IsMirroredVertically())
        for (QPointF& p : points) p.setY(2 * centre.y() - p.y());
    if (IsMirroredHorizontally())
        for (QPointF& p : points) p.setX(2 * centre.x() - p.x());
    for (QPointF& p : points) p = offset + Rotate({p.x() * scale.x(), p.y() * scale.y()}, degrees);
}

// Actions.

int32_t KPSAction::GetPageCommand() const
{
    int32_t command = 0;
    if (!GetIntProperty(4, command)) return -1;
    switch (command) {
    case 90: return 91;
    case 91: return 90;
    case 260:
    case 261: return command;
    default: return -1;
    }
}

QString KPSAction::GetLinkTarget() const
{
    switch (GetPageCommand()) {
    case 90: return "page://next";
    case 91: return "page://prev";
    case 260: return "page://first";
    case 261: return "page://last";
    default: return {};
    }
}
