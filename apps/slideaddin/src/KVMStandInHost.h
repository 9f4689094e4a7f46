// KVMStandInHost: an in-memory presentation program for the add-in's logic. It keeps slides,
// shapes, tags, a selection, a view, a slide show and the add-in's tool bar controls as plain
// data the caller may read and set, and does what a presentation program does with them: slides
// renumber when one is added, grouping takes shapes off the slide into the group, a deleted shape
// leaves its slide or group.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KVMPresentationHost.h"

class KVMStandInHost;

// The tags of a slide or shape, in the order they were first set.
class KVMStandInTags {
public:
    std::u16string GetTag(std::u16string_view name) const;
    bool HasTag(std::u16string_view name) const;
    bool SetTag(std::u16string_view name, std::u16string_view value);
    bool DeleteTag(std::u16string_view name);
    std::vector<std::u16string> GetTagNames() const;

    std::vector<std::pair<std::u16string, std::u16string>> tags;
};

class KVMStandInShape final : public KVMHostShape, public KVMStandInTags {
public:
    std::u16string GetTag(std::u16string_view name) override { return KVMStandInTags::GetTag(name); }
    bool HasTag(std::u16string_view name) override { return KVMStandInTags::HasTag(name); }
    bool SetTag(std::u16string_view name, std::u16string_view value) override
    {
        return KVMStandInTags::SetTag(name, value);
    }
    bool DeleteTag(std::u16string_view name) override { return KVMStandInTags::DeleteTag(name); }
    std::vector<std::u16string> GetTagNames() override { return KVMStandInTags::GetTagNames(); }

    bool IsGroup() override { return group; }
    std::vector<std::shared_ptr<KVMHostShape>> GetGroupItems() override;
    bool HasTextFrame() override { return textFrame; }
    bool GetText(std::u16string* out) override;
    bool SetText(std::u16string_view value) override;
    KVMHostRect GetBounds() override { return bounds; }
    bool Delete() override;

    bool group = false;
    bool textFrame = false;
    std::u16string text;
    KVMHostRect bounds;
    KVMTextBoxFormat format;
    // The picture's file as it was added; empty for other shapes.
    std::u16string picture;
    std::vector<std::shared_ptr<KVMStandInShape>> items;
    // The slide's or group's list the shape sits in.
    std::vector<std::shared_ptr<KVMStandInShape>>* owner = nullptr;
};

class KVMStandInSlide final : public KVMHostSlide, public KVMStandInTags {
public:
    explicit KVMStandInSlide(KVMStandInHost* host) : m_host(host) {}
    std::u16string GetTag(std::u16string_view name) override { return KVMStandInTags::GetTag(name); }
    bool HasTag(std::u16string_view name) override { return KVMStandInTags::HasTag(name); }
    bool SetTag(std::u16string_view name, std::u16string_view value) override
    {
        return KVMStandInTags::SetTag(name, value);
    }
    bool DeleteTag(std::u16string_view name) override { return KVMStandInTags::DeleteTag(name); }
    std::vector<std::u16string> GetTagNames() override { return KVMStandInTags::GetTagNames(); }

    int32_t GetIndex() override;
    int32_t GetSlideNumber() override { return GetIndex(); }
    std::vector<std::shared_ptr<KVMHostShape>> GetShapes() override;
    std::shared_ptr<KVMHostShape> AddTextBox(const KVMHostRect& bounds, const KVMTextBoxFormat& format,
                                             std::u16string_view text) override;
    std::shared_ptr<KVMHostShape> AddPicture(std::u16string_view file, const KVMHostRect& bounds) override;
    std::shared_ptr<KVMHostShape> Group(const std::vector<std::shared_ptr<KVMHostShape>>& shapes) override;
    bool SetAdvanceOnClick(bool advance) override
    {
        advanceOnClick = advance;
        return true;
    }

    // A shape added as the host would add it (tests build damaged slides with it).
    std::shared_ptr<KVMStandInShape> Add(std::shared_ptr<KVMStandInShape> shape);

    std::vector<std::shared_ptr<KVMStandInShape>> shapes;
    int32_t layout = 0;
    bool advanceOnClick = true;
    // Pictures fail to load from here on (a missing file).
    bool failPictures = false;

private:
    KVMStandInHost* m_host;
};

class KVMStandInComboBox final : public KVMHostComboBox {
public:
    bool Clear() override
    {
        items.clear();
        listIndex = 0;
        return true;
    }
    bool AddItem(std::u16string_view text, int32_t index) override;
    int32_t GetListIndex() override { return listIndex; }
    bool SetListIndex(int32_t index) override;

    std::vector<std::u16string> items;
    int32_t listIndex = 0;
};

class KVMStandInHost final : public KVMPresentationHost {
public:
    int32_t GetSlideCount() override { return static_cast<int32_t>(slides.size()); }
    std::shared_ptr<KVMHostSlide> GetSlide(int32_t index) override;
    std::shared_ptr<KVMHostSlide> AddSlide(int32_t index, int32_t layout) override;

    int32_t GetSelectionType() override { return selectionType; }
    std::vector<int32_t> GetSelectedSlideIndices() override { return selectedSlides; }
    std::shared_ptr<KVMHostSlide> GetViewSlide() override { return GetSlide(viewSlide); }
    int32_t GetViewType() override { return viewType; }
    bool SetViewType(int32_t type) override;
    bool GoToSlide(int32_t index) override;
    bool SelectShape(const std::shared_ptr<KVMHostShape>& shape, bool add) override;

    std::shared_ptr<KVMHostSlide> GetShowSlide() override { return showing ? GetSlide(showSlide) : nullptr; }
    bool ExitShow() override;
    bool ParentToShow(KWSWindow* window) override;
    bool ShowShowWindow(bool visible) override
    {
        showWindowVisible = visible;
        return showing;
    }

    bool IsMainWindowVisible() override { return mainWindowVisible; }
    bool ShowMainWindow(bool visible) override
    {
        mainWindowVisible = visible;
        return true;
    }

    bool SetAnswerButtonEnabled(bool enabled) override
    {
        answerButtonEnabled = enabled;
        return true;
    }
    KVMHostComboBox* GetClassList() override { return classListShown ? &classList : nullptr; }

    // Test helpers: a slide appended at the end; the typed slide at `index`.
    std::shared_ptr<KVMStandInSlide> AppendSlide();
    std::shared_ptr<KVMStandInSlide> At(int32_t index) const;
    // Starts a show on slide `index`, or moves it there.
    void Show(int32_t index)
    {
        showing = true;
        showSlide = index;
    }

    std::vector<std::shared_ptr<KVMStandInSlide>> slides;
    int32_t selectionType = KVM_SELECTION_NONE;
    std::vector<int32_t> selectedSlides;
    int32_t viewSlide = 0;
    int32_t viewType = KVM_VIEW_SLIDE;
    // Every view type set, in order.
    std::vector<int32_t> viewTypes;
    std::vector<std::shared_ptr<KVMHostShape>> selectedShapes;

    bool showing = false;
    int32_t showSlide = 0;
    bool showWindowVisible = true;
    // The windows parented to the show, by window id.
    std::vector<uint32_t> showChildren;

    bool mainWindowVisible = true;
    bool answerButtonEnabled = false;
    bool classListShown = true;
    KVMStandInComboBox classList;
};
