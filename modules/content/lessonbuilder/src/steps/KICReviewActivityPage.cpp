// The review step's page: building it from the choices on entry, finishing it on Finish.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <cstring>

#include "KICLessonCommon.h"
#include "KICReviewActivityStep.h"
#include "KICStepCommon.h"
#include "KICWizardHelpers.h"
#include "kdk/KDKAspectRatio.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kic/KICActivityItem.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMRegionArea.h"
#include "kom/KOMTextObject.h"
#include "kom/KOMTypes.h"
#include "kws/KWSTextWindow.h"

namespace {

constexpr char kSource[] = "KICReviewActivityPage.cpp";
constexpr float kPanelLeft = 15, kPanelTop = 15, kPanelRight = 25, kPanelBottom = 25;
constexpr float kTabWidth = 96, kTabHeight = 60;
constexpr uint32_t kTextCategoryFlag = 0x10000000;

std::u16string Trim(const std::u16string& text) { return KICTrimmed(text); }

float Lower(float size) { return size > 12 ? size - 2 : size - 1; }

void SetData(KOMObject* object, const char16_t* key, const void* bytes, uint32_t size)
{
    KDKPtr<KOSData> data;
    if (object != nullptr && KDKObjectFactory.IsValid() && KDKObjectFactory->CreateData(bytes, size, false, &data))
        object->SetMetaData(key, data.Get(), 0);
}

void SetText(KOMObject* object, const char16_t* key, const char16_t* text)
{
    KDKPtr<KOSString> value;
    if (object != nullptr && KICNewString(text, &value)) object->SetMetaData(key, value.Get(), 0);
}

void SetLocked(KOMObject* object)
{
    const uint8_t one = 1;
    SetData(object, u"LOCKED", &one, 1);
}

KOSSIZE Bounds(KOMObject* object, KOSRECT* out)
{
    object->GetBoundingRect(out);
    return KOSSIZE{out->right - out->left, out->bottom - out->top};
}

// A module picture's pixels (width * height, top row first); empty when it is missing.
std::vector<uint32_t> PicturePixels(const char16_t* name, uint32_t width, uint32_t height)
{
    KDKPtr<KGSImage> image;
    KDKPtr<KGSBitmapImage> bitmap;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    if (!KDKGetImage(name, &image) || !image.IsValid() || image->GetWidth() != width || image->GetHeight() != height ||
        !image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)) || !bitmap.IsValid() ||
        !bitmap->GetPixels(pixels.data()))
        return {};
    return pixels;
}

// The objective frame `width` by `height`: white inside, the module's corner pictures in the
// corners and its one-pixel edge pictures repeated along the edges (a plain blue frame when a
// picture is missing).
std::vector<uint32_t> FramePixels(uint32_t width, uint32_t height)
{
    constexpr uint32_t l = 15, t = 15, r = 25, b = 25;
    std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0xFFFFFFFF);
    if (width < l + r || height < t + b) return out;
    struct Piece {
        const char16_t* name;
        uint32_t w, h, x, y, repeatX, repeatY;
    };
    const Piece pieces[] = {
        {u"IMAGE_OBJECTIVE_TOP_LEFT", l, t, 0, 0, 1, 1},
        {u"IMAGE_OBJECTIVE_TOP", 1, t, l, 0, width - l - r, 1},
        {u"IMAGE_OBJECTIVE_TOP_RIGHT", r, t, width - r, 0, 1, 1},
        {u"IMAGE_OBJECTIVE_LEFT", l, 1, 0, t, 1, height - t - b},
        {u"IMAGE_OBJECTIVE_RIGHT", r, 1, width - r, t, 1, height - t - b},
        {u"IMAGE_OBJECTIVE_BOTTOM_LEFT", l, b, 0, height - b, 1, 1},
        {u"IMAGE_OBJECTIVE_BOTTOM", 1, b, l, height - b, width - l - r, 1},
        {u"IMAGE_OBJECTIVE_BOTTOM_RIGHT", r, b, width - r, height - b, 1, 1},
    };
    for (const Piece& piece : pieces) {
        const std::vector<uint32_t> pixels = PicturePixels(piece.name, piece.w, piece.h);
        for (uint32_t ry = 0; ry < piece.repeatY; ++ry)
            for (uint32_t rx = 0; rx < piece.repeatX; ++rx)
                for (uint32_t y = 0; y < piece.h; ++y)
                    for (uint32_t x = 0; x < piece.w; ++x) {
                        const uint32_t px = piece.x + rx * piece.w + x, py = piece.y + ry * piece.h + y;
                        out[static_cast<size_t>(py) * width + px] =
                            pixels.empty() ? 0xFF2668CE : pixels[static_cast<size_t>(y) * piece.w + x];
                    }
    }
    return out;
}

