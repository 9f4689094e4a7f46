// KOMTextObjectImpl: the text box. Border and fill as the rectangle's; the rich text is laid out
// by the graphics module inside the box less a margin (4, plus half the line width while a
// visible border is drawn). After each change of geometry, style or text the height is refitted
// to the text, keeping the top edge; moving and turning the box never change it.
#pragma once

#include "KOMObjectImpl.h"
#include "kom/KOMTextObject.h"

class KOMTextObjectImpl final : public KOMObjectImpl<KOMTextObject> {
public:
    KOMTextObjectImpl(float x1, float y1, float x2, float y2, float rotation, float width, uint32_t lineColor,
                      uint32_t lineStyle, uint32_t fillColor, uint8_t transparency, const char16_t* text);

    // False when the text string could not be made.
    bool IsValid() const { return m_text.IsValid(); }
    // The text margin for the current style.
    float Margin() const;

    bool GetText(KOSString** out) override;
    void SetText(const char16_t* text) override;
    // Puts back a text as undo does: the text, and the height refitted to it.
    void RestoreText(const char16_t* text);
    KOSSIZE* GetTextAreaSize(KOSSIZE* out) override;
    void SetTextAreaSize(float width, float height) override;
    void SetTextAndSize(const char16_t* text, float width, float height) override;

    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    void SetLineWidth(float width) override { KOMObjectCoreImpl::SetLineWidth(width, true); }
    void SetLineColor(uint32_t argb) override { KOMObjectCoreImpl::SetLineColor(argb, true); }
    void SetTransparency(uint8_t transparency) override { KOMObjectCoreImpl::SetTransparency(transparency, true); }
    void Move(float dx, float dy, uint32_t snapFlags, float gridStep) override;
    void Rotate(float angle, uint32_t snapFlags, float snapStep) override;

    void DrawShape(KGSGraphics* graphics, uint32_t drawFlags) override;
    bool HitTestShape(float x, float y, uint32_t hitMode, KOSTransform* transform) override;
    void OnGeometryChanged() override;

protected:
    bool QueryOwnInterface(const GUID& id, void** out) override;

private:
    // The clone form: the height is not refitted.
    struct CloneTag {};
    KOMTextObjectImpl(CloneTag, const KOMCoreState& state, KOSString* text, KOSMap* metadata, KOSArray* sets);

    void ReplaceText(const char16_t* text);
    // Fits the height to the text (auto-height on, not animating).
    void FitHeight();
    void SetHeight(float height);
    void SetWidth(float width);

    KDKPtr<KOSString> m_text;
    bool m_autoHeight = true;
    bool m_fitting = false;
};
