#include <algorithm>

#include "KCSDeviceClassImpl.h"
#include "KCSDeviceCoreImpl.h"
#include "KCSDeviceFactoryImpl.h"
#include "KCSModuleState.h"
#include "KCSRegistryUtil.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKSettings.h"
#include "kpl/format.h"

namespace {

// Upper bound for a stored list of surface shapes (the store is outside input).
constexpr uint32_t kMaxStoredShapes = 4096;

} // namespace

KCSDeviceCoreImpl* KCSSimpleDeviceImpl::Create(const char16_t* name, const char16_t* description,
                                               KCSDeviceClass* deviceClass, uint32_t deviceId, uint32_t netId,
                                               uint32_t style)
{
    KDKPtr<KCSMountingStyle> mounting;
    KDKPtr<KOSShape> shape;
    if (deviceClass == nullptr || !deviceClass->GetDefaultMountingStyle(&mounting) ||
        !mounting->GetSurfaceShape(&shape))
        return nullptr;
    auto* device = new KCSSimpleDeviceImpl(deviceId, style, netId, name, description, deviceClass);
    device->m_mountingStyle = mounting;
    if (!device->Register(shape.Get())) {
        device->Release();
        return nullptr;
    }
    return device;
}

std::u16string KCSSimpleDeviceImpl::KeyPrefix() { return kpl::Format(u"0x%08X-", m_class->GetProductID()); }

bool KCSSimpleDeviceImpl::StoresMountingStyle()
{
    auto* cls = static_cast<KCSSimpleDeviceClassImpl*>(m_class.Get());
    return (cls->GetStyle() & KCS_CLASS_STORES_MOUNTING_STYLE) != 0 || cls->MountingStyleCount() != 1;
}

bool KCSSimpleDeviceImpl::StoresShape()
{
    auto* cls = static_cast<KCSSimpleDeviceClassImpl*>(m_class.Get());
    return (cls->GetStyle() & KCS_CLASS_STORES_SHAPE) != 0 || cls->HasVariableSurfaces();
}

bool KCSSimpleDeviceImpl::SetMountingStyle(KCSMountingStyle* style)
{
    KDKThreadSyncLock lock(Lock());
    if (style == nullptr || (m_mountingStyle.IsValid() && m_mountingStyle->Compare(style) == 0)) return true;
    KDKPtr<KOSObject> copy;
    if (!style->Clone(&copy) || !copy.IsValid()) return true;
    m_mountingStyle = static_cast<KCSMountingStyle*>(copy.Get());
    UpdateSurfaceTransform();
    Notify(KCS_NOTICE_MOUNTING_STYLE);
    return true;
}

bool KCSSimpleDeviceImpl::GetMountingStyle(KCSMountingStyle** out)
{
    KDKThreadSyncLock lock(Lock());
    *out = nullptr;
    KDKPtr<KOSObject> copy;
    if (!m_mountingStyle.IsValid() || !m_mountingStyle->Clone(&copy) || !copy.IsValid()) return false;
    *out = static_cast<KCSMountingStyle*>(copy.Get());
    (*out)->AddRef();
    return true;
}

void KCSSimpleDeviceImpl::UpdateSurfaceTransform()
{
    m_surfaceTransform.Release();
    KDKPtr<KOSTransform> transform;
    if (!KDKGeometryFactory.IsValid() || !KDKGeometryFactory->CreateIdentity(&transform)) return;
    uint32_t alignment = 0;
    if (m_mountingStyle.IsValid()) {
        KDKPtr<KOSTransform> mounting;
        if (m_mountingStyle->GetTransform(&mounting)) transform->Multiply(mounting.Get());
        alignment = m_mountingStyle->GetAlignment();
    }
    KDKPtr<KOSShape> form;
    if (m_class->GetForm(&form) && m_shape.IsValid()) {
        KOSRECT f{}, s{};
        form->GetBounds(&f);
        m_shape->GetBounds(&s);
        double dy = 0, dx = 0;
        if (alignment & KCS_ALIGN_TOP)
            dy = s.top - f.top;
        else if (alignment & KCS_ALIGN_VCENTER)
            dy = (s.bottom - s.top) / 2.0 - (f.bottom - f.top) / 2.0;
        else if (alignment & KCS_ALIGN_BOTTOM)
            dy = s.bottom - f.bottom;
        if (alignment & KCS_ALIGN_LEFT)
            dx = s.left - f.left;
        else if (alignment & KCS_ALIGN_HCENTER)
            dx = (s.right - s.left) / 2.0 - (f.right - f.left) / 2.0;
        else if (alignment & KCS_ALIGN_RIGHT)
            dx = s.right - f.right;
        transform->Translate(dx, dy);
    }
    if (!transform->IsIdentity()) m_surfaceTransform = transform;
}

