#include "KOMTextObjectImpl.h"

#include <algorithm>
#include <cmath>

#include "KOMCoreGeometry.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSObjectFactory.h"

namespace {

constexpr uint32_t kTextMask = 0x37;
constexpr uint32_t kTextChanged = 4;   // group 0: the text was replaced
constexpr uint32_t kTextStructure = 6; // structure notification around text changes
constexpr uint32_t kBottomHandle = 5, kTopHandle = 1, kRightHandle = 3, kLeftHandle = 7;

KOSString* NewString(const char16_t* text)
{
    KOSString* out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateString(text != nullptr ? text : u"", &out))
        return nullptr;
    return out;
}

} // namespace

KOMTextObjectImpl::KOMTextObjectImpl(float x1, float y1, float x2, float y2, float rotation, float width,
                                     uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor,
                                     uint8_t transparency, const char16_t* text)
    : KOMObjectImpl(KOM_TYPE_TEXT, KOM_OPTION_ROTATE_CONTEXT, rotation, nullptr, nullptr, x1, y1, x2, y2, kTextMask,
                    nullptr)
{
    state.lineWidth = width;
    state.lineColor = lineColor;
    state.lineStyle = lineStyle;
    state.fillColor = fillColor;
    state.transparency = transparency;
    definedMask = kTextMask;
    m_text.Attach(NewString(text));
    FitHeight();
    InvalidateOutline();
}

KOMTextObjectImpl::KOMTextObjectImpl(CloneTag, const KOMCoreState& s, KOSString* text, KOSMap* metadata,
                                     KOSArray* sets)
    : KOMObjectImpl(KOM_TYPE_TEXT, KOM_OPTION_ROTATE_CONTEXT, s.rotation, metadata, sets, s.x1, s.y1, s.x2, s.y2,
                    kTextMask, nullptr)
{
    state.lineWidth = s.lineWidth;
    state.lineColor = s.lineColor;
    state.lineStyle = s.lineStyle;
    state.fillColor = s.fillColor;
    state.transparency = s.transparency;
    definedMask = kTextMask;
    m_text.Attach(NewString(text != nullptr ? text->GetBuffer() : u""));
}

bool KOMTextObjectImpl::QueryOwnInterface(const GUID& id, void** out)
{
    if (id != IID_KOMTextObject) return false;
    *out = static_cast<KOMTextObject*>(this);
    return true;
}

float KOMTextObjectImpl::Margin() const
{
    if (state.transparency != 0 && (state.lineColor >> 24) != 0) return state.lineWidth * 0.5f + 4.0f;
    return 4.0f;
}

bool KOMTextObjectImpl::GetText(KOSString** out)
{
    if (out == nullptr) return false;
    KOMCoreLock lock(this);
    *out = NewString(m_text.IsValid() ? m_text->GetBuffer() : u"");
    return *out != nullptr;
}

KOSSIZE* KOMTextObjectImpl::GetTextAreaSize(KOSSIZE* out)
{
    KOMCoreLock lock(this);
    const float m = Margin();
    out->width = std::max(std::fabs(state.x2 - state.x1) - 2 * m, 0.0f);
    out->height = std::max(std::fabs(state.y2 - state.y1) - 2 * m, 0.0f);
    return out;
}

void KOMTextObjectImpl::ReplaceText(const char16_t* text)
{
    KDKPtr<KOSString> replacement;
    replacement.Attach(NewString(text));
    if (!replacement.IsValid()) return;
    NotifyChange(KOM_GROUP_OBJECT, kTextChanged, KOM_PHASE_BEFORE);
    m_text = replacement.Get();
    NotifyChange(KOM_GROUP_OBJECT, kTextChanged, KOM_PHASE_AFTER);
}

void KOMTextObjectImpl::SetText(const char16_t* text)
{
    KOMCoreLock lock(this);
    NotifyStructureChange(kTextStructure, KOM_PHASE_BEFORE);
    ReplaceText(text);
    RecomputeBounds();
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_BEFORE);
    FitHeight();
    InvalidateOutline();
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_AFTER);
    NotifyStructureChange(kTextStructure, KOM_PHASE_AFTER);
}

void KOMTextObjectImpl::RestoreText(const char16_t* text)
{
    KOMCoreLock lock(this);
    ReplaceText(text);
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_BEFORE);
    FitHeight();
    InvalidateOutline();
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_AFTER);
}

void KOMTextObjectImpl::SetTextAreaSize(float width, float height)
{
    KOMCoreLock lock(this);
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_BEFORE);
    const float m = Margin();
    SetWidth(width + 2 * m);
    SetHeight(height + 2 * m);
    FitHeight();
    InvalidateOutline();
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_AFTER);
}

void KOMTextObjectImpl::SetTextAndSize(const char16_t* text, float width, float height)
{
    KOMCoreLock lock(this);
    NotifyStructureChange(kTextStructure, KOM_PHASE_BEFORE);
    ReplaceText(text);
    SetTextAreaSize(width, height);
    NotifyStructureChange(kTextStructure, KOM_PHASE_AFTER);
}

void KOMTextObjectImpl::Move(float dx, float dy, uint32_t snapFlags, float gridStep)
{
    KOMCoreLock lock(this);
    m_autoHeight = false;
    KOMObjectCoreImpl::Move(dx, dy, snapFlags, gridStep);
    m_autoHeight = true;
}

