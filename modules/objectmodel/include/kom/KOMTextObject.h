// The text box's face: a rectangle with border and fill holding rich text (RTF), whose height
// follows its text at the box's width.
#pragma once

#include "kom/KOMObject.h"
#include "kos/KOSString.h"

#include "kgs/KGSGraphics.h"

class KOMTextObject : public KOMObject {
public:
    // A copy of the rich text, with one reference for the caller.
    virtual bool GetText(KOSString** out) = 0;
    // Replaces the text and fits the height to it.
    virtual void SetText(const char16_t* text) = 0;
    // The box less the text margin on every side, each side at least 0; returns `out`.
    virtual KOSSIZE* GetTextAreaSize(KOSSIZE* out) = 0;
    // Sizes the box around a text area of that size; the text's own height then wins.
    virtual void SetTextAreaSize(float width, float height) = 0;
    virtual void SetTextAndSize(const char16_t* text, float width, float height) = 0;
};