// The objective tab, a new picture from the module's pixels (a plain blue one without them): the
// page keeps pictures of its own, never the module's shared ones.
KDKPtr<KGSImage> TabPicture(uint32_t width, uint32_t height)
{
    std::vector<uint32_t> pixels = PicturePixels(u"IMAGE_OBJECTIVE_TAB", width, height);
    if (pixels.empty()) pixels.assign(static_cast<size_t>(width) * height, 0xFF2668CE);
    KDKPtr<KGSBitmapImage> bitmap;
    if (KDKGraphicsFactory.IsValid()) KDKGraphicsFactory->CreateBitmapImage(width, height, pixels.data(), &bitmap);
    return KDKPtr<KGSImage>(bitmap.Get());
}

} // namespace

std::u16string KICReviewActivityStep::RichText(const std::u16string& text, float size, uint32_t flags)
{
    KDKPtr<KOSString> rich;
    if (!KDKGraphicsFactory.IsValid() ||
        !KDKGraphicsFactory->CreateRichText(text.c_str(), m_font.GetBuffer(), size, 0xFF000000, 0, flags, &rich) ||
        !rich.IsValid())
        return {};
    return Trim(rich->GetBuffer());
}

float KICReviewActivityStep::RichWidth(const std::u16string& rich)
{
    return m_measure.IsValid() ? m_measure->MeasureRichText(rich.c_str()).width : 0;
}

float KICReviewActivityStep::RichHeight(const std::u16string& rich, float width)
{
    return m_measure.IsValid() ? m_measure->GetRichTextHeight(rich.c_str(), width) : 0;
}

float KICReviewActivityStep::FitWords(const std::u16string& text, float limit)
{
    float result = kLargestFont;
    for (const std::u16string& word : KICSplitWords(text)) {
        for (float size = kLargestFont; size > kSmallestFont; size = Lower(size)) {
            if (RichWidth(RichText(word, size)) <= limit) {
                result = std::min(result, size);
                break;
            }
        }
        result = Lower(result);
    }
    return result;
}

KDKPtr<KOMObject> KICReviewActivityStep::MakeText(const std::u16string& text, float size, const KOSRECT& box)
{
    KDKPtr<KOMObject> object;
    const std::u16string rich = RichText(text, size);
    if (!m_objects.IsValid() ||
        !m_objects->CreateText(box.left, box.top, box.right, box.bottom, 0, 0, 0, 0, 0xFF, rich.c_str(), &object))
        object.Release();
    return object;
}

std::u16string KICReviewActivityStep::Name(KICItem* item) const
{
    KDKPtr<KOSString> name;
    if (item == nullptr || !item->GetName(m_locale.GetBuffer(), &name) || !name.IsValid()) return {};
    return name->GetBuffer();
}

