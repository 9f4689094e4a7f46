#include "KOSSVGElement.h"

#include <algorithm>

#include "KOSIWBIdCounters.h"
#include "kpl/format.h"

namespace {

std::u16string CounterId(const char16_t* format, int32_t& counter)
{
    return kpl::Format(format, static_cast<int>(KOSIWBTake(counter)));
}

bool IsLineShape(const std::u16string& shape)
{
    return shape == u"arrow" || shape == u"circle" || shape == u"line";
}

} // namespace

KOSSVGElement::KOSSVGElement(const char16_t* id, float x, float y, float width, float height)
    : m_x(x), m_y(y), m_width(width), m_height(height)
{
    const int32_t number = KOSIWBTake(KOSIWBCurrentCounters().element);
    if (id != nullptr)
        m_id = id;
    else
        m_id = kpl::Format(u"%d", static_cast<int>(number));
}

bool KOSSVGElement::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBObject::QueryInterface(id, out);
}

bool KOSSVGElement::WriteId(KOSXMLElement* target)
{
    return m_id.empty() || KOSIWBSetAttribute(target, u"id", m_id);
}

bool KOSSVGElement::WritePosition(KOSXMLElement* target)
{
    return WriteId(target) && KOSIWBSetNumber(target, u"x", m_x) && KOSIWBSetNumber(target, u"y", m_y);
}

bool KOSSVGElement::GetAttributeText(std::u16string& out)
{
    out.clear();
    if (!m_id.empty()) out = u"id=\"" + m_id + u"\" ";
    out += u"x=\"" + KOSIWBNumber(m_x) + u"\" y=\"" + KOSIWBNumber(m_y) + u"\"";
    return true;
}

bool KOSSVGElement::WriteSize(KOSXMLElement* target)
{
    return KOSIWBSetNumber(target, u"width", m_width) && KOSIWBSetNumber(target, u"height", m_height);
}

bool KOSSVGElement::WriteFill(KOSXMLElement* target, bool skipColor)
{
    if (!skipColor && !KOSIWBSetAttribute(target, u"fill", m_fill.RgbText())) return false;
    return m_fill.Alpha() >= 255 || KOSIWBSetAttribute(target, u"fill-opacity", KOSIWBOpacityText(m_fill.Alpha()));
}

bool KOSSVGElement::WriteTransform(KOSXMLElement* target)
{
    if (!m_transform.IsValid()) return true;
    return KOSIWBSetAttribute(target, u"transform",
                              kpl::Format(u"rotate(%.3f,%.3f,%.3f)", static_cast<double>(m_transform->angle),
                                          static_cast<double>(m_x + m_width / 2), static_cast<double>(m_y + m_height / 2)));
}

KOSIWBRect KOSSVGElement::GetBounds()
{
    return GetBox();
}

void KOSSVGElement::SetBox(float x1, float y1, float x2, float y2)
{
    m_x = x1, m_y = y1, m_width = x2 - x1, m_height = y2 - y1;
}

void KOSSVGElement::ReadFillAttributes(KOSXMLElement* element, std::u16string& fill, std::u16string& opacity)
{
    fill.clear();
    opacity.clear();
    if (element == nullptr) return;
    KDKPtr<KOSString> text;
    if (element->GetAttribute(u"fill", &text) && text.IsValid()) fill = text->GetBuffer();
    if (element->GetAttribute(u"fill-opacity", &text) && text.IsValid()) opacity = text->GetBuffer();
}

void KOSSVGElement::SetId(std::u16string_view id)
{
    m_id = id.empty() ? std::u16string(u"-1") : std::u16string(id);
}

bool KOSSVGElement::SetFill(const char16_t* color, const char16_t* opacity)
{
    const std::u16string_view text = color != nullptr ? color : u"";
    if (text.empty() || text == u"none" || text == u"NONE") return m_fill.Parse(u"undefinedfill", u"0");
    return m_fill.Parse(color, opacity);
}

bool KOSSVGElement::SetRotation(float angle)
{
    if (angle > -0.01f && angle < 0.01f) return false;
    m_transform.Attach(new KOSSVGTransform(angle));
    return true;
}

bool KOSSVGElement::SetTransform(std::u16string_view text)
{
    if (text.empty()) return true;
    if (!m_transform.IsValid()) m_transform.Attach(new KOSSVGTransform);
    return m_transform->Parse(text);
}

bool KOSSVGElement::AttachExtension(KOSIWBElementExt* extension)
{
    if (extension == nullptr) return true;
    m_extension = extension;
    const int32_t flip = extension->GetFlip();
    if (flip == 1 || flip == 3) {
        m_x += m_width;
        m_width = -m_width;
    }
    if (flip == 2 || flip == 3) {
        m_y += m_height;
        m_height = -m_height;
    }
    return true;
}

int32_t KOSSVGElement::GetLineEnds() const
{
    if (!m_extension.IsValid()) return 0;
    return (IsLineShape(m_extension->GetLineShapeStart()) ? 1 : 0) | (IsLineShape(m_extension->GetLineShapeEnd()) ? 2 : 0);
}

KOSSVGRectangle::KOSSVGRectangle(float x, float y, float width, float height) : KOSSVGShape(x, y, width, height)
{
    m_id = CounterId(u"rect%d", KOSIWBCurrentCounters().rectangle);
}

bool KOSSVGRectangle::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSSVGRectangle, IID_KOSSVGElementFamily);
}

bool KOSSVGRectangle::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    return e != nullptr && WritePosition(e) && WriteSize(e) && m_stroke.Write(e) && WriteFill(e, false) &&
           WriteTransform(e);
}

