// The element base of the IWB model and the shapes: every drawable thing on a page has a box, a
// fill colour, an optional rotation, an id and an optional element record; shapes add a stroke.
// The container that holds an element names its XML element; the element writes only its
// attributes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KOSIWBExtensions.h"
#include "KOSIWBObject.h"
#include "KOSSVGStyle.h"
#include "kos/KOSGeometry.h"

struct KOSIWBRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

class KOSSVGElement : public KOSIWBObject, public KOSIWBSerializable {
public:
    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSSVGElementFamily; }

    // id (when not empty), x, y.
    virtual bool WritePosition(KOSXMLElement* target);
    // id, x and y as name="value" pairs separated by blanks.
    virtual bool GetAttributeText(std::u16string& out);
    // width, height.
    virtual bool WriteSize(KOSXMLElement* target);
    // fill (unless `skipColor`), then fill-opacity when alpha is below 255.
    virtual bool WriteFill(KOSXMLElement* target, bool skipColor);
    // rotate(angle, box centre) when the element has a transform.
    virtual bool WriteTransform(KOSXMLElement* target);
    virtual KOSIWBRect GetBounds();

    void SetBox(float x1, float y1, float x2, float y2);
    KOSIWBRect GetBox() const { return {m_x, m_y, m_x + m_width, m_y + m_height}; }
    void SetPosition(float x, float y) { m_x = x, m_y = y; }
    float X() const { return m_x; }
    float Y() const { return m_y; }
    float Width() const { return m_width; }
    float Height() const { return m_height; }

    // The fill and fill-opacity attributes of an element being read (empty when missing).
    static void ReadFillAttributes(KOSXMLElement* element, std::u16string& fill, std::u16string& opacity);

    // An empty id stores "-1".
    void SetId(std::u16string_view id);
    const std::u16string& GetId() const { return m_id; }

    // A missing or "none" colour is transparent white; otherwise by the colour rules.
    bool SetFill(const char16_t* color, const char16_t* opacity);
    void SetFillPacked(uint32_t argb) { m_fill.SetPacked(argb); }
    uint32_t GetFillPacked() const { return m_fill.GetPacked(); }
    uint8_t GetFillAlpha() const { return m_fill.Alpha(); }

    // An angle within 0.01 of 0 is refused (false); otherwise a new rotation.
    bool SetRotation(float angle);
    // An empty text changes nothing (true); otherwise parsed into the transform.
    bool SetTransform(std::u16string_view text);
    KOSSVGTransform* GetTransform() const { return m_transform.Get(); }
    float GetRotation() const { return m_transform.IsValid() ? m_transform->GetRotation() : 0; }

    // Holds `extension` and applies its flip to the box. True.
    bool AttachExtension(KOSIWBElementExt* extension);
    KOSIWBElementExt* GetExtension() const { return m_extension.Get(); }
    int32_t GetBackgroundFlag() const { return m_extension.IsValid() ? m_extension->GetBackground() : 0; }
    int32_t GetLockedFlag() const { return m_extension.IsValid() ? m_extension->GetLocked() : 0; }
    int32_t GetReplicateFlag() const { return m_extension.IsValid() ? m_extension->GetReplicate() : 0; }
    int32_t GetHighlightFlag() const { return m_extension.IsValid() ? m_extension->GetHighlight() : 0; }
    int32_t GetRevealerFlag() const { return m_extension.IsValid() ? m_extension->GetRevealer() : 0; }
    int32_t GetBackgroundPosture() const { return m_extension.IsValid() ? m_extension->GetBackgroundPosture() : 4; }
    KOSSVGColor* GetBackgroundFill() const { return m_extension.IsValid() ? m_extension->GetBackgroundFill() : nullptr; }
    // Bit 1: the start has a line shape (arrow, circle, line); bit 2: the end has one.
    int32_t GetLineEnds() const;