void KICReviewActivityStep::SetupCategoryTextAreas()
{
    static constexpr char kFunction[] = "KICReviewActivityStep::SetupCategoryTextAreas";
    KDKPtr<KICTemplateInfo> info = m_data->GetTemplate();
    if (!info.IsValid()) return;
    std::vector<Caption> captions;
    float size = kLargestFont;
    for (uint32_t t = 0; t < info->GetTopicCount(); ++t) {
        const KIC_TOPIC_DATA topic = info->GetTopic(t);
        const uint32_t count = topic.Categories.GetCount();
        if (count == 0) continue;
        const std::u16string first = Name(topic.Categories.GetAt(0).ChosenValue.Get());
        const bool numeric = IsDecimalNumber(first.c_str()) || IsFraction(first.c_str()) || IsPercentage(first.c_str());
        const std::u16string topicName = Name(topic.ChosenAttribute.Get());
        const size_t from = captions.size();
        size = kLargestFont;
        for (uint32_t c = 0; c < count; ++c) {
            const KIC_CATEGORY_DATA category = topic.Categories.GetAt(c);
            Caption caption;
            const std::u16string name = Name(category.ChosenValue.Get());
            caption.text = numeric ? topicName + u": " + name : name;
            const float* b = category.CaptionObject.Bounds;
            caption.box = KOSRECT{b[0] + 3, b[1] + 3, b[0] + 3 + b[2] - 6, b[1] + 3 + b[3] - 6};
            size = std::min(size, FitWords(caption.text, category.AreaObject.Bounds[2]));
            captions.push_back(std::move(caption));
        }
        for (size_t i = from; i < captions.size(); ++i) captions[i].object = MakeText(captions[i].text, size, captions[i].box);
    }
    // Shrink every caption while one is taller than its box, down to 8 points.
    while (!captions.empty() && std::fabs(size - kSmallestFont) >= 0.0001f) {
        float next = kSmallestFont;
        if (size >= kSmallestFont) {
            bool tall = false;
            for (const Caption& caption : captions) {
                KDKPtr<KOMTextObject> text;
                KOSSIZE area{};
                if (caption.object.IsValid() &&
                    caption.object->QueryInterface(&IID_KOMTextObject, reinterpret_cast<void**>(&text)) &&
                    text.IsValid() && text->GetTextAreaSize(&area) && area.height > caption.box.bottom - caption.box.top) {
                    tall = true;
                    break;
                }
            }
            if (!tall) break;
            next = std::max(size - 2, kSmallestFont);
        }
        size = next;
        for (Caption& caption : captions) caption.object = MakeText(caption.text, size, caption.box);
    }
    for (Caption& caption : captions) {
        if (!caption.object.IsValid()) continue;
        KDKPtr<KOMTextObject> text;
        KOSSIZE area{};
        const float boxHeight = caption.box.bottom - caption.box.top;
        if (caption.object->QueryInterface(&IID_KOMTextObject, reinterpret_cast<void**>(&text)) && text.IsValid() &&
            text->GetTextAreaSize(&area) && area.height < boxHeight)
            caption.object->Move(0, (boxHeight - area.height) / 2, 0, 0);
        SetLocked(caption.object.Get());
        m_layer->AddObject(caption.object.Get());
    }
    KIC_LOG(kFunction, 0, u"Number of Category text objects added -- %d", static_cast<int>(captions.size()));
}

KICReviewActivityStep::HomeLayout KICReviewActivityStep::LayoutHomes(const float* pool, const float* firstArea,
                                                                     uint32_t n)
{
    HomeLayout out;
    // An empty pool has no home locations (and nothing to divide the area by).
    if (n == 0) return out;
    const float x = pool[0], y = pool[1], w = pool[2], h = pool[3];
    out.perRow = n < 9 ? n : (n + 1) / 2;
    out.rows = n < 9 ? 1 : 2;
    out.cellWidth = std::min((w - 10) / static_cast<float>(out.perRow), kCellLimit);
    out.cellHeight = std::min((h - 10) / static_cast<float>(out.rows), kCellLimit);
    if (firstArea != nullptr) {
        out.cellWidth = std::min(out.cellWidth, firstArea[2] - 10);
        out.cellHeight = std::min(out.cellHeight, firstArea[3] - 10);
    }
    const float cw = out.cellWidth, ch = out.cellHeight, k = static_cast<float>(out.perRow);
    const float gap = (w - k * cw) / (k + 1);
    if (out.rows == 1) {
        float left = x + 5 + gap;
        const float top = (h - 10) / 2 + (y + 5) - ch / 2;
        for (uint32_t i = 0; i < n; ++i) {
            out.homes.push_back(KOSRECT{left, top, left + cw, top + ch});
            left += gap + cw;
        }
        return out;
    }
    out.homes.resize(n);
    const float shift = n % 2 == 0 ? 0 : (cw + gap) / 2;
    float left = x + gap;
    for (uint32_t j = 0; j < out.perRow; ++j) {
        out.homes[j] = KOSRECT{left + 5, y + 5, left + 5 + cw, y + 5 + ch};
        if (j + out.perRow < n)
            out.homes[j + out.perRow] = KOSRECT{left + 5 + shift, y + 10 + ch, left + 5 + shift + cw, y + 10 + 2 * ch};
        left += cw + gap;
    }
    return out;
}

