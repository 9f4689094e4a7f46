// Pens, styluses and erasers of the capture devices, their manager and factory.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSString.h"

class KGSImage;

KOS_DEFINE_ID(IID_KCSPen, "{94E3A2B0-446B-48E6-8A0A-DB44D7FB1F25}");
KOS_DEFINE_ID(IID_KCSStylus, "{6E6CD39B-9194-11D4-9E5B-004005A3A330}");
KOS_DEFINE_ID(IID_KCSEraser, "{6E6CD38E-9194-11D4-9E5B-004005A3A330}");
KOS_DEFINE_ID(IID_KCSPenManager, "{3D1C5B9F-6BCA-4094-A8D4-39E5633A6BEB}");
KOS_DEFINE_ID(IID_KCSPenFactory, "{E934DD21-8CD6-4A53-BC5A-419177CD7F6F}");

// Pen kinds.
inline constexpr uint32_t KCS_PEN_GENERIC = 0;
inline constexpr uint32_t KCS_PEN_STYLUS = 1;
inline constexpr uint32_t KCS_PEN_ERASER = 2;

// Pen style bits: 0x1 and 0x2 belong to the user; 0x4 marks a pen of a directly attached device
// and 0x8 a pen whose settings are stored; neither changes after creation.
inline constexpr uint32_t KCS_PEN_STYLE_DIRECT = 0x4;
inline constexpr uint32_t KCS_PEN_STYLE_PERSISTENT = 0x8;

class KCSPen : public KOSInterface {
public:
    // A copy; false when the pen has no name.
    virtual bool GetName(KOSString** out) = 0;
    // Borrowed; false when none.
    virtual bool GetIcon(KGSImage** out) = 0;
    virtual uint32_t GetKind() = 0;
    virtual uint32_t GetStyle() = 0;
    // False when either mask holds 0x4 or 0x8.
    virtual bool ModifyStyle(uint32_t remove, uint32_t add) = 0;
    virtual uint32_t GetUniqueID() = 0;
    virtual uint32_t GetPenID() = 0;
    virtual uint32_t GetOwnerID() = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

class KCSStylus : public KCSPen {
public:
    virtual uint32_t GetStylusID() = 0;
    virtual uint32_t GetColor() = 0;
    virtual bool SetColor(uint32_t color) = 0;
    virtual uint32_t GetDefaultColor() = 0;
    virtual float GetWidth() = 0;
    virtual bool SetWidth(float width) = 0;
    virtual float GetDefaultWidth() = 0;
    virtual bool RestoreDefaults() = 0;
};

class KCSEraser : public KCSPen {
public:
    virtual float GetWidth() = 0;
};

class KCSPenManager : public KOSInterface {
public:
    // A new list of the registered pens whose style has every bit of `include` and none of
    // `exclude`, in registration order.
    virtual bool GetPens(uint32_t include, uint32_t exclude, KOSList** out, uint32_t flag) = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

// Each returns the registered pen of that kind and ids when there is one, else a new one.
class KCSPenFactory : public KOSInterface {
public:
    virtual bool CreatePen(uint32_t penId, uint32_t ownerId, uint32_t style, KGSImage* icon, KCSPen** out) = 0;
    virtual bool CreateStylus(uint32_t penId, uint32_t ownerId, uint32_t style, KGSImage* icon, uint32_t stylusId,
                              uint32_t color, float width, KCSStylus** out) = 0;
    virtual bool CreateEraser(uint32_t penId, uint32_t ownerId, uint32_t style, KGSImage* icon, float width,
                              KCSEraser** out) = 0;
};
