// KSAInformationPanel: the base of the gradebook's information panels beside the grid. A panel
// is a vertical, scrollable list of items: boxed groups with a title bar, lines of rich text with
// an optional icon, thin separators and pictures. A subclass rebuilds the items from one object
// (ClearItems, the Add operations in display order, Layout) and hears clicks on its links
// through OnItemClicked.
//
// Layout runs two passes, first every item that is not a group, then the groups (which enclose
// their items). Within a pass each item names the one placed just before it ("after", -1 for
// the first); an item whose predecessor never gets placed is left unplaced (0 x 0 at 0,0) once a
// whole circuit of the queue has placed nothing.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSImage.h"
#include "kws/KWSRangeWindow.h"

// Item kinds.
enum : int32_t {
    KSA_PANEL_GROUP = 0,
    KSA_PANEL_TEXT = 1,
    KSA_PANEL_SEPARATOR = 2,
    KSA_PANEL_PICTURE = 3,
};

// Item flags.
inline constexpr uint32_t KSA_PANEL_LINK = 0x1;      // hover feedback and OnItemClicked
inline constexpr uint32_t KSA_PANEL_NO_FRAME = 0x2;  // a picture without its frame

struct KSA_PANEL_ITEM {
    int32_t kind = KSA_PANEL_TEXT;
    int32_t id = -1;
    int32_t group = -1; // the group item holding it; -1 for none (and for groups)
    int32_t after = -1; // the item placed just before it in its pass; -1 for the first
    // Panel content coordinates, set by Layout.
    float left = 0, top = 0, right = 0, bottom = 0;
    uint32_t flags = 0;
    // A group's title, or a text item's rich text.
    std::u16string text;
    KDKPtr<KGSImage> image; // a text item's icon or a picture item's picture; may be null
    uint8_t opacity = 255;
};

class KSAInformationPanel : public KOSInterface, public KDKWindow<KWSWindow> {
public:
    // The panel's window fills the parent's client area and follows its size. `parent` is
    // borrowed and must outlive the panel.
    explicit KSAInformationPanel(KWSWindow* parent);
    ~KSAInformationPanel() override;
    KSAInformationPanel(const KSAInformationPanel&) = delete;
    KSAInformationPanel& operator=(const KSAInformationPanel&) = delete;

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // A click on a link item; nothing in the base.
    virtual void OnItemClicked(int32_t id);

    // Each answers the new item's id. `title` may be null.
    int32_t AddGroup(const char16_t* title, int32_t after);
    // `text` is plain text, turned into rich text in the default font at `fontSize` points and
    // `colour`; `icon` may be null.
    int32_t AddText(int32_t group, int32_t after, const char16_t* text, float fontSize, uint32_t colour,
                    KGSImage* icon, uint8_t iconOpacity, uint32_t flags);
    int32_t AddSeparator(int32_t group, int32_t after);
    // A picture without an image is laid out 0 high and not drawn.
    int32_t AddImage(int32_t group, int32_t after, KGSImage* picture, uint8_t opacity, uint32_t flags);
    // Places every item, sets the scroll bar (back to the top) and redraws.
    void Layout();

    KWSWindow* GetWindow() const { return m_window; }
    // Borrowed; null for an unknown id.
    const KSA_PANEL_ITEM* GetItem(int32_t id) const;
    float GetContentHeight() const { return m_contentHeight; }
    int32_t GetHoveredItem() const { return m_hovered; }
    // The item (groups excepted) under a client point; -1 for none.
    int32_t HitTest(float x, float y) const;

    void OnClientSizeChanged(KWSWindow* window) override;
    void OnMouseMove(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnRangeTrack(KWSWindow* window, int32_t position) override;
    void OnRangeTrackEnd(KWSWindow* window, int32_t position) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;

protected:
    // Empties the panel for a rebuild: no items, ids from 0 again.
    void ClearItems();

private:
    int32_t AddItem(KSA_PANEL_ITEM item);
    void LayoutPass(bool groups, float width);
    void UpdateHover(float x, float y);
    void RedrawItems(int32_t first, int32_t second);
    float ScrollY() const;

    uint32_t m_refCount = 1;
    KWSWindow* m_parent;
    std::u16string m_font;
    int32_t m_nextId = -1;
    std::map<int32_t, KSA_PANEL_ITEM> m_items;
    int32_t m_hovered = -1;
    float m_contentHeight = 0;
    KDKPtr<KWSRangeWindow> m_bar;
};