void KICReviewActivityStep::LayoutHomeLocations(uint32_t n)
{
    m_homes.clear();
    m_perRow = m_rows = 0;
    KDKPtr<KICTemplateInfo> info = m_data->GetTemplate();
    if (!info.IsValid()) return;
    const bool category = info->GetTopicCount() > 0 && info->GetTopic(0).Categories.GetCount() > 0;
    const KIC_CATEGORY_DATA first = category ? info->GetTopic(0).Categories.GetAt(0) : KIC_CATEGORY_DATA();
    const HomeLayout layout = LayoutHomes(info->GetChoicePool().Bounds, category ? first.AreaObject.Bounds : nullptr, n);
    m_homes = layout.homes;
    m_perRow = layout.perRow;
    m_rows = layout.rows;
    m_cellWidth = layout.cellWidth;
    m_cellHeight = layout.cellHeight;
    if (m_homes.empty()) return;
    m_homeWidth = m_homes[0].right - m_homes[0].left;
    m_homeHeight = m_homes[0].bottom - m_homes[0].top;
}

void KICReviewActivityStep::CreateItemObjects(const std::vector<KDKPtr<KICActivityItemDAO>>& items, int32_t mode)
{
    static constexpr char kFunction[] = "KICReviewActivityStep::CreateItemObjects";
    for (const auto& item : items) {
        ItemRecord record;
        record.item = item;
        record.picture = item->HasImage() && mode == KIC_ACTIVITY_MODE_IMAGE;
        if (!record.picture) {
            KDKPtr<KOSString> name;
            item->GetProperty(m_locale.GetBuffer(), &name);
            const std::u16string text = name.IsValid() ? name->GetBuffer() : u"";
            float size = std::min(m_itemFontSize, FitWords(text, m_homeWidth));
            while (RichHeight(RichText(text, size), m_cellWidth) > m_cellHeight) {
                size -= 2;
                if (size < kSmallestFont) {
                    size = kSmallestFont;
                    break;
                }
            }
            m_itemFontSize = std::min(m_itemFontSize, size);
        }
        m_records.push_back(std::move(record));
    }
    for (size_t i = 0; i < m_records.size() && i < m_homes.size(); ++i) {
        ItemRecord& record = m_records[i];
        const KOSRECT home = m_homes[i];
        KDKPtr<KOMObject> object;
        if (!record.picture) {
            KDKPtr<KOSString> name;
            record.item->GetProperty(m_locale.GetBuffer(), &name);
            object = MakeText(name.IsValid() ? name->GetBuffer() : u"", m_itemFontSize, home);
            if (object.IsValid()) {
                KOSRECT r{};
                const KOSSIZE size = Bounds(object.Get(), &r);
                object->Move(0, m_cellHeight / 2 - size.height / 2, 0, 0);
            }
        } else if (record.item->GetImageObject(&object) && object.IsValid()) {
            KOSRECT r{};
            const KOSSIZE size = Bounds(object.Get(), &r);
            KOSRECT fitted = home;
            KDKFitRectToAspectRatio(&fitted, size.width, size.height);
            object->SetRect(fitted.left, fitted.top, fitted.right, fitted.bottom, 0);
        } else {
            KDKPtr<KOSString> name;
            record.item->GetProperty(m_locale.GetBuffer(), &name);
            KIC_LOG(kFunction, 2, u"*****No image available for %ls *****", name.IsValid() ? name->GetBuffer() : u"");
            object.Release();
        }
        if (!object.IsValid()) continue;
        const uint16_t index = static_cast<uint16_t>(i);
        SetData(object.Get(), u"HOME_LOCATION_INDEX", &index, sizeof index);
        record.object = object;
    }
}

