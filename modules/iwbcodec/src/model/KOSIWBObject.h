// The base of the IWB document model: a reference-counted KOSObject, the writing interface of
// the classes that occur in content.xml as elements, the type and family ids the containers
// dispatch on, and the small writing helpers every element shares.
//
// Writing is chained: each attribute or child is written only while every earlier write of the
// same call succeeded; the answer is true only when all succeeded. Numbers are written with a
// point whatever the locale.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSString.h"
#include "kos/KOSXML.h"

// Ids of the model's classes (KOSObject::GetTypeId) and families (answered by QueryInterface).
KOS_DEFINE_ID(IID_KOSIWBGenericObject, "{A160633E-0B7D-499B-8DAA-390CD41B271C}");
KOS_DEFINE_ID(IID_KOSSVGElementFamily, "{7CFE680F-F26C-449D-6334-8428C26FAD54}");
KOS_DEFINE_ID(IID_KOSSVGContainerFamily, "{9D127114-9FF5-EFF9-6539-F875828BD19D}");
KOS_DEFINE_ID(IID_KOSIWBExtensionFamily, "{EB2FFB14-49BD-87F7-BBD4-875B87467EEA}");
KOS_DEFINE_ID(IID_KOSIWBElementExt, "{6A99EB97-F76A-4186-D216-C27D2DCA5924}");
KOS_DEFINE_ID(IID_KOSSVGRectangle, "{F4113495-B391-BB2F-32DD-34805EA63AB9}");
KOS_DEFINE_ID(IID_KOSSVGCircle, "{EB1EA076-BEDB-1E43-B439-9DA7FC787B17}");
KOS_DEFINE_ID(IID_KOSSVGEllipse, "{93CA313E-7622-843C-D690-BFF5B8CD8672}");
KOS_DEFINE_ID(IID_KOSSVGLine, "{F2B64B02-CFDA-8E6B-C4FF-3A543D52C5BC}");
KOS_DEFINE_ID(IID_KOSSVGPolyline, "{4F70410E-6E9A-5846-7FED-3869E299D155}");
KOS_DEFINE_ID(IID_KOSSVGPolygon, "{FA00B29B-A5FE-1772-6F77-9C2318D59FC7}");
KOS_DEFINE_ID(IID_KOSSVGMedia, "{3B64E1DC-481B-FDA8-11F0-88772D61FF46}");
KOS_DEFINE_ID(IID_KOSSVGImage, "{7092A31F-9740-AE86-F02B-C5645CE8C559}");
KOS_DEFINE_ID(IID_KOSSVGText, "{CF4B06C9-2504-B542-1EA4-A925EEFFC6C7}");
KOS_DEFINE_ID(IID_KOSSVGGroup, "{B435E595-443F-6EC2-7C34-B4256D8D9293}");
KOS_DEFINE_ID(IID_KOSSVGSwitch, "{564D1E26-CC53-77EF-414D-9FD33CD1D8B0}");
KOS_DEFINE_ID(IID_KOSSVGLink, "{C637E8C2-71AA-EC7C-FFF2-D16B123AE212}");
KOS_DEFINE_ID(IID_KOSIWBLinkExt, "{39E36B01-3FEC-569B-F1AF-FDF9FE261DB0}");
KOS_DEFINE_ID(IID_KOSIWBTSpanExt, "{5943721E-911C-4029-8F62-AE91633BA9CA}");
KOS_DEFINE_ID(IID_KOSSVGTSpan, "{8ED5BB09-35F0-DA4D-E488-6E6E2667A741}");
KOS_DEFINE_ID(IID_KOSIWBDocument, "{8CB8D9F4-35FF-85F4-80A0-9654F1A52CDB}");
KOS_DEFINE_ID(IID_KOSIWBGroup, "{894C7C49-35F4-D34C-1EDC-B6E81BEC57F5}");
KOS_DEFINE_ID(IID_KOSSVGColor, "{F86E9FD4-911A-4E63-A61D-15055642FF52}");
KOS_DEFINE_ID(IID_KOSSVGStroke, "{B40F5288-76B5-4888-B134-E62DB8BDD325}");
KOS_DEFINE_ID(IID_KOSSVGFont, "{6F8AB1DF-5569-49A3-A5F1-A0129F1DFDDA}");
KOS_DEFINE_ID(IID_KOSSVGTextStyle, "{42762E67-8DD4-BD3B-DC2B-5DADF6E3FD1C}");
KOS_DEFINE_ID(IID_KOSIWBObjectFactory, "{43D01221-5184-3D7E-FA79-7C9E5C16CAB6}");

