#include "KCSDeviceClassImpl.h"

#include <cmath>
#include <cstring>

#include "KCSDeviceManagerImpl.h"
#include "KCSModuleState.h"
#include "kdk/KDKCore.h"

namespace {

template <class T>
KDKPtr<T> Copy(KOSObject* object)
{
    KDKPtr<KOSObject> copy;
    KDKPtr<T> typed;
    if (object != nullptr && object->Clone(&copy) && copy.IsValid()) typed = static_cast<T*>(copy.Get());
    return typed;
}

template <class T>
bool Hand(T* object, T** out)
{
    *out = object;
    if (object == nullptr) return false;
    object->AddRef();
    return true;
}

bool MakeString(const std::u16string& text, KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(text.c_str(), out);
}

bool Unset(KCS_SIZEF size)
{
    return std::fabs(size.width) < 0.0001f && std::fabs(size.height) < 0.0001f;
}

int32_t Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Null orders before any object.
int32_t CompareObjects(KOSObject* a, KOSObject* b)
{
    if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
    return a->Compare(b);
}

} // namespace

// ---- KCSSimpleDeviceClassImpl -------------------------------------------------------------------

KCSSimpleDeviceClassImpl* KCSSimpleDeviceClassImpl::Create(uint32_t productId, const char16_t* name,
                                                           const char16_t* description, KGSImage* icon,
                                                           KGSImage* display, uint32_t style, KOSShape* form,
                                                           KOSShape* bounds, KOSArray* mountingStyles, KOSArray* pens,
                                                           uint32_t defaultMountingStyle)
{
    auto* cls = new KCSSimpleDeviceClassImpl;
    cls->m_productId = productId;
    cls->m_style = style;
    cls->m_name = name != nullptr ? name : u"";
    cls->m_description = description != nullptr ? description : u"";
    cls->m_icon = icon;
    cls->m_display = display;
    cls->m_form = Copy<KOSShape>(form);
    cls->m_bounds = Copy<KOSShape>(bounds);
    for (uint32_t i = 0; pens != nullptr && i < pens->GetCount(); ++i) {
        KOSInterface* pen = nullptr;
        if (pens->GetAt(i, &pen) && pen != nullptr) cls->m_pens.emplace_back(pen);
    }
    for (uint32_t i = 0; mountingStyles != nullptr && i < mountingStyles->GetCount(); ++i) {
        KOSInterface* item = nullptr;
        KDKPtr<KCSMountingStyle> mounting;
        if (!mountingStyles->GetAt(i, &item) || item == nullptr ||
            !item->QueryInterface(&IID_KCSMountingStyle, reinterpret_cast<void**>(&mounting)))
            continue;
        KDKPtr<KCSMountingStyle> copy = Copy<KCSMountingStyle>(mounting.Get());
        if (copy.IsValid()) cls->m_mountingStyles.push_back(copy);
    }
    if (!cls->m_mountingStyles.empty()) {
        const uint32_t index = defaultMountingStyle < cls->m_mountingStyles.size() ? defaultMountingStyle : 0;
        cls->m_defaultMountingStyle = Copy<KCSMountingStyle>(cls->m_mountingStyles[index].Get());
    }
    if (KCSModule().deviceManager != nullptr) KCSModule().deviceManager->AddClass(cls);
    return cls;
}

uint32_t KCSSimpleDeviceClassImpl::Release()
{
    const int32_t left = --m_refCount;
    if (left == 0) {
        delete this;
        return 0;
    }
    if (left == 1 && KCSModule().deviceManager != nullptr) KCSModule().deviceManager->DropClassIfUnused(this);
    return static_cast<uint32_t>(left);
}

bool KCSSimpleDeviceClassImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOSInterface && *id != IID_KCSDeviceClass && *id != IID_KCSSimpleDeviceClass))
        return false;
    *out = static_cast<KCSSimpleDeviceClass*>(this);
    AddRef();
    return true;
}

bool KCSSimpleDeviceClassImpl::GetName(KOSString** out) { return MakeString(m_name, out); }
bool KCSSimpleDeviceClassImpl::GetDescription(KOSString** out) { return MakeString(m_description, out); }

bool KCSSimpleDeviceClassImpl::GetIconImage(KGSImage** out)
{
    *out = m_icon.Get();
    return *out != nullptr;
}