protected:
    // Takes the element counter's next value as the id unless `id` is given.
    KOSSVGElement(const char16_t* id, float x, float y, float width, float height);
    KOSSVGElement(float x, float y, float width, float height) : KOSSVGElement(nullptr, x, y, width, height) {}
    // Writes id when it is not empty.
    bool WriteId(KOSXMLElement* target);

    float m_x = 0;
    float m_y = 0;
    float m_width = 0;
    float m_height = 0;
    KOSSVGColor m_fill;
    KDKPtr<KOSSVGTransform> m_transform;
    std::u16string m_id;
    KDKPtr<KOSIWBElementExt> m_extension;
};

class KOSSVGShape : public KOSSVGElement {
public:
    void SetStroke(float width, uint32_t argb) { m_stroke.Set(width, argb); }
    bool SetStrokeFromText(float width, std::u16string& widthText, std::u16string& color, std::u16string& opacity,
                           const std::u16string& cap, const std::u16string& join, const std::u16string& dashes)
    {
        return m_stroke.SetFromText(width, widthText, color, opacity, cap, join, dashes);
    }
    const KOSSVGStroke& GetStroke() const { return m_stroke; }
    float GetStrokeWidth() const { return m_stroke.width; }
    uint8_t GetStrokeAlpha() const { return m_stroke.color.Alpha(); }
    uint32_t GetStrokeComponent(int index) const { return m_stroke.color.GetComponent(index); }
    int GetDashKind() const { return m_stroke.GetDashKind(); }

protected:
    using KOSSVGElement::KOSSVGElement;
    KOSSVGStroke m_stroke;
};

class KOSSVGRectangle : public KOSSVGShape {
public:
    KOSSVGRectangle(float x, float y, float width, float height);
    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSSVGRectangle; }
    bool Serialize(KOSObject* target) override;
};

class KOSSVGCircle : public KOSSVGShape {
public:
    KOSSVGCircle(float cx, float cy, float r);
    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSSVGCircle; }
    bool Serialize(KOSObject* target) override;
    bool WritePosition(KOSXMLElement* target) override;
    KOSIWBRect GetBounds() override;
    float GetRadius() const { return m_r; }

private:
    float m_r;
};

class KOSSVGEllipse : public KOSSVGShape {
public:
    KOSSVGEllipse(float cx, float cy, float rx, float ry);
    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSSVGEllipse; }
    bool Serialize(KOSObject* target) override;
    bool WritePosition(KOSXMLElement* target) override;
    KOSIWBRect GetBounds() override;
    float GetRadiusX() const { return m_rx; }
    float GetRadiusY() const { return m_ry; }

private:
    float m_rx;
    float m_ry;
};

class KOSSVGLine : public KOSSVGShape {
public:
    KOSSVGLine(float x1, float y1, float x2, float y2);
    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSSVGLine; }
    bool Serialize(KOSObject* target) override;
    KOSIWBRect GetBounds() override;
    KOS_POINTF GetStart() const { return {m_x1, m_y1}; }
    KOS_POINTF GetEnd() const { return {m_x2, m_y2}; }

private:
    float m_x1, m_y1, m_x2, m_y2;
};

// The points of a polyline or polygon and their bounding box.
class KOSSVGPointShape : public KOSSVGShape {
public:
    const std::vector<KOS_POINTF>& GetPoints() const { return m_points; }
    size_t GetPointCount() const { return m_points.size(); }

protected:
    KOSSVGPointShape(std::vector<KOS_POINTF> points);
    // "x,y x,y ..." with three decimals.
    bool WritePoints(KOSXMLElement* target);
    std::vector<KOS_POINTF> m_points;
};

class KOSSVGPolyline : public KOSSVGPointShape {
public:
    explicit KOSSVGPolyline(std::vector<KOS_POINTF> points);
    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSSVGPolyline; }
    bool Serialize(KOSObject* target) override;
};

class KOSSVGPolygon : public KOSSVGPointShape {
public:
    explicit KOSSVGPolygon(std::vector<KOS_POINTF> points);
    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSSVGPolygon; }
    bool Serialize(KOSObject* target) override;
};
