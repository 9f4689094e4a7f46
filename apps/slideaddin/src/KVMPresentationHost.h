// KVMPresentationHost: what the add-in uses of the presentation program, and nothing more: the
// active presentation's slides with their shapes and tags, the active window's selection and view,
// the running slide show, the main window and the add-in's own tool bar controls (the set-answer
// button and the class list). Two implementations: the UNO host inside Impress and the in-memory
// stand-in of the tests.
//
// Geometry is in points, as left, top, width and height; the UNO host converts it. Slide indices
// are 1-based, in the presentation's order. A method that cannot reach its object answers false,
// null, 0 or an empty text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KWSWindow;

struct KVMHostRect {
    float left = 0, top = 0, width = 0, height = 0;
};

// Horizontal anchors of a text box: none 1, centre 2; vertical: middle 3.
inline constexpr int32_t KVM_ANCHOR_NONE = 1;
inline constexpr int32_t KVM_ANCHOR_CENTER = 2;
inline constexpr int32_t KVM_ANCHOR_MIDDLE = 3;

// A new text box: horizontal text, never sized to its text.
struct KVMTextBoxFormat {
    int32_t horizontalAnchor = KVM_ANCHOR_NONE;
    int32_t verticalAnchor = KVM_ANCHOR_MIDDLE;
    float fontSize = 0; // 0: the host's default
};

// Named text tags of a slide or a shape. Names compare exactly; the host keeps them in capitals.
class KVMHostTagged {
public:
    virtual ~KVMHostTagged() = default;
    // The value; empty when the tag is missing.
    virtual std::u16string GetTag(std::u16string_view name) = 0;
    virtual bool HasTag(std::u16string_view name) = 0;
    virtual bool SetTag(std::u16string_view name, std::u16string_view value) = 0;
    virtual bool DeleteTag(std::u16string_view name) = 0;
    // The names in the order they were first set.
    virtual std::vector<std::u16string> GetTagNames() = 0;
};

class KVMHostShape : public KVMHostTagged {
public:
    virtual bool IsGroup() = 0;
    // A group's items in their order; empty for anything else.
    virtual std::vector<std::shared_ptr<KVMHostShape>> GetGroupItems() = 0;
    virtual bool HasTextFrame() = 0;
    // False without a text frame.
    virtual bool GetText(std::u16string* out) = 0;
    virtual bool SetText(std::u16string_view text) = 0;
    virtual KVMHostRect GetBounds() = 0;
    virtual bool Delete() = 0;
};

class KVMHostSlide : public KVMHostTagged {
public:
    // Position in the presentation (1-based) and the number shown on it.
    virtual int32_t GetIndex() = 0;
    virtual int32_t GetSlideNumber() = 0;
    // The top-level shapes, back to front.
    virtual std::vector<std::shared_ptr<KVMHostShape>> GetShapes() = 0;
    virtual std::shared_ptr<KVMHostShape> AddTextBox(const KVMHostRect& bounds, const KVMTextBoxFormat& format,
                                                     std::u16string_view text) = 0;
    // The picture file, embedded in the document (not linked).
    virtual std::shared_ptr<KVMHostShape> AddPicture(std::u16string_view file, const KVMHostRect& bounds) = 0;
    // Groups top-level shapes of this slide into one group shape.
    virtual std::shared_ptr<KVMHostShape> Group(const std::vector<std::shared_ptr<KVMHostShape>>& shapes) = 0;
    // Whether a click on the running show moves on from this slide.
    virtual bool SetAdvanceOnClick(bool advance) = 0;
};

// The host's class list (a drop-down of the add-in's tool bar). Entries are 1-based; a list
// index of 0 means none is selected.
class KVMHostComboBox {
public:
    virtual ~KVMHostComboBox() = default;
    virtual bool Clear() = 0;
    virtual bool AddItem(std::u16string_view text, int32_t index) = 0;
    virtual int32_t GetListIndex() = 0;
    virtual bool SetListIndex(int32_t index) = 0;
};

// Selection types of the active window, and its view types.
inline constexpr int32_t KVM_SELECTION_NONE = 0;
inline constexpr int32_t KVM_SELECTION_SLIDES = 1;
inline constexpr int32_t KVM_SELECTION_SHAPES = 2;
inline constexpr int32_t KVM_VIEW_SLIDE = 1;
// The blank slide layout.
inline constexpr int32_t KVM_LAYOUT_BLANK = 12;

class KVMPresentationHost {
public:
    virtual ~KVMPresentationHost() = default;

    // The active presentation.
    virtual int32_t GetSlideCount() = 0;
    virtual std::shared_ptr<KVMHostSlide> GetSlide(int32_t index) = 0;
    // A new slide at `index` (1-based; the later slides move up) with the layout.
    virtual std::shared_ptr<KVMHostSlide> AddSlide(int32_t index, int32_t layout) = 0;

    // The active window.
    virtual int32_t GetSelectionType() = 0;
    // The indices of the selection's slide range, in the order the host gives them.
    virtual std::vector<int32_t> GetSelectedSlideIndices() = 0;
    virtual std::shared_ptr<KVMHostSlide> GetViewSlide() = 0;
    virtual int32_t GetViewType() = 0;
    virtual bool SetViewType(int32_t type) = 0;
    virtual bool GoToSlide(int32_t index) = 0;
    // Selects `shape` (replacing the selection or adding to it).
    virtual bool SelectShape(const std::shared_ptr<KVMHostShape>& shape, bool add) = 0;

    // The running slide show: its current slide, null when no show runs.
    virtual std::shared_ptr<KVMHostSlide> GetShowSlide() = 0;
    virtual bool ExitShow() = 0;
    // Puts `window` (the show's tool bar window) on the show's window: where the show's own
    // painting cannot cover it and the two stay together.
    virtual bool ParentToShow(KWSWindow* window) = 0;
    virtual bool ShowShowWindow(bool visible) = 0;

    // The host's main window.
    virtual bool IsMainWindowVisible() = 0;
    virtual bool ShowMainWindow(bool visible) = 0;

    // The add-in's own controls.
    virtual bool SetAnswerButtonEnabled(bool enabled) = 0;
    // The class list; null when the host shows none.
    virtual KVMHostComboBox* GetClassList() = 0;
};