bool KCSSimpleDeviceClassImpl::GetDisplayImage(KGSImage** out)
{
    *out = m_display.Get();
    return *out != nullptr;
}

bool KCSSimpleDeviceClassImpl::GetPens(KOSArray** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateArray(out)) return false;
    for (const auto& pen : m_pens) (*out)->Add(pen.Get());
    return true;
}

bool KCSSimpleDeviceClassImpl::GetForm(KOSShape** out)
{
    KDKPtr<KOSShape> copy = Copy<KOSShape>(m_form.Get());
    return Hand(copy.Get(), out);
}

bool KCSSimpleDeviceClassImpl::GetBounds(KOSShape** out)
{
    KDKPtr<KOSShape> copy = Copy<KOSShape>(m_bounds.Get());
    return Hand(copy.Get(), out);
}

bool KCSSimpleDeviceClassImpl::GetMountingStyles(KOSArray** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateArray(out)) return false;
    for (const auto& style : m_mountingStyles) {
        KDKPtr<KCSMountingStyle> copy = Copy<KCSMountingStyle>(style.Get());
        if (copy.IsValid()) (*out)->Add(copy.Get());
    }
    return true;
}

bool KCSSimpleDeviceClassImpl::GetDefaultMountingStyle(KCSMountingStyle** out)
{
    KDKPtr<KCSMountingStyle> copy = Copy<KCSMountingStyle>(m_defaultMountingStyle.Get());
    return Hand(copy.Get(), out);
}

bool KCSSimpleDeviceClassImpl::HasVariableSurfaces() const
{
    for (const auto& style : m_mountingStyles)
        if (static_cast<KCSMountingStyleImpl*>(style.Get())->SurfaceShapeCount() != 1) return true;
    return false;
}

// ---- KCSMountingStyleImpl -----------------------------------------------------------------------

KCSMountingStyleImpl* KCSMountingStyleImpl::Create(const char16_t* name, uint32_t alignment, KOSTransform* transform,
                                                   KOSArray* surfaceShapes, int32_t defaultShape, KCS_SIZEF minimum,
                                                   KCS_SIZEF maximum)
{
    auto* style = new KCSMountingStyleImpl;
    style->m_name = name != nullptr ? name : u"";
    style->m_alignment = alignment;
    style->SetTransform(transform);
    style->SetSurfaceShapes(surfaceShapes);
    if (!style->m_shapes.empty()) {
        const size_t index = defaultShape >= 0 && static_cast<size_t>(defaultShape) < style->m_shapes.size()
                                 ? static_cast<size_t>(defaultShape)
                                 : 0;
        style->m_current = Copy<KOSShape>(style->m_shapes[index].Get());
    }
    style->m_minimum = minimum;
    style->m_maximum = maximum;
    const bool minimumUnset = Unset(minimum);
    const bool maximumUnset = Unset(maximum);
    if ((minimumUnset || maximumUnset) && style->m_current.IsValid()) {
        KOSRECT r{};
        style->m_current->GetBounds(&r);
        const KCS_SIZEF current{r.right - r.left, r.bottom - r.top};
        if (minimumUnset) style->m_minimum = current;
        if (maximumUnset) style->m_maximum = current;
        for (size_t i = 1; i < style->m_shapes.size(); ++i) {
            style->m_shapes[i]->GetBounds(&r);
            const float width = r.right - r.left;
            const float height = r.bottom - r.top;
            if (minimumUnset) {
                style->m_minimum.width = std::min(style->m_minimum.width, width);
                style->m_minimum.height = std::min(style->m_minimum.height, height);
            }
            if (maximumUnset) {
                style->m_maximum.width = std::max(style->m_maximum.width, width);
                style->m_maximum.height = std::max(style->m_maximum.height, height);
            }
        }
    }
    return style;
}

uint32_t KCSMountingStyleImpl::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool KCSMountingStyleImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOSInterface && *id != IID_KOSObject && *id != IID_KCSMountingStyle)) return false;
    *out = static_cast<KCSMountingStyle*>(this);
    AddRef();
    return true;
}

int32_t KCSMountingStyleImpl::CurrentIndex()
{
    for (size_t i = 0; i < m_shapes.size(); ++i)
        if (m_current.IsValid() && m_shapes[i]->Compare(m_current.Get()) == 0) return static_cast<int32_t>(i);
    return -1;
}