void KICReviewActivityStep::AlignRowsAndAddItems()
{
    if (m_perRow == 0) return;
    for (size_t start = 0; start < m_records.size(); start += m_perRow) {
        const size_t end = std::min(m_records.size(), start + m_perRow);
        // Items without an object (a picture that could not be made) take no part.
        float lowest = -1e30f;
        for (size_t i = start; i < end; ++i) {
            if (!m_records[i].object.IsValid()) continue;
            KOSRECT r{};
            m_records[i].object->GetBoundingRect(&r);
            lowest = std::max(lowest, r.bottom);
        }
        for (size_t i = start; i < end; ++i) {
            KOMObject* object = m_records[i].object.Get();
            if (object == nullptr) continue;
            KOSRECT r{};
            object->GetBoundingRect(&r);
            object->Move(0, lowest - r.bottom, 0, 0);
            KICMetaDataMap meta;
            if (m_records[i].item->GetMetaData(meta)) {
                auto keys = meta.GetEnumeration();
                while (keys.HasMoreElements()) {
                    const KDKString key = keys.GetNextValue();
                    KDKPtr<KOSList> values;
                    if (meta.Lookup(key, values) && values.IsValid()) object->SetMetaData(key.GetBuffer(), values.Get(), 0);
                }
            }
            KDKPtr<KOSString> entity;
            m_records[i].item->GetProperty(KIC_NAME_KEY, &entity);
            SetText(object, u"ENTITY_NAME", entity.IsValid() ? entity->GetBuffer() : u"");
            object->GetBoundingRect(&r);
            const float home[4] = {r.left, r.top, r.right, r.bottom};
            SetData(object, u"HOME_LOCATION", home, sizeof home);
            m_layer->AddObject(object);
        }
    }
}

void KICReviewActivityStep::AddClip()
{
    GUID id{};
    unsigned int a = 0, b = 0, c = 0, d[8] = {};
    std::string narrow;
    for (const char16_t* p = kClipId; *p != 0; ++p) narrow += static_cast<char>(*p);
    if (std::sscanf(narrow.c_str(), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", &a, &b, &c, &d[0], &d[1],
                    &d[2], &d[3], &d[4], &d[5], &d[6], &d[7]) != 11)
        return;
    id.Data1 = a;
    id.Data2 = static_cast<uint16_t>(b);
    id.Data3 = static_cast<uint16_t>(c);
    for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<uint8_t>(d[i]);
    KDKPtr<KMSMultimediaFactory> media;
    KDKPtr<KMSMultimediaClip> clip;
    KDKPtr<KOMObject> object;
    if (!KDKRoot.IsValid() ||
        !KDKRoot->GetService(&IID_KMSMultimediaFactory, reinterpret_cast<KOSInterface**>(&media)) || !media.IsValid() ||
        !media->OpenClip(&id, &clip) || !clip.IsValid() ||
        !m_objects->CreateMultimedia(15, 714, 60, 759, 0, clip.Get(), nullptr, 0xFF, &object) || !object.IsValid())
        return;
    SetLocked(object.Get());
    m_layer->AddObject(object.Get());
}

// ---- Finish ----

std::u16string KICReviewActivityStep::ObjectiveText()
{
    KDKPtr<KWSTextWindow> box;
    KDKPtr<KOSString> text;
    if (!m_textBox.IsValid() || !m_textBox->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&box)) ||
        !box.IsValid() || !box->GetWindowText(&text) || !text.IsValid())
        return {};
    return text->GetBuffer();
}

void KICReviewActivityStep::StoreChoices(KICActivityData* activity)
{
    if (activity == nullptr) return;
    const std::u16string objective = Trim(ObjectiveText());
    activity->SetObjective(objective.c_str());
    if (!objective.empty() && m_layer.IsValid()) BuildObjectivePanel(objective);
    BuildRegions(activity);
    SetPageMetaData(activity);
}