void KCSSimpleDeviceImpl::SaveSettings(KOSRegistry* key)
{
    if (StoresMountingStyle() && m_mountingStyle.IsValid()) {
        KDKPtr<KOSRegistry> styleKey = KCSChildKey(key, u"Mounting Style", true);
        KDKPtr<KOSString> name;
        KDKPtr<KOSTransform> transform;
        KDKPtr<KOSArray> shapes;
        KDKPtr<KOSShape> current;
        m_mountingStyle->GetName(&name);
        m_mountingStyle->GetTransform(&transform);
        m_mountingStyle->GetSurfaceShapes(&shapes, 1);
        m_mountingStyle->GetSurfaceShape(&current);
        KCSWriteText(styleKey.Get(), u"Name", name.IsValid() ? name->GetBuffer() : u"");
        KCSWriteU32(styleKey.Get(), u"Alignment", m_mountingStyle->GetAlignment());
        KCSWriteMatrix(styleKey.Get(), u"Transform", transform.Get());
        const uint32_t count = shapes.IsValid() ? shapes->GetCount() : 0;
        KCSWriteU32(styleKey.Get(), u"Size", count);
        bool defaultWritten = false;
        for (uint32_t i = 0; i < count; ++i) {
            KOSInterface* item = nullptr;
            shapes->GetAt(i, &item);
            auto* shape = static_cast<KOSShape*>(item);
            KDKPtr<KOSRegistry> shapeKey = KCSChildKey(styleKey.Get(), KCSShapeKeyName(i), true);
            KCSWriteShape(shapeKey.Get(), shape);
            if (!defaultWritten && current.IsValid() && shape != nullptr && shape->Compare(current.Get()) == 0) {
                KCSWriteU32(styleKey.Get(), u"Default", i);
                defaultWritten = true;
            }
        }
        KCS_SIZEF minimum{}, maximum{};
        m_mountingStyle->GetMinimumSize(&minimum);
        m_mountingStyle->GetMaximumSize(&maximum);
        KCSWriteBytes(styleKey.Get(), u"Minimum Size", &minimum, sizeof minimum);
        KCSWriteBytes(styleKey.Get(), u"Maximum Size", &maximum, sizeof maximum);
    }
    KCSDeviceCoreImpl::SaveSettings(key);
}

void KCSSimpleDeviceImpl::LoadSettings(KOSRegistry* key)
{
    KDKPtr<KOSRegistry> styleKey = KCSChildKey(key, u"Mounting Style", false);
    std::u16string name;
    uint32_t alignment = 0, size = 0, defaultIndex = 0;
    KDKPtr<KOSTransform> transform = KCSReadMatrix(styleKey.Get(), u"Transform");
    KDKPtr<KOSArray> shapes;
    if (styleKey.IsValid() && KCSReadText(styleKey.Get(), u"Name", name) &&
        KCSReadU32(styleKey.Get(), u"Alignment", alignment) && transform.IsValid() &&
        KCSReadU32(styleKey.Get(), u"Size", size) && KDKObjectFactory->CreateArray(&shapes) &&
        KCSModule().deviceFactory != nullptr) {
        const uint32_t tries = size == 0 ? kMaxStoredShapes : std::min(size, kMaxStoredShapes);
        for (uint32_t i = 0; i < tries; ++i) {
            KDKPtr<KOSRegistry> shapeKey = KCSChildKey(styleKey.Get(), KCSShapeKeyName(i), false);
            if (!shapeKey.IsValid()) {
                if (size == 0) break;
                continue;
            }
            KDKPtr<KOSShape> shape = KCSReadShape(shapeKey.Get());
            if (shape.IsValid()) shapes->Add(shape.Get());
        }
        KCSReadU32(styleKey.Get(), u"Default", defaultIndex);
        if (defaultIndex >= shapes->GetCount()) defaultIndex = 0;
        float minimum[2] = {0, 0}, maximum[2] = {0, 0};
        if (!KCSReadF32Pair(styleKey.Get(), u"Minimum Size", minimum[0], minimum[1])) minimum[0] = minimum[1] = 0;
        if (!KCSReadF32Pair(styleKey.Get(), u"Maximum Size", maximum[0], maximum[1])) maximum[0] = maximum[1] = 0;
        KDKPtr<KCSMountingStyle> style;
        if (KCSModule().deviceFactory->CreateMountingStyle(name.c_str(), alignment, transform.Get(), shapes.Get(),
                                                           static_cast<int32_t>(defaultIndex), minimum[0], minimum[1],
                                                           maximum[0], maximum[1], &style, 1))
            m_mountingStyle = style;
    }
    KCSDeviceCoreImpl::LoadSettings(key);
}