void KOMTextObjectImpl::Rotate(float angle, uint32_t snapFlags, float snapStep)
{
    KOMCoreLock lock(this);
    m_autoHeight = false;
    KOMObjectCoreImpl::Rotate(angle, snapFlags, snapStep);
    m_autoHeight = true;
}

void KOMTextObjectImpl::OnGeometryChanged() { FitHeight(); }

void KOMTextObjectImpl::FitHeight()
{
    if (!m_autoHeight || m_fitting || IsAnimating() || !m_text.IsValid() || !KDKGraphicsFactory.IsValid()) return;
    const KOSRECT r = KOMNormalized(state.x1, state.y1, state.x2, state.y2);
    const float m = Margin();
    const float textWidth = std::max(r.right - r.left - 2 * m, 1.0f);
    KDKPtr<KGSGraphics> measure;
    if (!KDKGraphicsFactory->CreateBitmapGraphics(1, 1, &measure) || !measure.IsValid()) return;
    const float wanted = measure->GetRichTextHeight(m_text->GetBuffer(), textWidth) + 2 * m;
    measure.Release();
    if (std::fabs((r.bottom - r.top) - wanted) >= KOM_TOLERANCE) {
        m_fitting = true;
        SetHeight(wanted);
        m_fitting = false;
    }
}

// The edge at y2 moves to `height` from y1, turned with the box.
void KOMTextObjectImpl::SetHeight(float height)
{
    const float target = state.y1 >= state.y2 + 1.0f ? state.y1 - height : state.y1 + height;
    const KOS_POINTF d = KOMTurn(0.0f, target - state.y2, 0.0f, 0.0f, state.rotation);
    DragHandle(state.y2 >= state.y1 ? kBottomHandle : kTopHandle, d.x, d.y, 0);
}

// The edge at x2 moves to `width` from x1, turned with the box.
void KOMTextObjectImpl::SetWidth(float width)
{
    const float target = state.x1 >= state.x2 + 1.0f ? state.x1 - width : state.x1 + width;
    const KOS_POINTF d = KOMTurn(target - state.x2, 0.0f, 0.0f, 0.0f, state.rotation);
    DragHandle(state.x2 >= state.x1 ? kRightHandle : kLeftHandle, d.x, d.y, 0);
}

bool KOMTextObjectImpl::Clone(KOSObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    KDKPtr<KOSMap> metadataCopy;
    KDKPtr<KOSArray> setsCopy;
    CopyMetadata(&metadataCopy);
    CopySets(&setsCopy);
    auto* copy = new (std::nothrow) KOMTextObjectImpl(CloneTag{}, state, m_text.Get(), metadataCopy.Get(), setsCopy.Get());
    if (copy == nullptr) return false;
    if (!copy->IsValid()) {
        copy->Release();
        return false;
    }
    *out = static_cast<KOMObject*>(copy);
    return true;
}

int32_t KOMTextObjectImpl::Compare(KOSObject* other)
{
    const int32_t core = KOMObjectImpl::Compare(other);
    if (core != 0) return core;
    auto* text = dynamic_cast<KOMTextObjectImpl*>(KOMCoreOf(other));
    if (text == nullptr) return 1;
    KOMCoreLock lock(this, text);
    if (!m_text.IsValid() || !text->m_text.IsValid()) return m_text.IsValid() - text->m_text.IsValid();
    return m_text->Compare(text->m_text.Get());
}

void KOMTextObjectImpl::DrawShape(KGSGraphics* graphics, uint32_t)
{
    const KOSRECT r = KOMNormalized(state.x1, state.y1, state.x2, state.y2);
    KOSRECT fill = r;
    if (state.transparency != 255 && (state.lineColor >> 24) != 0 && (state.fillColor >> 24) != 0) {
        const float g = state.lineWidth * 0.5f;
        fill = {r.left + g, r.top + g, r.right - g, r.bottom - g};
    }
    if ((state.fillColor >> 24) != 0) graphics->FillRectangle(fill.left, fill.top, fill.right, fill.bottom, state.fillColor);
    if ((state.lineColor >> 24) != 0)
        graphics->DrawRectangle(r.left, r.top, r.right, r.bottom, state.lineColor, state.lineWidth, state.lineStyle,
                                KGS_JOIN_MITER, false);
    KOSSIZE area{};
    GetTextAreaSize(&area);
    if (area.width < KOM_TOLERANCE || area.height < KOM_TOLERANCE || !m_text.IsValid()) return;
    const float m = Margin();
    const KOSRECT t{r.left + m, r.top + m, r.right - m, r.bottom - m};
    if (state.y2 >= state.y1) {
        graphics->DrawRichText(m_text->GetBuffer(), t.left, t.top, t.right, t.bottom);
        return;
    }
    // A box flipped upside down shows its text turned with it.
    KDKPtr<KOSTransform> context, turned;
    const bool hadTransform = graphics->GetTransform(&context) && context.IsValid();
    if (!KDKGeometryFactory.IsValid() ||
        !KDKGeometryFactory->CreateRotationAt(180.0, (t.left + t.right) * 0.5, (t.top + t.bottom) * 0.5, &turned))
        return;
    if (hadTransform) turned->Multiply(context.Get());
    graphics->SetTransform(turned.Get());
    graphics->DrawRichText(m_text->GetBuffer(), t.left, t.top, t.right, t.bottom);
    graphics->SetTransform(hadTransform ? context.Get() : nullptr);
}

bool KOMTextObjectImpl::HitTestShape(float x, float y, uint32_t hitMode, KOSTransform* transform)
{
    return HitTestRect(hitMode, true, x, y, transform) != 0;
}