void KICReviewActivityStep::BuildObjectivePanel(const std::u16string& objective)
{
    // An earlier panel goes; picture items that are groups stay.
    for (uint32_t i = m_layer->GetChildCount(); i > 0; --i) {
        KDKPtr<KOMObject> child;
        KDKPtr<KOSObject> mark;
        if (m_layer->GetChild(i - 1, &child) && child.IsValid() && child->GetType() == 0x100 &&
            child->GetMetaData(u"OBJECTIVE_GROUP", &mark))
            m_layer->RemoveObjectAt(i - 1);
    }
    if (!m_objects.IsValid() || !m_page.IsValid()) return;
    std::u16string text;
    for (char16_t ch : objective) text += ch == u'\t' ? std::u16string(u"    ") : std::u16string(1, ch);
    if (text.size() > static_cast<size_t>(kObjectiveLimit)) text.resize(kObjectiveLimit);
    text += u"\n";
    const std::u16string rich = RichText(text, 12, 8);
    const float width = kPanelWidth, textWidth = width - kPanelLeft - kPanelRight;
    const float t = std::ceil(RichHeight(rich, textWidth) + 1);
    const float height = std::ceil((kPanelTop + kPanelBottom + 5 + t) * 1.2f);
    KOSRECT page{};
    m_page->GetBoundingRect(&page);
    const float x = page.left + std::ceil(((page.right - page.left) - width) / 2);
    const float y = page.bottom - kTabHeight;
    const float tabLeft = x + std::ceil((width - kTabWidth) / 2);
    const KOSRECT frame{x, y + kTabHeight - 1, x + width, y + kTabHeight - 1 + height};
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    const std::vector<uint32_t> pixels = FramePixels(w, h);
    KDKPtr<KGSBitmapImage> framePicture;
    if (!KDKGraphicsFactory.IsValid() || !KDKGraphicsFactory->CreateBitmapImage(w, h, pixels.data(), &framePicture))
        return;
    KDKPtr<KGSImage> tabPicture = TabPicture(static_cast<uint32_t>(kTabWidth), static_cast<uint32_t>(kTabHeight));
    KDKPtr<KOMObject> textObject, frameObject, tabObject;
    const float textTop = y + kTabHeight + kPanelTop;
    if (!m_objects->CreateText(frame.left + kPanelLeft, textTop, frame.right - kPanelRight, textTop + t, 0, 0, 0,
                               0xFFFFFFFF, 0xFF, rich.c_str(), &textObject) ||
        !m_objects->CreateImage(frame.left, frame.top, frame.right, frame.bottom, 0, framePicture.Get(), 0xFF,
                                &frameObject) ||
        !m_objects->CreateImage(tabLeft, y, tabLeft + kTabWidth, y + kTabHeight, 0, tabPicture.Get(), 0xFF, &tabObject))
        return;
    SetText(textObject.Get(), u"OBJECTIVE_TEXT", u"OBJECTIVE_TEXT");
    KDKPtr<KOSList> members;
    members.Attach(KICNewList());
    members->AddTail(frameObject.Get());
    members->AddTail(tabObject.Get());
    members->AddTail(textObject.Get());
    KDKPtr<KOMGroupObject> group;
    if (!m_objects->CreateGroup(x, y, x + width, y + kTabHeight + height, 0, members.Get(), &group) || !group.IsValid())
        return;
    SetText(group.Get(), u"OBJECTIVE_GROUP", u"OBJECTIVE_GROUP");
    KDKPtr<KOMAnimation> animation;
    if (group->QueryInterface(&IID_KOMAnimation, reinterpret_cast<void**>(&animation)) && animation.IsValid()) {
        animation->AddPositionAnimation(4, 0, 1.0f, (page.right - page.left) / 2, (page.bottom - page.top) / 2, 1);
        animation->AddPositionAnimation(8, 0, 1.0f, x + width / 2, y + (kTabHeight + height) / 2, 1);
    }
    KDKPtr<KOSArray> sets;
    if (KDKObjectFactory->CreateArray(&sets)) {
        for (uint32_t set : {4u, 8u}) {
            KDKPtr<KOSData> value;
            if (KDKObjectFactory->CreateData(&set, sizeof set, false, &value)) sets->Add(value.Get());
        }
        group->SetMetaData(u"ANIMATION", sets.Get(), 0);
    }
    SetText(group.Get(), u"ONCLICK", u"ANIMATION");
    SetLocked(group.Get());
    m_layer->AddObject(group.Get());
}

