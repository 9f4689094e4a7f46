// KCSSimpleDeviceClassImpl: the class shared by every device of one product, as its device
// package describes it; the device manager's cache holds one reference to each live class, and a
// class whose only holder is the cache leaves it.
//
// KCSMountingStyleImpl: one way of fixing a device to a surface. Its count is plain: each copy
// belongs to one owner, and copies are made whenever one is handed out.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "kcs/KCSDeviceClass.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"

class KCSSimpleDeviceClassImpl final : public KCSSimpleDeviceClass {
public:
    // Copies the values and enters the manager's class cache; one reference for the caller.
    static KCSSimpleDeviceClassImpl* Create(uint32_t productId, const char16_t* name, const char16_t* description,
                                            KGSImage* icon, KGSImage* display, uint32_t style, KOSShape* form,
                                            KOSShape* bounds, KOSArray* mountingStyles, KOSArray* pens,
                                            uint32_t defaultMountingStyle);

    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refCount); }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetIconImage(KGSImage** out) override;
    bool GetDisplayImage(KGSImage** out) override;
    uint32_t GetProductID() override { return m_productId; }
    uint32_t GetStyle() override { return m_style; }
    bool GetPens(KOSArray** out, uint32_t flag) override;
    bool GetForm(KOSShape** out) override;
    bool GetBounds(KOSShape** out) override;
    bool GetMountingStyles(KOSArray** out, uint32_t flag) override;
    bool GetDefaultMountingStyle(KCSMountingStyle** out) override;

    uint32_t MountingStyleCount() const { return static_cast<uint32_t>(m_mountingStyles.size()); }
    // Whether any mounting style offers a number of surface shapes other than 1.
    bool HasVariableSurfaces() const;
    // Called by the cache with its lock held: the count, so that it can tell its own reference.
    int32_t Count() const { return m_refCount.load(); }

private:
    KCSSimpleDeviceClassImpl() = default;
    ~KCSSimpleDeviceClassImpl() override = default;

    std::atomic<int32_t> m_refCount{1};
    uint32_t m_productId = 0;
    uint32_t m_style = 0;
    std::u16string m_name;
    std::u16string m_description;
    std::vector<KDKPtr<KOSInterface>> m_pens;
    KDKPtr<KOSShape> m_form;
    KDKPtr<KOSShape> m_bounds;
    std::vector<KDKPtr<KCSMountingStyle>> m_mountingStyles;
    KDKPtr<KCSMountingStyle> m_defaultMountingStyle;
    KDKPtr<KGSImage> m_icon;
    KDKPtr<KGSImage> m_display;
};

class KCSMountingStyleImpl final : public KCSMountingStyle {
public:
    // Sizes whose two values both lie within 0.0001 of 0 are unset and derived from the
    // surface shapes. Default index -1 means 0.
    static KCSMountingStyleImpl* Create(const char16_t* name, uint32_t alignment, KOSTransform* transform,
                                        KOSArray* surfaceShapes, int32_t defaultShape, KCS_SIZEF minimum,
                                        KCS_SIZEF maximum);

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KCSMountingStyle; }

    bool GetName(KOSString** out) override;
    void SetName(const char16_t* name) override { m_name = name != nullptr ? name : u""; }
    uint32_t GetAlignment() override { return m_alignment; }
    void SetAlignment(uint32_t) override {}
    bool GetTransform(KOSTransform** out) override;
    void SetTransform(KOSTransform* transform) override;
    KCS_SIZEF* GetMaximumSize(KCS_SIZEF* out) override;
    KCS_SIZEF* GetMinimumSize(KCS_SIZEF* out) override;
    bool GetSurfaceShapes(KOSArray** out, uint32_t flag) override;
    void SetSurfaceShapes(KOSArray* shapes) override;
    bool GetSurfaceShape(KOSShape** out) override;
    void SetSurfaceShape(KOSShape* shape) override;

    uint32_t SurfaceShapeCount() const { return static_cast<uint32_t>(m_shapes.size()); }
    // The index of the first surface shape equal to the current one; -1 when none is.
    int32_t CurrentIndex();

private:
    KCSMountingStyleImpl() = default;
    ~KCSMountingStyleImpl() override = default;

    uint32_t m_refCount = 1;
    KDKPtr<KOSTransform> m_transform;
    std::vector<KDKPtr<KOSShape>> m_shapes;
    std::u16string m_name;
    uint32_t m_alignment = 0;
    KDKPtr<KOSShape> m_current;
    KCS_SIZEF m_maximum{};
    KCS_SIZEF m_minimum{};
};
