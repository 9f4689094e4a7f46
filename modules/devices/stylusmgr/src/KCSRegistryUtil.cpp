#include "KCSRegistryUtil.h"

#include <cstring>

#include "kdk/KDKCore.h"
#include "kos/KOSString.h"
#include "kpl/format.h"

namespace {

// Stored shapes nest; data from the store is outside input, so the depth and sizes are capped.
constexpr int kMaxShapeDepth = 8;
constexpr uint32_t kMaxStoredPoints = 1u << 20;

KDKPtr<KOSRegistry> Child(KOSRegistry* key, const std::u16string& name, bool create)
{
    KDKPtr<KOSObject> clone;
    KDKPtr<KOSRegistry> child;
    if (key == nullptr || !key->Clone(&clone) || !clone.IsValid()) return child;
    clone->QueryInterface(&IID_KOSRegistry, reinterpret_cast<void**>(&child));
    if (!child.IsValid()) return child;
    child->SetRoot(KOS_REGISTRY_ROOT_MACHINE);
    const bool moved = create ? child->CreateChild(name.c_str()) : child->OpenChild(name.c_str());
    if (!moved) child.Release();
    return child;
}

KDKPtr<KOSShape> ReadShapeAt(KOSRegistry* key, int depth);

KDKPtr<KOSShape> ReadShapeAt(KOSRegistry* key, int depth)
{
    KDKPtr<KOSShape> shape;
    uint32_t type = 0;
    if (depth > kMaxShapeDepth || !KCSReadU32(key, u"Type", type) || !KDKGeometryFactory.IsValid()) return shape;
    switch (type) {
    case KOS_SHAPE_RECT:
    case KOS_SHAPE_ELLIPSE: {
        std::vector<uint8_t> bytes;
        if (!KCSReadBytes(key, u"Rect", bytes) || bytes.size() != sizeof(KOSRECT)) return shape;
        KOSRECT r;
        std::memcpy(&r, bytes.data(), sizeof r);
        if (type == KOS_SHAPE_RECT)
            KDKGeometryFactory->CreateRectShape(r.left, r.top, r.right, r.bottom, nullptr, &shape);
        else
            KDKGeometryFactory->CreateEllipticShape(r.left, r.top, r.right, r.bottom, nullptr, &shape);
        break;
    }
    case KOS_SHAPE_POLYGON: {
        uint32_t count = 0;
        std::vector<uint8_t> bytes;
        // A point list shorter than its count says is not read (it would be read past its end).
        if (!KCSReadU32(key, u"Size", count) || !KCSReadBytes(key, u"Points", bytes) || count > kMaxStoredPoints ||
            bytes.size() < size_t{count} * sizeof(KOS_POINTF))
            return shape;
        std::vector<KOS_POINTF> points(count);
        if (count != 0) std::memcpy(points.data(), bytes.data(), count * sizeof(KOS_POINTF));
        KDKGeometryFactory->CreatePolygonShape(points.data(), count, nullptr, &shape);
        break;
    }
    case KOS_SHAPE_COMPLEX: {
        uint32_t count = 0;
        KDKPtr<KOSArray> members;
        if (!KCSReadU32(key, u"Size", count) || count > kMaxStoredPoints || !KDKObjectFactory->CreateArray(&members))
            return shape;
        for (uint32_t i = 0; i < count; ++i) {
            KDKPtr<KOSRegistry> child = Child(key, KCSShapeKeyName(i), false);
            if (!child.IsValid()) continue;
            KDKPtr<KOSShape> member = ReadShapeAt(child.Get(), depth + 1);
            if (member.IsValid()) members->Add(member.Get());
        }
        KDKGeometryFactory->CreateComplexShape(members.Get(), nullptr, &shape, 1);
        break;
    }
    default:
        return shape;
    }
    KDKPtr<KOSTransform> transform = KCSReadMatrix(key, u"Transform");
    if (shape.IsValid() && transform.IsValid()) shape->SetTransform(transform.Get());
    return shape;
}

} // namespace

std::u16string KCSShapeKeyName(uint32_t index) { return kpl::Format(u"%ls-%d", u"Shape", static_cast<int>(index)); }

KDKPtr<KOSRegistry> KCSOpenKey(const std::u16string& path, bool create)
{
    KDKPtr<KOSRegistry> key;
    if (!KDKSystem.IsValid() || !KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &key) || !key.IsValid()) {
        key.Release();
        return key;
    }
    const bool opened = create ? key->Create(KOS_REGISTRY_SECTION_SYSTEM, path.c_str())
                               : key->Open(KOS_REGISTRY_SECTION_SYSTEM, path.c_str());
    if (!opened) key.Release();
    return key;
}

bool KCSDeleteKey(const std::u16string& parent, const std::u16string& name)
{
    KDKPtr<KOSRegistry> key = KCSOpenKey(parent, false);
    return key.IsValid() && key->DeleteKey(name.c_str(), true);
}

void KCSWriteBytes(KOSRegistry* key, const char16_t* name, const void* bytes, uint32_t size)
{
    KDKPtr<KOSData> data;
    if (key != nullptr && KDKObjectFactory.IsValid() && KDKObjectFactory->CreateData(bytes, size, false, &data))
        key->SetValue(name, data.Get());
}

void KCSWriteU32(KOSRegistry* key, const char16_t* name, uint32_t value)
{
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    KCSWriteBytes(key, name, bytes, sizeof bytes);
}