void KICReviewActivityStep::BuildRegions(KICActivityData* activity)
{
    KDKPtr<KOMRegion> region;
    KDKPtr<KICTemplateInfo> info = m_data->GetTemplate();
    if (!m_page.IsValid() || !info.IsValid() || !m_objects.IsValid() || !KDKGeometryFactory.IsValid() ||
        !m_page->QueryInterface(&IID_KOMRegion, reinterpret_cast<void**>(&region)) || !region.IsValid())
        return;
    // An area's name is the metadata key the editor looks up on a dropped piece (the topic's
    // attribute key, under which each piece lists its categories) and its value is the category
    // key the piece must list there.
    const auto add = [&](const float* b, const char16_t* category, const char16_t* topic, uint32_t flags,
                         std::initializer_list<std::array<uint32_t, 3>> effects) {
        KDKPtr<KOSShape> shape;
        KDKPtr<KOMRegionArea> area;
        if (!KDKGeometryFactory->CreateRectShape(b[0], b[1], b[0] + b[2], b[1] + b[3], nullptr, &shape) ||
            !m_objects->CreateRegionArea(shape.Get(), topic, category, flags, &area) || !area.IsValid())
            return;
        for (const auto& e : effects) area->SetEffectsForAction(e[0], e[1], e[2]);
        region->AddArea(area.Get());
    };
    add(info->GetChoicePool().Bounds, u"", u"", 0, {{2, 4, 4}, {1, 1, 1}});
    const bool text = m_records.empty() || !m_records[0].picture;
    const bool immediate = activity->GetFeedback() == 0;
    for (uint32_t t = 0; t < info->GetTopicCount(); ++t) {
        const KIC_TOPIC_DATA topic = info->GetTopic(t);
        const std::u16string topicKey = Trim(KICKeyName(topic.ChosenAttribute.Get()));
        for (uint32_t c = 0; c < topic.Categories.GetCount(); ++c) {
            const KIC_CATEGORY_DATA category = topic.Categories.GetAt(c);
            const std::u16string categoryKey = KICKeyName(category.ChosenValue.Get());
            const uint32_t flags = text ? category.AreaFlags & ~kTextCategoryFlag : category.AreaFlags;
            if (immediate) add(category.AreaObject.Bounds, categoryKey.c_str(), topicKey.c_str(), flags, {{1, 2, 3}});
            else add(category.AreaObject.Bounds, categoryKey.c_str(), topicKey.c_str(), flags, {{2, 2, 3}});
        }
    }
}

bool KICReviewActivityStep::SetPageMetaData(KICActivityData* activity)
{
    static constexpr char kFunction[] = "KICReviewActivityStep::SetPageMetaData";
    KDKPtr<KICActivityDataDTO> dto;
    dto.Attach(new KICActivityDataDTO());
    if (!dto->SetActivityData(m_locale, activity, m_manager.Get())) {
        KIC_LOG(kFunction, 2, u"Failed to initialize activity data DTO");
        return false;
    }
    KDKPtr<KOSXMLDocument> document;
    if (!dto->Write(&document) || !document.IsValid()) {
        KIC_LOG(kFunction, 2, u"Failed to convert activity data DTO to XML");
        return false;
    }
    KDKPtr<KOSXMLElement> element;
    if (!document->GetDocumentElement(&element) || !element.IsValid() || !m_page.IsValid()) return false;
    m_page->SetMetaData(KIC_SAVED_ACTIVITY_KEY, element.Get(), 0);
    return true;
}
