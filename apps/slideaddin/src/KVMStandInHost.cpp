#include "KVMStandInHost.h"

#include <algorithm>

#include "kws/KWSWindow.h"

namespace {

// Tag names are kept in capitals and found regardless of case, as presentation programs do.
std::u16string Capitals(std::u16string_view name)
{
    std::u16string out(name);
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return out;
}

} // namespace

std::u16string KVMStandInTags::GetTag(std::u16string_view name) const
{
    const std::u16string key = Capitals(name);
    for (const auto& [tag, value] : tags)
        if (tag == key) return value;
    return {};
}

bool KVMStandInTags::HasTag(std::u16string_view name) const
{
    const std::u16string key = Capitals(name);
    return std::any_of(tags.begin(), tags.end(), [&](const auto& entry) { return entry.first == key; });
}

bool KVMStandInTags::SetTag(std::u16string_view name, std::u16string_view value)
{
    const std::u16string key = Capitals(name);
    for (auto& [tag, stored] : tags)
        if (tag == key) {
            stored = value;
            return true;
        }
    tags.emplace_back(key, std::u16string(value));
    return true;
}

bool KVMStandInTags::DeleteTag(std::u16string_view name)
{
    const std::u16string key = Capitals(name);
    const auto it = std::find_if(tags.begin(), tags.end(), [&](const auto& entry) { return entry.first == key; });
    if (it == tags.end()) return false;
    tags.erase(it);
    return true;
}

std::vector<std::u16string> KVMStandInTags::GetTagNames() const
{
    std::vector<std::u16string> names;
    for (const auto& entry : tags) names.push_back(entry.first);
    return names;
}

std::vector<std::shared_ptr<KVMHostShape>> KVMStandInShape::GetGroupItems()
{
    return {items.begin(), items.end()};
}

bool KVMStandInShape::GetText(std::u16string* out)
{
    if (!textFrame || out == nullptr) return false;
    *out = text;
    return true;
}

bool KVMStandInShape::SetText(std::u16string_view value)
{
    if (!textFrame) return false;
    text = value;
    return true;
}

bool KVMStandInShape::Delete()
{
    std::vector<std::shared_ptr<KVMStandInShape>>* list = owner;
    if (list == nullptr) return false;
    const auto it = std::find_if(list->begin(), list->end(), [this](const auto& shape) { return shape.get() == this; });
    if (it == list->end()) return false;
    owner = nullptr;
    // The list may hold the last reference: this shape lives until the call returns.
    const std::shared_ptr<KVMStandInShape> keep = *it;
    list->erase(it);
    return true;
}

int32_t KVMStandInSlide::GetIndex()
{
    for (size_t i = 0; i < m_host->slides.size(); ++i)
        if (m_host->slides[i].get() == this) return static_cast<int32_t>(i + 1);
    return 0;
}

std::vector<std::shared_ptr<KVMHostShape>> KVMStandInSlide::GetShapes() { return {shapes.begin(), shapes.end()}; }

std::shared_ptr<KVMStandInShape> KVMStandInSlide::Add(std::shared_ptr<KVMStandInShape> shape)
{
    shape->owner = &shapes;
    shapes.push_back(shape);
    return shape;
}

std::shared_ptr<KVMHostShape> KVMStandInSlide::AddTextBox(const KVMHostRect& bounds, const KVMTextBoxFormat& format,
                                                          std::u16string_view text)
{
    auto shape = std::make_shared<KVMStandInShape>();
    shape->textFrame = true;
    shape->bounds = bounds;
    shape->format = format;
    shape->text = text;
    return Add(shape);
}

std::shared_ptr<KVMHostShape> KVMStandInSlide::AddPicture(std::u16string_view file, const KVMHostRect& bounds)
{
    if (failPictures || file.empty()) return nullptr;
    auto shape = std::make_shared<KVMStandInShape>();
    shape->picture = file;
    shape->bounds = bounds;
    return Add(shape);
}

