// Device classes (one per product, read from its device package) and mounting styles.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSString.h"

class KGSImage;

KOS_DEFINE_ID(IID_KCSDeviceClass, "{D1D14E1D-986B-4F71-85E7-A36A56027341}");
KOS_DEFINE_ID(IID_KCSSimpleDeviceClass, "{8C959610-29E0-4BED-B744-608DA9D937AA}");
KOS_DEFINE_ID(IID_KCSMountingStyle, "{DC9244A8-313B-4720-95F7-80F1D627F64E}");

// Class style bits.
inline constexpr uint32_t KCS_CLASS_STORES_SHAPE = 0x2;
inline constexpr uint32_t KCS_CLASS_STORES_MOUNTING_STYLE = 0x10000;

// Mounting style alignment bits.
inline constexpr uint32_t KCS_ALIGN_TOP = 0x1;
inline constexpr uint32_t KCS_ALIGN_VCENTER = 0x2;
inline constexpr uint32_t KCS_ALIGN_BOTTOM = 0x4;
inline constexpr uint32_t KCS_ALIGN_LEFT = 0x10;
inline constexpr uint32_t KCS_ALIGN_HCENTER = 0x20;
inline constexpr uint32_t KCS_ALIGN_RIGHT = 0x40;

struct KCS_SIZEF {
    float width;
    float height;
};

// Every getter that hands out an object passes one reference to the caller unless it says
// otherwise, and answers false (out null) when there is none.
class KCSDeviceClass : public KOSInterface {
public:
    virtual bool GetName(KOSString** out) = 0;
    virtual bool GetDescription(KOSString** out) = 0;
    // Borrowed: valid while the class lives.
    virtual bool GetIconImage(KGSImage** out) = 0;
    virtual bool GetDisplayImage(KGSImage** out) = 0;
    virtual uint32_t GetProductID() = 0;
    virtual uint32_t GetStyle() = 0;
    // A new array holding the class's pens.
    virtual bool GetPens(KOSArray** out, uint32_t flag) = 0;
    // Copies.
    virtual bool GetForm(KOSShape** out) = 0;
    virtual bool GetBounds(KOSShape** out) = 0;
    // A new array of copies of the mounting styles.
    virtual bool GetMountingStyles(KOSArray** out, uint32_t flag) = 0;
    virtual bool GetDefaultMountingStyle(class KCSMountingStyle** out) = 0;
};

class KCSSimpleDeviceClass : public KCSDeviceClass {};

// How a device is fixed to a surface: its alignment, transform and candidate surface shapes.
// Not locked: every copy belongs to one owner.
class KCSMountingStyle : public KOSObject {
public:
    virtual bool GetName(KOSString** out) = 0;
    virtual void SetName(const char16_t* name) = 0;
    virtual uint32_t GetAlignment() = 0;
    // Does nothing: the alignment is fixed at creation.
    virtual void SetAlignment(uint32_t alignment) = 0;
    virtual bool GetTransform(KOSTransform** out) = 0;
    // Keeps a copy; null and the identity leave none.
    virtual void SetTransform(KOSTransform* transform) = 0;
    // Fill `out` and return it.
    virtual KCS_SIZEF* GetMaximumSize(KCS_SIZEF* out) = 0;
    virtual KCS_SIZEF* GetMinimumSize(KCS_SIZEF* out) = 0;
    // A new array of copies.
    virtual bool GetSurfaceShapes(KOSArray** out, uint32_t flag) = 0;
    // The list becomes copies of the shapes; the current surface shape stays.
    virtual void SetSurfaceShapes(KOSArray* shapes) = 0;
    virtual bool GetSurfaceShape(KOSShape** out) = 0;
    virtual void SetSurfaceShape(KOSShape* shape) = 0;
};