void KCSWriteText(KOSRegistry* key, const char16_t* name, const char16_t* text)
{
    const std::u16string value = text != nullptr ? text : u"";
    KCSWriteBytes(key, name, value.c_str(), static_cast<uint32_t>((value.size() + 1) * sizeof(char16_t)));
}

void KCSWriteMatrix(KOSRegistry* key, const char16_t* name, KOSTransform* transform)
{
    double m[6] = {1, 0, 0, 0, 1, 0};
    if (transform != nullptr) transform->GetMatrix(m);
    KCSWriteBytes(key, name, m, sizeof m);
}

bool KCSReadBytes(KOSRegistry* key, const char16_t* name, std::vector<uint8_t>& out)
{
    KDKPtr<KOSObject> value;
    KDKPtr<KOSData> data;
    if (key == nullptr || !key->GetValue(name, &value) || !value.IsValid() ||
        !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || !data.IsValid())
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
    out.assign(bytes, bytes + data->GetSize());
    return true;
}

bool KCSReadU32(KOSRegistry* key, const char16_t* name, uint32_t& out)
{
    std::vector<uint8_t> bytes;
    if (!KCSReadBytes(key, name, bytes) || bytes.size() != 4) return false;
    out = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    return true;
}

bool KCSReadF32Pair(KOSRegistry* key, const char16_t* name, float& first, float& second)
{
    std::vector<uint8_t> bytes;
    if (!KCSReadBytes(key, name, bytes) || bytes.size() != 8) return false;
    std::memcpy(&first, bytes.data(), 4);
    std::memcpy(&second, bytes.data() + 4, 4);
    return true;
}

bool KCSReadText(KOSRegistry* key, const char16_t* name, std::u16string& out)
{
    std::vector<uint8_t> bytes;
    if (!KCSReadBytes(key, name, bytes)) return false;
    out.assign(bytes.size() / 2, u'\0');
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
    const size_t end = out.find(u'\0');
    if (end != std::u16string::npos) out.resize(end);
    return true;
}

KDKPtr<KOSTransform> KCSReadMatrix(KOSRegistry* key, const char16_t* name)
{
    KDKPtr<KOSTransform> transform;
    std::vector<uint8_t> bytes;
    double m[6];
    if (!KCSReadBytes(key, name, bytes) || bytes.size() != sizeof m || !KDKGeometryFactory.IsValid()) return transform;
    std::memcpy(m, bytes.data(), sizeof m);
    KDKGeometryFactory->CreateFromMatrix(m, &transform);
    return transform;
}

void KCSWriteShape(KOSRegistry* key, KOSShape* shape)
{
    if (key == nullptr || shape == nullptr) return;
    const uint32_t type = shape->GetShapeType();
    KCSWriteU32(key, u"Type", type);
    if (type == KOS_SHAPE_RECT || type == KOS_SHAPE_ELLIPSE) {
        KOSRECT r{};
        KDKPtr<KOSRectShape> rect;
        KDKPtr<KOSEllipticShape> ellipse;
        if (shape->QueryInterface(&IID_KOSRectShape, reinterpret_cast<void**>(&rect)))
            rect->GetGeometry(&r);
        else if (shape->QueryInterface(&IID_KOSEllipticShape, reinterpret_cast<void**>(&ellipse)))
            ellipse->GetGeometry(&r);
        KCSWriteBytes(key, u"Rect", &r, sizeof r);
    } else if (type == KOS_SHAPE_POLYGON) {
        KDKPtr<KOSPolygonShape> polygon;
        std::vector<KOS_POINTF> points;
        if (shape->QueryInterface(&IID_KOSPolygonShape, reinterpret_cast<void**>(&polygon))) {
            points.resize(polygon->GetGeometry(nullptr, 0, 0));
            polygon->GetGeometry(points.data(), static_cast<uint32_t>(points.size()), 0);
        }
        KCSWriteU32(key, u"Size", static_cast<uint32_t>(points.size()));
        KCSWriteBytes(key, u"Points", points.data(), static_cast<uint32_t>(points.size() * sizeof(KOS_POINTF)));
    } else if (type == KOS_SHAPE_COMPLEX) {
        KDKPtr<KOSComplexShape> complex;
        KDKPtr<KOSArray> members;
        if (shape->QueryInterface(&IID_KOSComplexShape, reinterpret_cast<void**>(&complex))) complex->GetGeometry(&members);
        const uint32_t count = members.IsValid() ? members->GetCount() : 0;
        KCSWriteU32(key, u"Size", count);
        for (uint32_t i = 0; i < count; ++i) {
            KOSInterface* member = nullptr;
            KDKPtr<KOSShape> memberShape;
            if (!members->GetAt(i, &member) || member == nullptr ||
                !member->QueryInterface(&IID_KOSShape, reinterpret_cast<void**>(&memberShape)))
                continue;
            KDKPtr<KOSRegistry> child = Child(key, KCSShapeKeyName(i), true);
            KCSWriteShape(child.Get(), memberShape.Get());
        }
    }
    KDKPtr<KOSTransform> transform;
    shape->GetTransform(&transform);
    KCSWriteMatrix(key, u"Transform", transform.Get());
}

KDKPtr<KOSShape> KCSReadShape(KOSRegistry* key) { return key != nullptr ? ReadShapeAt(key, 0) : KDKPtr<KOSShape>(); }

KDKPtr<KOSRegistry> KCSChildKey(KOSRegistry* key, const std::u16string& name, bool create)
{
    return Child(key, name, create);
}