std::shared_ptr<KVMHostShape> KVMStandInSlide::Group(const std::vector<std::shared_ptr<KVMHostShape>>& members)
{
    if (members.size() < 2) return nullptr;
    auto group = std::make_shared<KVMStandInShape>();
    group->group = true;
    float right = 0, bottom = 0;
    bool first = true;
    for (const auto& member : members) {
        auto it = std::find_if(shapes.begin(), shapes.end(), [&](const auto& s) { return s.get() == member.get(); });
        if (it == shapes.end()) return nullptr;
    }
    for (const auto& member : members) {
        auto it = std::find_if(shapes.begin(), shapes.end(), [&](const auto& s) { return s.get() == member.get(); });
        std::shared_ptr<KVMStandInShape> shape = *it;
        shapes.erase(it);
        shape->owner = &group->items;
        group->items.push_back(shape);
        const KVMHostRect& b = shape->bounds;
        if (first) {
            group->bounds = b;
            right = b.left + b.width;
            bottom = b.top + b.height;
            first = false;
        } else {
            group->bounds.left = std::min(group->bounds.left, b.left);
            group->bounds.top = std::min(group->bounds.top, b.top);
            right = std::max(right, b.left + b.width);
            bottom = std::max(bottom, b.top + b.height);
        }
    }
    group->bounds.width = right - group->bounds.left;
    group->bounds.height = bottom - group->bounds.top;
    return Add(group);
}

bool KVMStandInComboBox::AddItem(std::u16string_view text, int32_t index)
{
    if (index < 1 || index > static_cast<int32_t>(items.size()) + 1) return false;
    items.insert(items.begin() + (index - 1), std::u16string(text));
    return true;
}

bool KVMStandInComboBox::SetListIndex(int32_t index)
{
    if (index < 0 || index > static_cast<int32_t>(items.size())) return false;
    listIndex = index;
    return true;
}

std::shared_ptr<KVMHostSlide> KVMStandInHost::GetSlide(int32_t index) { return At(index); }

std::shared_ptr<KVMStandInSlide> KVMStandInHost::At(int32_t index) const
{
    if (index < 1 || index > static_cast<int32_t>(slides.size())) return nullptr;
    return slides[static_cast<size_t>(index - 1)];
}

std::shared_ptr<KVMHostSlide> KVMStandInHost::AddSlide(int32_t index, int32_t layout)
{
    if (index < 1 || index > static_cast<int32_t>(slides.size()) + 1) return nullptr;
    auto slide = std::make_shared<KVMStandInSlide>(this);
    slide->layout = layout;
    slides.insert(slides.begin() + (index - 1), slide);
    return slide;
}

std::shared_ptr<KVMStandInSlide> KVMStandInHost::AppendSlide()
{
    auto slide = std::make_shared<KVMStandInSlide>(this);
    slides.push_back(slide);
    return slide;
}

bool KVMStandInHost::SetViewType(int32_t type)
{
    viewType = type;
    viewTypes.push_back(type);
    return true;
}

bool KVMStandInHost::GoToSlide(int32_t index)
{
    if (index < 1 || index > static_cast<int32_t>(slides.size())) return false;
    viewSlide = index;
    selectedSlides = {index};
    return true;
}

bool KVMStandInHost::SelectShape(const std::shared_ptr<KVMHostShape>& shape, bool add)
{
    if (shape == nullptr) return false;
    if (!add) selectedShapes.clear();
    selectedShapes.push_back(shape);
    selectionType = KVM_SELECTION_SHAPES;
    return true;
}

bool KVMStandInHost::ExitShow()
{
    if (!showing) return false;
    showing = false;
    showSlide = 0;
    return true;
}

bool KVMStandInHost::ParentToShow(KWSWindow* window)
{
    if (!showing || window == nullptr) return false;
    showChildren.push_back(window->GetID());
    return true;
}
