// The tab window: a row of tabs, each owning a page window; the page of the selected tab is
// shown over the tab window's display area, the others hidden. The window grows to fit the
// largest page it was given. Tabs are addressed by index from 0.
#pragma once

#include <cstdint>

#include "kws/KWSWindow.h"

class KGSImage;

KOS_DEFINE_ID(IID_KWSTabWindow, "{031CB206-4418-4098-87C3-923EDD20132D}");

// Creation and GetStyle flags: where the tabs are.
inline constexpr uint32_t KWS_TAB_TOP = 0x1000000;
inline constexpr uint32_t KWS_TAB_BOTTOM = 0x2000000;
inline constexpr uint32_t KWS_TAB_LEFT = 0x4000000;

class KWSTabWindow : public KWSWindow {
public:
    virtual int32_t GetTabCount() = 0;
    // A new string for the caller (at most the first 255 characters); false (out null) when the
    // tab does not exist.
    virtual bool GetTabText(int32_t index, KOSString** out) = 0;
    // A new image for the caller; false when the tab has no picture.
    virtual bool GetTabImage(int32_t index, KGSImage** out) = 0;
    // The page with a reference added for the caller; false (out null) when the tab does not exist.
    virtual bool GetTabWindow(int32_t index, KWSWindow** out) = 0;
    // The label is shown without '&' mnemonics and a trailing ellipsis; null is empty.
    virtual bool SetTabText(int32_t index, const char16_t* text) = 0;
    // The window keeps its own copy; null removes the picture.
    virtual bool SetTabImage(int32_t index, KGSImage* image) = 0;
    // The tab holds a reference to its page. A null page is refused (false).
    virtual bool SetTabWindow(int32_t index, KWSWindow* page) = 0;
    virtual bool AddTab(const char16_t* text, KGSImage* image, KWSWindow* page) = 0;
    // Before the tab at `index`; a null page is refused (false).
    virtual bool InsertTab(int32_t index, const char16_t* text, KGSImage* image, KWSWindow* page) = 0;
    // The page is neither hidden nor destroyed; the tab lets it go.
    virtual bool RemoveTab(int32_t index) = 0;
    // -1 when none.
    virtual int32_t GetSelectedTab() = 0;
    virtual void SetSelectedTab(int32_t index) = 0;
};