// Namespaces of content.xml.
inline constexpr const char16_t* KOS_IWB_NAMESPACE = u"http://www.imsglobal.org/xsd/iwb_v1p0";
inline constexpr const char16_t* KOS_SVG_NAMESPACE = u"http://www.w3.org/2000/svg";
inline constexpr const char16_t* KOS_XLINK_NAMESPACE = u"http://www.w3.org/1999/xlink";

// The object base: a count that starts at 1 and changes atomically. QueryInterface answers
// KOSObject and KOSInterface; Clone makes nothing; Compare never finds two objects equal; the
// type id is the generic value-object id. Classes that occur in the file answer their own ids
// instead (KOSIWBAnswerIds).
class KOSIWBObject : public KOSObject {
public:
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override;

protected:
    KOSIWBObject() = default;
    // A copy starts with a count of its own.
    KOSIWBObject(const KOSIWBObject&) : KOSObject() {}
    KOSIWBObject& operator=(const KOSIWBObject&) { return *this; }
    ~KOSIWBObject() override = default;

private:
    std::atomic<int32_t> m_refCount{1};
};

// The second base of every class written as an element. Serialize answers false, writing
// nothing, unless `target` is a KOSXMLElement.
class KOSIWBSerializable {
public:
    virtual bool Serialize(KOSObject* target) = 0;

protected:
    virtual ~KOSIWBSerializable() = default;
};

// Hands out `self` (a reference added) when `id` is one of `ids`; otherwise null and false.
template <class... Ids>
inline bool KOSIWBAnswerIds(KOSObject* self, const GUID* id, void** out, const Ids&... ids)
{
    if (out == nullptr) return false;
    if (id != nullptr && ((*id == ids) || ...)) {
        self->AddRef();
        *out = self;
        return true;
    }
    *out = nullptr;
    return false;
}

// True when `object` answers the family or interface `id` (the reference it hands out is given
// back at once).
bool KOSIWBAnswers(KOSObject* object, const GUID& id);
// True when `object`'s type id is `id`.
bool KOSIWBIsType(KOSObject* object, const GUID& id);

// `target` as an XML element (borrowed), or null when it is none.
KOSXMLElement* KOSIWBTargetElement(KOSObject* target);
// Appends a new element `name` to `parent`; the new element is handed out in `out`.
bool KOSIWBAppendElement(KOSXMLElement* parent, const char16_t* name, KDKPtr<KOSXMLElement>& out);
bool KOSIWBSetAttribute(KOSXMLElement* element, const char16_t* name, const std::u16string& value);
// "%.3f" of `value`; the second form appends it.
std::u16string KOSIWBNumber(float value);
void KOSIWBAppendNumber(std::u16string& out, float value);
bool KOSIWBSetNumber(KOSXMLElement* element, const char16_t* name, float value);
// "rgb(r,g,b)".
std::u16string KOSIWBRgbText(uint8_t red, uint8_t green, uint8_t blue);
// "%.1f" of alpha / 255.
std::u16string KOSIWBOpacityText(uint8_t alpha);
// A new core string of `text` (null when the core's object factory is not connected).
KDKPtr<KOSString> KOSIWBNewString(const std::u16string& text);

// What a text's content item is: 1 a string, 2 a text run, 0 anything else.
uint8_t ClassifyTextContent(const GUID* typeId);

// Reads attribute text as the C conversions %d and %f read it: white space before a number is
// skipped and the longest prefix that is a number is taken. Each read answers false, moving
// nothing, when no number (or not the literal) is there.
class KOSIWBScanner {
public:
    explicit KOSIWBScanner(std::u16string_view text, size_t position = 0) : m_text(text), m_pos(position) {}
    bool Int(long& value);
    bool Float(float& value);
    bool Literal(char16_t ch);
    void SkipSpace();
    bool AtEnd() const { return m_pos >= m_text.size(); }
    size_t Position() const { return m_pos; }

private:
    std::u16string_view m_text;
    size_t m_pos;
};

// Whether a number read from a file is one the model takes: finite and within +-1e6. Values
// outside count as absent.
inline bool KOSIWBFileValue(float value) { return value == value && value >= -1e6f && value <= 1e6f; }

// `value` truncated toward zero and clamped to the range of int; NaN gives `fallback`.
int32_t KOSIWBClampToInt(double value, int32_t fallback);
