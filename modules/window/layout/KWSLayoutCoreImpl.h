// The window core with the layout engine: the core of the layout window, the dialogs and the
// settings window. It keeps a tree of layout objects (one per added window, under one root for
// the layout window itself) and computes their sizes and places in a fixed sequence of passes
// measured in dialog units and font metrics (KWSLayoutMetrics), then moves the native windows.
//
// Every operation runs on the GUI thread; the window kinds marshal their public operations here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KWSLayoutObject.h"
#include "KWSWindowCoreImpl.h"
#include "kdk/KDKPtr.h"
#include "kws/KWSLayoutWindow.h"

class KWSLayoutCoreImpl : public KWSWindowCoreImpl {
public:
    // Core flag 0x2: the window text is the native window text.
    KWSLayoutCoreImpl();

    // The layout core of a window, or null when the window is no layout kind.
    static KWSLayoutCoreImpl* FromLayoutWindow(KWSWindow* window);

    // Stores the placement flags for fitting and starts a new, empty root object.
    void InitLayout(uint32_t placement);
    // After Create: the root places `window` (this core's own window) and is entered under its
    // number.
    void AttachRoot(KWSWindow* window);

    bool _AddWindow(KWSWindow* window, KWSWindow* positionWindow, uint32_t position,
                    const KWS_LAYOUT_PROPERTIES* properties);
    // False for a window that is not in the layout; else SetObjectProperties.
    bool SetWindowProperties(KWSWindow* window, const KWS_LAYOUT_PROPERTIES& properties);
    bool SetObjectProperties(KWSLayoutObject* object, const KWS_LAYOUT_PROPERTIES& properties);
    bool GetObjectProperties(KWSWindow* window, KWS_LAYOUT_PROPERTIES* out);
    bool RemoveWindow(KWSWindow* window);
    bool RemoveAllWindows();
    bool UpdateLayout(bool fit);

    // The name by which a window table's entries refer to this layout window.
    void SetLayoutName(const char16_t* name) { m_layoutName = name != nullptr ? name : u""; }
    const std::u16string& GetLayoutName() const { return m_layoutName; }

    // The object of an added window (or of the layout window itself); borrowed, null when none.
    KWSLayoutObject* FindObject(KWSWindow* window) const;
    KWSLayoutObject* GetRoot() const { return m_root.Get(); }

    // The dialog procedure the dialog kinds create their native dialog box with: answers 0 to
    // every message.
    static kpl::INT_PTR DialogProc(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam);

protected:
    ~KWSLayoutCoreImpl() override;

private:
    struct Units {
        float bx, by; // dialog units in pixels
    };

    // Gaps and margins.
    float Gap(KWSLayoutObject* a, KWSLayoutObject* b, bool horizontal, const Units& units);
    float Margin(KWSLayoutObject* neighbour, KWSLayoutObject* o, bool horizontal, bool before, const Units& units);
    float LeftMargin(KWSLayoutObject* o, const Units& u) { return Margin(o->left, o, true, true, u); }
    float RightMargin(KWSLayoutObject* o, const Units& u) { return Margin(o->right, o, true, false, u); }
    float TopMargin(KWSLayoutObject* o, const Units& u) { return Margin(TopNeighbour(o), o, false, true, u); }
    float BottomMargin(KWSLayoutObject* o, const Units& u) { return Margin(o->below, o, false, false, u); }
    KWSLayoutObject* TopNeighbour(KWSLayoutObject* o) const;
    float OuterWidth(KWSLayoutObject* o, const Units& u);
    float OuterHeight(KWSLayoutObject* o, const Units& u);

    // Sizes with minimum, maximum and same-size groups.
    void SetWidth(KWSLayoutObject* o, float w, const Units& u, int depth = 0);
    void SetHeight(KWSLayoutObject* o, float h, const Units& u, int depth = 0);
    void NaturalSize(KWSLayoutObject* o, float* w, float* h, const Units& u);

    // The passes.
    void ResetSizes(KWSLayoutObject* o);
    void FixedSizes(KWSLayoutObject* o, const Units& u);
    void Positions(KWSLayoutObject* o, const Units& u);
    void PlaceObject(KWSLayoutObject* o, const Units& u);
    void SetObjectPosition(KWSLayoutObject* o, float x, float y, const Units& u);
    void Growth(KWSLayoutObject* o, const Units& u);
    void RelativeSizes(KWSLayoutObject* o, const Units& u);
    void AbsolutePositions(KWSLayoutObject* o);
    void Apply(KWSLayoutObject* o);
    void Fit();

    void Log(const char* function, const char16_t* format, KWSWindow* window);
    void Forget(KWSLayoutObject* o, KWSWindow* window);

    std::u16string m_layoutName;
    uint32_t m_placement = 0;
    KDKPtr<KWSLayoutObject> m_root;
    std::vector<KDKPtr<KWSWindow>> m_windows;         // the added windows, in order
    std::map<uint32_t, KWSLayoutObject*> m_objects; // window number -> object; not counted
};
