// The text-showing windows: KWSTextWindow (static text, and the text face of buttons and edits)
// and KWSEditWindow (text entry fields).
//
// Two texts per window: KWSWindow::GetText / SetText name the window (what element look-ups
// compare) and are never shown; GetWindowText / SetWindowText are the text the window shows.
// Shown text crosses this interface with LF line breaks; the native controls hold CR LF.
#pragma once

#include <cstdint>

#include "kws/KWSWindow.h"

KOS_DEFINE_ID(IID_KWSTextWindow, "{1FB05111-548A-461B-95D1-D39EC2EE94C3}");
KOS_DEFINE_ID(IID_KWSEditWindow, "{9495764E-CA12-4F0B-B166-F1B5E9B240F9}");

class KWSTextWindow : public KWSWindow {
public:
    // The shown text, every CR removed, as a new string for the caller. False (out untouched)
    // when the window does not exist.
    virtual bool GetWindowText(KOSString** out) = 0;
    // Null counts as empty; each LF is shown as a line break. Nothing when the window does not
    // exist.
    virtual void SetWindowText(const char16_t* text) = 0;
};

class KWSEditWindow : public KWSTextWindow {
public:
    virtual void SetReadOnly(bool readOnly) = 0;
    virtual bool IsReadOnly() = 0;
    virtual bool SetTextLimit(int32_t characters) = 0;
    virtual int32_t GetTextLimit() = 0;
    // Both -1 when the control reports no selection.
    virtual void GetSelection(int32_t* start, int32_t* end) = 0;
    // (0, -1) selects everything.
    virtual bool SetSelection(int32_t start, int32_t end) = 0;
    // A new string for the caller, or null; -1 means the start or the end of the text.
    virtual KOSString* GetTextRange(int32_t start, int32_t end) = 0;
    // Undoable.
    virtual bool ReplaceSelection(const char16_t* text) = 0;
    // The shown text in `face` at `points` (face null or not installed: the sans-serif face;
    // points 0: the windows' own text), each line centred in the field when `centred`. False when
    // the window does not exist or is a field that keeps its own look (combo boxes, formatted
    // fields).
    virtual bool SetTextLook(const char16_t* face, float points, bool centred) { return false; }
};