bool KCSMountingStyleImpl::Clone(KOSObject** out)
{
    KDKPtr<KOSArray> shapes;
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateArray(&shapes)) return false;
    for (const auto& shape : m_shapes) shapes->Add(shape.Get());
    const int32_t index = CurrentIndex();
    *out = Create(m_name.c_str(), m_alignment, m_transform.Get(), shapes.Get(), index < 0 ? 0 : index, m_minimum,
                  m_maximum);
    return true;
}

int32_t KCSMountingStyleImpl::Compare(KOSObject* other)
{
    if (other == this) return 0;
    if (other == nullptr) return 1;
    const GUID* type = other->GetTypeId();
    if (type == nullptr || *type != IID_KCSMountingStyle) {
        const int c = type == nullptr ? 1 : kpl::CompareGuid(IID_KCSMountingStyle, *type);
        return c < 0 ? -1 : 1;
    }
    auto* that = static_cast<KCSMountingStyleImpl*>(static_cast<KCSMountingStyle*>(other));
    if (int c = std::memcmp(&m_alignment, &that->m_alignment, sizeof m_alignment)) return Sign(c);
    if (int c = std::memcmp(&m_minimum, &that->m_minimum, sizeof m_minimum)) return Sign(c);
    if (int c = std::memcmp(&m_maximum, &that->m_maximum, sizeof m_maximum)) return Sign(c);
    if (int32_t c = CompareObjects(m_transform.Get(), that->m_transform.Get())) return c;
    if (int32_t c = CompareObjects(m_current.Get(), that->m_current.Get())) return c;
    if (m_shapes.size() != that->m_shapes.size()) return m_shapes.size() < that->m_shapes.size() ? -1 : 1;
    for (size_t i = 0; i < m_shapes.size(); ++i)
        if (int32_t c = m_shapes[i]->Compare(that->m_shapes[i].Get())) return c;
    return 0;
}

bool KCSMountingStyleImpl::GetName(KOSString** out) { return MakeString(m_name, out); }

bool KCSMountingStyleImpl::GetTransform(KOSTransform** out)
{
    KDKPtr<KOSTransform> copy = Copy<KOSTransform>(m_transform.Get());
    return Hand(copy.Get(), out);
}

void KCSMountingStyleImpl::SetTransform(KOSTransform* transform)
{
    if (transform == nullptr || transform->IsIdentity())
        m_transform.Release();
    else
        m_transform = Copy<KOSTransform>(transform);
}

KCS_SIZEF* KCSMountingStyleImpl::GetMaximumSize(KCS_SIZEF* out)
{
    if (out != nullptr) *out = m_maximum;
    return out;
}

KCS_SIZEF* KCSMountingStyleImpl::GetMinimumSize(KCS_SIZEF* out)
{
    if (out != nullptr) *out = m_minimum;
    return out;
}

bool KCSMountingStyleImpl::GetSurfaceShapes(KOSArray** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateArray(out)) return false;
    for (const auto& shape : m_shapes) {
        KDKPtr<KOSShape> copy = Copy<KOSShape>(shape.Get());
        if (copy.IsValid()) (*out)->Add(copy.Get());
    }
    return true;
}

void KCSMountingStyleImpl::SetSurfaceShapes(KOSArray* shapes)
{
    m_shapes.clear();
    for (uint32_t i = 0; shapes != nullptr && i < shapes->GetCount(); ++i) {
        KOSInterface* item = nullptr;
        KDKPtr<KOSShape> shape;
        if (!shapes->GetAt(i, &item) || item == nullptr ||
            !item->QueryInterface(&IID_KOSShape, reinterpret_cast<void**>(&shape)))
            continue;
        KDKPtr<KOSShape> copy = Copy<KOSShape>(shape.Get());
        if (copy.IsValid()) m_shapes.push_back(copy);
    }
}

bool KCSMountingStyleImpl::GetSurfaceShape(KOSShape** out)
{
    KDKPtr<KOSShape> copy = Copy<KOSShape>(m_current.Get());
    return Hand(copy.Get(), out);
}

void KCSMountingStyleImpl::SetSurfaceShape(KOSShape* shape) { m_current = Copy<KOSShape>(shape); }