KOSSVGCircle::KOSSVGCircle(float cx, float cy, float r) : KOSSVGShape(cx, cy, 0, 0), m_r(r)
{
    m_id = CounterId(u"circle%d", KOSIWBCurrentCounters().circle);
}

bool KOSSVGCircle::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSSVGCircle, IID_KOSSVGElementFamily);
}

bool KOSSVGCircle::WritePosition(KOSXMLElement* target)
{
    return WriteId(target) && KOSIWBSetNumber(target, u"cx", m_x) && KOSIWBSetNumber(target, u"cy", m_y) &&
           KOSIWBSetNumber(target, u"r", m_r);
}

KOSIWBRect KOSSVGCircle::GetBounds()
{
    return {m_x - m_r, m_y - m_r, m_x + m_r, m_y + m_r};
}

bool KOSSVGCircle::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    return e != nullptr && WritePosition(e) && m_stroke.Write(e) && WriteFill(e, false) && WriteTransform(e);
}

KOSSVGEllipse::KOSSVGEllipse(float cx, float cy, float rx, float ry) : KOSSVGShape(cx, cy, 0, 0), m_rx(rx), m_ry(ry)
{
    m_id = CounterId(u"ellipse%d", KOSIWBCurrentCounters().ellipse);
}

bool KOSSVGEllipse::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSSVGEllipse, IID_KOSSVGElementFamily);
}

bool KOSSVGEllipse::WritePosition(KOSXMLElement* target)
{
    return WriteId(target) && KOSIWBSetNumber(target, u"cx", m_x) && KOSIWBSetNumber(target, u"cy", m_y) &&
           KOSIWBSetNumber(target, u"rx", m_rx) && KOSIWBSetNumber(target, u"ry", m_ry);
}

KOSIWBRect KOSSVGEllipse::GetBounds()
{
    return {m_x - m_rx, m_y - m_ry, m_x + m_rx, m_y + m_ry};
}

bool KOSSVGEllipse::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    return e != nullptr && WritePosition(e) && m_stroke.Write(e) && WriteFill(e, false) && WriteTransform(e);
}

KOSSVGLine::KOSSVGLine(float x1, float y1, float x2, float y2)
    : KOSSVGShape(0, 0, 0, 0), m_x1(x1), m_y1(y1), m_x2(x2), m_y2(y2)
{
    m_id = CounterId(u"line%d", KOSIWBCurrentCounters().line);
}

bool KOSSVGLine::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSSVGLine, IID_KOSSVGElementFamily);
}

KOSIWBRect KOSSVGLine::GetBounds()
{
    return {std::min(m_x1, m_x2), std::min(m_y1, m_y2), std::max(m_x1, m_x2), std::max(m_y1, m_y2)};
}

bool KOSSVGLine::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    return e != nullptr && WriteId(e) && KOSIWBSetNumber(e, u"x1", m_x1) && KOSIWBSetNumber(e, u"y1", m_y1) &&
           KOSIWBSetNumber(e, u"x2", m_x2) && KOSIWBSetNumber(e, u"y2", m_y2) && m_stroke.Write(e) &&
           WriteTransform(e);
}

KOSSVGPointShape::KOSSVGPointShape(std::vector<KOS_POINTF> points)
    : KOSSVGShape(0, 0, 0, 0), m_points(std::move(points))
{
    // The extremes of the points themselves, whatever their size; without points the box is the
    // empty one of (32767, 32767) to (-32768, -32768).
    float minX = 32767, minY = 32767, maxX = -32768, maxY = -32768;
    if (!m_points.empty()) minX = maxX = m_points[0].x, minY = maxY = m_points[0].y;
    for (const KOS_POINTF& p : m_points) {
        minX = std::min(minX, p.x), minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
    }
    m_x = minX, m_y = minY, m_width = maxX - minX, m_height = maxY - minY;
}

bool KOSSVGPointShape::WritePoints(KOSXMLElement* target)
{
    std::u16string text;
    for (size_t i = 0; i < m_points.size(); ++i) {
        if (i > 0) text += u' ';
        KOSIWBAppendNumber(text, m_points[i].x);
        text += u',';
        KOSIWBAppendNumber(text, m_points[i].y);
    }
    KOSIWBSetAttribute(target, u"points", text);
    return true;
}

KOSSVGPolyline::KOSSVGPolyline(std::vector<KOS_POINTF> points) : KOSSVGPointShape(std::move(points))
{
    m_id = CounterId(u"polyline%d", KOSIWBCurrentCounters().polyline);
}

bool KOSSVGPolyline::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSSVGPolyline, IID_KOSSVGElementFamily);
}

bool KOSSVGPolyline::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    // SVG fills an open polyline black unless told otherwise: a pen stroke is a line only.
    return e != nullptr && WriteId(e) && WritePoints(e) && m_stroke.Write(e) &&
           KOSIWBSetAttribute(e, u"fill", u"none") && WriteTransform(e);
}

KOSSVGPolygon::KOSSVGPolygon(std::vector<KOS_POINTF> points) : KOSSVGPointShape(std::move(points))
{
    m_id = CounterId(u"polygon%d", KOSIWBCurrentCounters().polygon);
}

bool KOSSVGPolygon::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSSVGPolygon, IID_KOSSVGElementFamily);
}

bool KOSSVGPolygon::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    return e != nullptr && WriteId(e) && WriteFill(e, false) && WritePoints(e) && m_stroke.Write(e) &&
           WriteTransform(e);
}
