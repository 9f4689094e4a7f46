#include "KWSLayoutCoreImpl.h"

#include <algorithm>
#include <cmath>

#include "KWSLayoutMetrics.h"
#include "KWSWindowUtils.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSImage.h"
#include "kos/KOSDebug.h"
#include "kws/KWSButtonWindow.h"

using namespace kpl;

namespace {

// Same-size propagation converges because widths only grow within a group; the bound only stops a
// runaway recursion of contradictory minimum and maximum sizes.
constexpr int kMaxPropagation = 64;

bool IsContainerKind(uint32_t type)
{
    return type == KWS_TYPE_GROUP_BOX || type == KWS_TYPE_LAYOUT || type == KWS_TYPE_DIALOG ||
           type == KWS_TYPE_MODAL_DIALOG || type == KWS_TYPE_SETTINGS;
}

std::u16string TextOf(KWSWindow* window)
{
    KDKPtr<KOSString> text;
    if (window == nullptr || !window->GetText(&text) || !text.IsValid()) return {};
    return text->GetBuffer();
}

// The text the window shows (text, edit and button windows); empty for other kinds.
std::u16string ShownText(KWSWindow* window)
{
    KDKPtr<KWSTextWindow> textWindow;
    KDKPtr<KOSString> text;
    if (window == nullptr || !window->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&textWindow)) ||
        !textWindow->GetWindowText(&text) || !text.IsValid())
        return {};
    return text->GetBuffer();
}

bool IsTitledGroupBox(KWSWindow* window)
{
    return window != nullptr && window->GetType() == KWS_TYPE_GROUP_BOX && !ShownText(window).empty();
}

// The number of the window's native parent; none for a window without a parent.
bool ParentNumber(KWSWindow* window, uint32_t* number)
{
    KDKPtr<KWSWindow> parent;
    if (window == nullptr || !window->GetParent(&parent) || !parent.IsValid()) return false;
    *number = parent->GetID();
    return true;
}

bool IsParentOf(KWSWindow* parent, KWSWindow* child)
{
    uint32_t number = 0;
    return parent != nullptr && ParentNumber(child, &number) && number == parent->GetID();
}

KWSLayoutObject* Raw(KWSLayoutObject* o) { return o; }
KWSLayoutObject* Raw(const KDKPtr<KWSLayoutObject>& o) { return o.Get(); }

template <class T>
void Erase(std::vector<T>& list, const KWSLayoutObject* o)
{
    list.erase(std::remove_if(list.begin(), list.end(), [o](const T& e) { return Raw(e) == o; }), list.end());
}

// The last object of o's row: the chain of right links along which each object is vertically
// aligned to the one before it.
KWSLayoutObject* RowEnd(KWSLayoutObject* o, size_t limit)
{
    KWSLayoutObject* last = o;
    for (size_t i = 0; i < limit && last->right != nullptr && last->right->verticalObject == last; ++i)
        last = last->right;
    return last;
}

} // namespace

KWSLayoutCoreImpl::KWSLayoutCoreImpl() : KWSWindowCoreImpl(KWS_CORE_NATIVE_TEXT) {}

KWSLayoutCoreImpl::~KWSLayoutCoreImpl()
{
    RemoveAllWindows();
    m_objects.clear();
    if (m_root.IsValid()) {
        m_root->Unlink();
        m_root->window = nullptr;
    }
    m_root.Release();
}

KWSLayoutCoreImpl* KWSLayoutCoreImpl::FromLayoutWindow(KWSWindow* window)
{
    return dynamic_cast<KWSLayoutCoreImpl*>(KWSWindowCoreImpl::FromWindow(window));
}

INT_PTR KWSLayoutCoreImpl::DialogProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

void KWSLayoutCoreImpl::InitLayout(uint32_t placement)
{
    m_placement = placement;
    KDKPtr<KWSLayoutObject> root;
    root.Attach(new KWSLayoutObject);
    m_root = root;
}

void KWSLayoutCoreImpl::AttachRoot(KWSWindow* window)
{
    if (!m_root.IsValid()) return;
    m_root->window = window;
    m_objects[CoreGetID()] = m_root.Get();
}

KWSLayoutObject* KWSLayoutCoreImpl::FindObject(KWSWindow* window) const
{
    if (window == nullptr) return nullptr;
    auto it = m_objects.find(window->GetID());
    return it != m_objects.end() ? it->second : nullptr;
}

void KWSLayoutCoreImpl::Log(const char* function, const char16_t* format, KWSWindow* window)
{
    if (!KDKDebug.IsValid()) return;
    const std::u16string text = TextOf(window);
    KDKDebug->Log("KWSLayoutCoreImpl", __LINE__, function, KOS_LOG_FAILURE, KOS_LOG_RING, 0, nullptr, format,
                  text.c_str());
}

// ---- Adding, properties, removing --------------------------------------------------------------

bool KWSLayoutCoreImpl::_AddWindow(KWSWindow* window, KWSWindow* positionWindow, uint32_t position,
                                   const KWS_LAYOUT_PROPERTIES* properties)
{
    if (window == nullptr) return false;
    KWSLayoutObject* positionObject = FindObject(positionWindow);
    // A window placed after or below the root would have no container to lie in.
    KWSLayoutObject* container = positionObject == nullptr            ? nullptr
                                 : position == KWS_POSITION_INSIDE ? positionObject
                                                                     : positionObject->container;
    if (container == nullptr) {
        Log("KWSLayoutCoreImpl::_AddWindow", u"Error Adding Window: %ls, Invalid Position\n", window);
        return false;
    }

    KDKPtr<KWSLayoutObject> object;
    KWSLayoutCoreImpl* nested = FromLayoutWindow(window);
    const bool isNested = nested != nullptr && nested != this && nested->m_root.IsValid();
    if (isNested) {
        object = nested->m_root; // its children become part of this tree
    } else {
        object.Attach(new KWSLayoutObject);
        object->window = window;
    }
    object->container = container;
    object->positionObject = positionObject;
    object->position = position;

    KWS_LAYOUT_PROPERTIES none{};
    if (!SetObjectProperties(object.Get(), properties != nullptr ? *properties : none)) {
        if (isNested) {
            // The nested root stays its own layout's root: nothing of this tree is left in it.
            object->Unlink();
            object->position = KWS_POSITION_INSIDE;
        }
        Log("KWSLayoutCoreImpl::_AddWindow", u"Error Adding Window: %ls, Invalid Properties!!!\n", window);
        return false;
    }

    switch (position) {
    case KWS_POSITION_AFTER:
        object->left = positionObject;
        object->above = TopNeighbour(positionObject);
        object->right = object->below = container;
        positionObject->right = object.Get();
        break;
    case KWS_POSITION_BELOW:
        object->left = positionObject->left;
        object->above = positionObject;
        object->right = object->below = container;
        positionObject->below = object.Get();
        break;
    case KWS_POSITION_INSIDE:
        object->left = object->above = object->right = object->below = container;
        break;
    default: // no neighbours: placed at the container's origin
        break;
    }
    container->children.push_back(object);
    m_objects[window->GetID()] = object.Get();
    m_windows.emplace_back(window);
    return true;
}

bool KWSLayoutCoreImpl::SetWindowProperties(KWSWindow* window, const KWS_LAYOUT_PROPERTIES& properties)
{
    KWSLayoutObject* object = FindObject(window);
    return object != nullptr && SetObjectProperties(object, properties);
}

bool KWSLayoutCoreImpl::SetObjectProperties(KWSLayoutObject* o, const KWS_LAYOUT_PROPERTIES& r)
{
    const char* function = "KWSLayoutCoreImpl::SetObjectProperties";
    if (r.flags & KWS_LAYOUT_VERTICAL) {
        KWSLayoutObject* v = FindObject(r.verticalObject);
        if (v == nullptr) {
            Log(function, u"Error Adding Window: %ls, Invalid Vertical Alignment\n", o->window);
            return false;
        }
        o->verticalObject = v;
        o->verticalAlign = r.verticalAlign;
    }
    if (r.flags & KWS_LAYOUT_HORIZONTAL) {
        KWSLayoutObject* h = FindObject(r.horizontalObject);
        if (h == nullptr) {
            Log(function, u"Error Adding Window: %ls, Invalid Horizontal Alignment\n", o->window);
            return false;
        }
        o->horizontalObject = h;
        o->horizontalAlign = r.horizontalAlign;
    }
    KWSLayoutObject* sameWidth = nullptr;
    KWSLayoutObject* sameHeight = nullptr;
    if (r.flags & KWS_LAYOUT_SAME_WIDTH) {
        sameWidth = FindObject(r.sameWidth);
        if (sameWidth == nullptr) {
            Log(function, u"Error Adding Window: %ls, Invalid Same Width\n", o->window);
            return false;
        }
    }
    if (r.flags & KWS_LAYOUT_SAME_HEIGHT) {
        sameHeight = FindObject(r.sameHeight);
        if (sameHeight == nullptr) {
            Log(function, u"Error Adding Window: %ls, Invalid Same Height\n", o->window);
            return false;
        }
    }
    if (r.flags & KWS_LAYOUT_SIZE) {
        o->widthUnit = r.widthUnit;
        o->heightUnit = r.heightUnit;
        o->widthValue = r.width;
        o->heightValue = r.height;
    }
    if (r.flags & KWS_LAYOUT_MIN_SIZE) {
        o->minWidthUnit = r.minWidthUnit;
        o->minHeightUnit = r.minHeightUnit;
        o->minWidthValue = r.minWidth;
        o->minHeightValue = r.minHeight;
    }
    if (r.flags & KWS_LAYOUT_MAX_SIZE) {
        o->maxWidthUnit = r.maxWidthUnit;
        o->maxHeightUnit = r.maxHeightUnit;
        o->maxWidthValue = r.maxWidth;
        o->maxHeightValue = r.maxHeight;
    }
    if (sameWidth != nullptr) {
        o->sameWidth.push_back(sameWidth);
        sameWidth->sameWidth.push_back(o);
    }
    if (sameHeight != nullptr) {
        o->sameHeight.push_back(sameHeight);
        sameHeight->sameHeight.push_back(o);
    }
    return true;
}

bool KWSLayoutCoreImpl::GetObjectProperties(KWSWindow* window, KWS_LAYOUT_PROPERTIES* out)
{
    if (out == nullptr) return false;
    *out = KWS_LAYOUT_PROPERTIES{};
    KWSLayoutObject* o = FindObject(window);
    if (o == nullptr) return false;
    if (o->widthUnit != 0 || o->heightUnit != 0) {
        out->flags |= KWS_LAYOUT_SIZE;
        out->widthUnit = o->widthUnit;
        out->heightUnit = o->heightUnit;
        out->width = o->widthValue;
        out->height = o->heightValue;
    }
    if (o->minWidthUnit != 0 || o->minHeightUnit != 0) {
        out->flags |= KWS_LAYOUT_MIN_SIZE;
        out->minWidthUnit = o->minWidthUnit;
        out->minHeightUnit = o->minHeightUnit;
        out->minWidth = o->minWidthValue;
        out->minHeight = o->minHeightValue;
    }
    if (o->maxWidthUnit != 0 || o->maxHeightUnit != 0) {
        out->flags |= KWS_LAYOUT_MAX_SIZE;
        out->maxWidthUnit = o->maxWidthUnit;
        out->maxHeightUnit = o->maxHeightUnit;
        out->maxWidth = o->maxWidthValue;
        out->maxHeight = o->maxHeightValue;
    }
    if (!o->sameWidth.empty()) {
        out->flags |= KWS_LAYOUT_SAME_WIDTH;
        out->sameWidth = o->sameWidth.front()->window;
    }
    if (!o->sameHeight.empty()) {
        out->flags |= KWS_LAYOUT_SAME_HEIGHT;
        out->sameHeight = o->sameHeight.front()->window;
    }
    if (o->horizontalObject != nullptr) {
        out->flags |= KWS_LAYOUT_HORIZONTAL;
        out->horizontalObject = o->horizontalObject->window;
        out->horizontalAlign = o->horizontalAlign;
    }
    if (o->verticalObject != nullptr) {
        out->flags |= KWS_LAYOUT_VERTICAL;
        out->verticalObject = o->verticalObject->window;
        out->verticalAlign = o->verticalAlign;
    }
    return true;
}

// Takes o (the object of `window`) out of this layout.
void KWSLayoutCoreImpl::Forget(KWSLayoutObject* o, KWSWindow* window)
{
    KDKPtr<KWSLayoutObject> keep(o);
    // Objects placed against o are placed against o's own neighbours instead, so no link is left
    // pointing at a released object.
    std::vector<KWSLayoutObject*> all;
    for (const auto& [number, object] : m_objects) all.push_back(object);
    for (KWSLayoutObject* s : all) {
        if (s == o) continue;
        if (s->verticalObject == o) s->verticalObject = nullptr;
        if (s->horizontalObject == o) s->horizontalObject = nullptr;
        if (s->positionObject == o) s->positionObject = nullptr;
        if (s->left == o) s->left = o->left;
        if (s->above == o) s->above = o->above;
        if (s->right == o) s->right = o->right;
        if (s->below == o) s->below = o->below;
        Erase(s->sameWidth, o);
        Erase(s->sameHeight, o);
    }
    if (o->container != nullptr) {
        Erase(o->container->sameWidth, o);
        Erase(o->container->sameHeight, o);
        Erase(o->container->children, o);
    }
    for (auto it = m_objects.begin(); it != m_objects.end();) {
        it = it->second == o ? m_objects.erase(it) : std::next(it);
    }
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
        if (it->Get() == window) {
            m_windows.erase(it);
            break;
        }
    }
    // A nested layout's root stays that layout's own root, free of this tree.
    o->Unlink();
    o->position = KWS_POSITION_INSIDE;
}

bool KWSLayoutCoreImpl::RemoveWindow(KWSWindow* window)
{
    KWSLayoutObject* o = FindObject(window);
    if (o == nullptr) return true;
    KDKPtr<KWSWindow> keepWindow(window);
    KDKPtr<KWSLayoutObject> keep(o);
    // Windows laid out inside o go first.
    for (bool found = true; found;) {
        found = false;
        for (const auto& [number, s] : m_objects) {
            if (s != o && s->container == o) {
                RemoveWindow(s->window);
                found = true;
                break;
            }
        }
    }
    Forget(o, window);
    return true;
}

bool KWSLayoutCoreImpl::RemoveAllWindows()
{
    std::vector<KDKPtr<KWSLayoutObject>> dropped;
    for (const auto& [number, o] : m_objects) {
        if (o != m_root.Get()) dropped.emplace_back(o);
    }
    for (const auto& o : dropped) {
        // A nested layout's root keeps the children its own layout added.
        if (o->container != nullptr && o->container != m_root.Get()) Erase(o->container->children, o.Get());
        o->Unlink();
        o->position = KWS_POSITION_INSIDE;
    }
    if (m_root.IsValid()) {
        KWSLayoutObject* r = m_root.Get();
        // The root may itself lie in an outer layout: only its own content is reset.
        r->children.clear();
        r->Unlink();
        r->position = KWS_POSITION_INSIDE;
        r->horizontalAlign = r->verticalAlign = 0;
        r->x = r->y = r->absoluteX = r->absoluteY = r->width = r->height = 0;
        r->widthUnit = r->heightUnit = r->minWidthUnit = r->minHeightUnit = r->maxWidthUnit = r->maxHeightUnit = 0;
        r->widthValue = r->heightValue = r->minWidthValue = r->minHeightValue = r->maxWidthValue =
            r->maxHeightValue = 0;
    }
    m_objects.clear();
    // The core's own number: the window object may already be partly destroyed here.
    if (m_root.IsValid() && m_root->window != nullptr) m_objects[CoreGetID()] = m_root.Get();
    std::vector<KDKPtr<KWSWindow>> windows;
    windows.swap(m_windows);
    dropped.clear();
    windows.clear(); // last: releasing a window may close it
    return true;
}

// ---- Gaps, margins, neighbours -----------------------------------------------------------------

float KWSLayoutCoreImpl::Gap(KWSLayoutObject* a, KWSLayoutObject* b, bool horizontal, const Units& u)
{
    const float unit = horizontal ? u.bx : u.by;
    KWSWindow* wa = a->window;
    KWSWindow* wb = b->window;
    if ((FromLayoutWindow(wa) != nullptr && IsParentOf(wa, wb)) ||
        (FromLayoutWindow(wb) != nullptr && IsParentOf(wb, wa)))
        return 3 * unit;
    if (b->container == a || a->container == b) {
        KWSLayoutObject* container = b->container == a ? a : b;
        if (!IsTitledGroupBox(container->window)) return 0;
        if (horizontal) return 5 * unit;
        return (container == a ? 11 : 5) * unit;
    }
    if (horizontal) return 4 * unit;
    const bool bothText = wa != nullptr && wb != nullptr && wa->GetType() == KWS_TYPE_TEXT &&
                          wb->GetType() == KWS_TYPE_TEXT;
    return (bothText ? 7 : 4) * unit;
}

float KWSLayoutCoreImpl::Margin(KWSLayoutObject* neighbour, KWSLayoutObject* o, bool horizontal, bool before,
                                const Units& u)
{
    if (neighbour == nullptr) return 0;
    const float gap = before ? Gap(neighbour, o, horizontal, u) : Gap(o, neighbour, horizontal, u);
    return std::ceil(neighbour == o->container ? gap : gap / 2);
}

KWSLayoutObject* KWSLayoutCoreImpl::TopNeighbour(KWSLayoutObject* o) const
{
    KWSLayoutObject* p = o->above;
    if (p == nullptr) return nullptr;
    KWSLayoutObject* result = p;
    const float bottom = p->y + p->height;
    for (size_t i = 0; i <= m_objects.size() && p->right != nullptr && p->right->verticalObject == p; ++i) {
        p = p->right;
        if (p->y + p->height > bottom) result = p;
    }
    return result;
}

float KWSLayoutCoreImpl::OuterWidth(KWSLayoutObject* o, const Units& u)
{
    return o->width + LeftMargin(o, u) + RightMargin(o, u);
}

float KWSLayoutCoreImpl::OuterHeight(KWSLayoutObject* o, const Units& u)
{
    const float own = o->height + TopMargin(o, u) + BottomMargin(o, u);
    KWSLayoutObject* last = RowEnd(o, m_objects.size());
    if (last == o) return own;
    return std::max(own, last->height + TopMargin(last, u) + BottomMargin(last, u));
}

// ---- Sizes -------------------------------------------------------------------------------------

void KWSLayoutCoreImpl::SetWidth(KWSLayoutObject* o, float w, const Units& u, int depth)
{
    float average = 0, charHeight = 0;
    if (o->minWidthUnit == KWS_UNIT_CHAR || o->maxWidthUnit == KWS_UNIT_CHAR)
        KWSGetLayoutMetrics().GetCharMetrics(o->window, &average, &charHeight);
    if (o->minWidthUnit != 0) {
        const float m = o->minWidthUnit == KWS_UNIT_CHAR ? std::trunc(o->minWidthValue) * average : o->minWidthValue;
        w = std::max(w, m);
    }
    if (o->maxWidthUnit != 0) {
        const float m = o->maxWidthUnit == KWS_UNIT_CHAR ? std::trunc(o->maxWidthValue) * average : o->maxWidthValue;
        w = std::min(w, m);
    }
    w = std::ceil(w);
    if (w == o->width) return;
    o->width = w;
    if (depth >= kMaxPropagation) return;
    w = o->width;
    const std::vector<KWSLayoutObject*> members = o->sameWidth;
    for (KWSLayoutObject* m : members) {
        if (m == o->container) {
            w = m->width - Gap(m, o, true, u) - Gap(o, m, true, u);
        } else if (m->container == o) {
            continue;
        } else {
            w = std::max(w, m->width);
            SetWidth(m, w, u, depth + 1);
            SetWidth(o, w, u, depth + 1);
        }
    }
}

void KWSLayoutCoreImpl::SetHeight(KWSLayoutObject* o, float h, const Units& u, int depth)
{
    float average = 0, charHeight = 0;
    if (o->minHeightUnit == KWS_UNIT_CHAR || o->maxHeightUnit == KWS_UNIT_CHAR)
        KWSGetLayoutMetrics().GetCharMetrics(o->window, &average, &charHeight);
    if (o->minHeightUnit != 0) {
        const float m =
            o->minHeightUnit == KWS_UNIT_CHAR ? std::trunc(o->minHeightValue) * charHeight : o->minHeightValue;
        h = std::max(h, m);
    }
    if (o->maxHeightUnit != 0) {
        const float m =
            o->maxHeightUnit == KWS_UNIT_CHAR ? std::trunc(o->maxHeightValue) * charHeight : o->maxHeightValue;
        h = std::min(h, m);
    }
    h = std::ceil(h);
    if (h == o->height) return;
    o->height = h;
    if (depth >= kMaxPropagation) return;
    h = o->height;
    const std::vector<KWSLayoutObject*> members = o->sameHeight;
    for (KWSLayoutObject* m : members) {
        if (m == o->container) {
            h = m->height - Gap(m, o, false, u) - Gap(o, m, false, u);
        } else if (m->container == o) {
            continue;
        } else {
            h = std::max(h, m->height);
            SetHeight(m, h, u, depth + 1);
            SetHeight(o, h, u, depth + 1);
        }
    }
}

void KWSLayoutCoreImpl::NaturalSize(KWSLayoutObject* o, float* w, float* h, const Units& u)
{
    KWSWindow* window = o->window;
    if (window == nullptr) return;
    KWSLayoutMetrics& metrics = KWSGetLayoutMetrics();
    // The text extent of the window's own text; an empty text measures one character.
    const std::u16string text = ShownText(window);
    auto extent = [&](float* tw, float* th) {
        if (text.empty()) {
            metrics.GetCharMetrics(window, tw, th);
        } else {
            metrics.GetTextExtent(window, text, tw, th);
        }
        *tw = std::trunc(*tw);
        *th = std::trunc(*th);
    };
    float tw = 0, th = 0;
    switch (window->GetType()) {
    case KWS_TYPE_TEXT:
        extent(w, h);
        break;
    case KWS_TYPE_EDIT:
    case KWS_TYPE_PASSWORD_EDIT: {
        float average = 0, charHeight = 0;
        metrics.GetCharMetrics(window, &average, &charHeight);
        *w = 30 * average;
        *h = charHeight + 2 * u.by;
        if (o->widthUnit != KWS_UNIT_NONE) *w = 0;
        break;
    }
    case KWS_TYPE_PUSH_BUTTON:
        extent(&tw, &th);
        *w = std::max(tw + 8 * u.bx, 36 * u.bx);
        *h = std::max(th + 4 * u.by, 10 * u.by);
        break;
    case KWS_TYPE_CHECK_BOX:
        extent(&tw, &th);
        *w = tw + 14 * u.bx;
        *h = th;
        break;
    case KWS_TYPE_RADIO_BUTTON:
        if (!text.empty()) extent(&tw, &th);
        *w = tw + 10 * u.bx;
        *h = std::max(th, 10 * u.bx);
        break;
    case KWS_TYPE_TOGGLE_BUTTON: {
        if (!text.empty()) extent(&tw, &th);
        *w = tw;
        *h = th;
        KDKPtr<KWSButtonWindow> button;
        KDKPtr<KGSImage> image, other;
        if (window->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&button)) &&
            button->GetDefaultImage(&image) && image.IsValid()) {
            *w += static_cast<float>(image->GetWidth());
            *h += static_cast<float>(image->GetHeight());
            const bool more = (button->GetPressedImage(&other) && other.IsValid()) ||
                              (button->GetCheckedImage(&other) && other.IsValid()) ||
                              (button->GetHighlightedImage(&other) && other.IsValid());
            if (!more) {
                *w += 6;
                *h += 6;
            }
        }
        break;
    }
    case KWS_TYPE_PROGRESS:
        if (*h == 0) *h = 10;
        *w *= u.bx;
        *h *= u.by;
        break;
    case KWS_TYPE_SLIDER:
        if ((window->GetStyle() & 0x2000000) != 0) {
            if (*w == 0) *w = 10;
        } else if (*h == 0) {
            *h = 10;
        }
        *w *= u.bx;
        *h *= u.by;
        break;
    case KWS_TYPE_SCROLL_BAR:
        if (*w == 0) *w = 100;
        if (*h == 0) *h = 8;
        *w *= u.bx;
        *h *= u.by;
        break;
    case KWS_TYPE_LIST:
    case KWS_TYPE_DROP_DOWN:
    case KWS_TYPE_COMBO_BOX: {
        float cw = 0;
        window->GetClientSize(&cw, h);
        break;
    }
    case KWS_TYPE_TREE:
        if (*w == 0) *w = 60;
        if (*h == 0) *h = 100;
        *w *= u.bx;
        *h *= u.by;
        break;
    case KWS_TYPE_TAB:
        window->GetSize(w, h);
        break;
    default:
        break;
    }
}

// ---- The passes --------------------------------------------------------------------------------

void KWSLayoutCoreImpl::ResetSizes(KWSLayoutObject* o)
{
    o->width = o->height = 0;
    for (const auto& c : o->children) ResetSizes(c.Get());
}

void KWSLayoutCoreImpl::FixedSizes(KWSLayoutObject* o, const Units& u)
{
    for (const auto& c : std::vector(o->children)) FixedSizes(c.Get(), u);
    if (o == m_root.Get()) return;
    float w = o->width, h = o->height;
    if (o->widthUnit == KWS_UNIT_NONE || o->heightUnit == KWS_UNIT_NONE) NaturalSize(o, &w, &h, u);
    float average = 0, charHeight = 0;
    if (o->widthUnit == KWS_UNIT_CHAR || o->heightUnit == KWS_UNIT_CHAR)
        KWSGetLayoutMetrics().GetCharMetrics(o->window, &average, &charHeight);
    if (o->widthUnit == KWS_UNIT_PIXEL) w = o->widthValue;
    if (o->widthUnit == KWS_UNIT_CHAR) w = std::trunc(o->widthValue) * average;
    if (o->heightUnit == KWS_UNIT_PIXEL) h = o->heightValue;
    if (o->heightUnit == KWS_UNIT_CHAR) h = std::trunc(o->heightValue) * charHeight;
    SetWidth(o, w, u);
    SetHeight(o, h, u);
}

void KWSLayoutCoreImpl::Positions(KWSLayoutObject* o, const Units& u)
{
    for (const auto& c : std::vector(o->children)) Positions(c.Get(), u);
    if (o != m_root.Get()) PlaceObject(o, u);
}

void KWSLayoutCoreImpl::PlaceObject(KWSLayoutObject* o, const Units& u)
{
    o->x = o->y = 0;
    float x = 0, y = 0;
    KWSLayoutObject* l = o->left;
    KWSLayoutObject* t = TopNeighbour(o);
    if (l != nullptr && t != nullptr) {
        const bool lc = l == o->container, tc = t == o->container;
        x = (lc ? 0 : l->x + l->width) + Gap(l, o, true, u);
        y = (tc ? 0 : t->y + t->height) + Gap(t, o, false, u);
    }
    if (KWSLayoutObject* v = o->verticalObject) {
        const float vy = v == o->container ? 0 : v->y;
        if (o->verticalAlign == KWS_ALIGN_TOP) {
            y = vy;
        } else {
            const float d = o->verticalAlign == KWS_ALIGN_CENTER ? v->height / 2 - o->height / 2 : v->height - o->height;
            if (d >= 0) {
                y = vy + d;
            } else if (y != 0 && y <= vy + d) {
                y = vy + d;
            } else {
                // o is taller than its alignment object: the chain of objects o aligns with moves
                // down instead.
                KWSLayoutObject* m = v;
                for (size_t i = 0; m != nullptr && m != o && i <= m_objects.size(); ++i) {
                    SetObjectPosition(m, m->x, m->y - d, u);
                    m = m->verticalObject;
                }
            }
        }
    }
    if (KWSLayoutObject* h = o->horizontalObject) {
        const float hx = h == o->container ? 0 : h->x;
        if (o->horizontalAlign == KWS_ALIGN_LEFT) x = hx;
        else if (o->horizontalAlign == KWS_ALIGN_CENTER) x = hx + (h->width - o->width) / 2;
        else x = hx + h->width - o->width;
    }
    SetObjectPosition(o, x, y, u);
}

void KWSLayoutCoreImpl::SetObjectPosition(KWSLayoutObject* o, float x, float y, const Units& u)
{
    o->x = x;
    o->y = y;
    KWSLayoutObject* c = o->container;
    if (c != nullptr && c->window != nullptr && IsContainerKind(c->window->GetType())) {
        SetWidth(c, std::max(c->width, x + o->width + RightMargin(o, u)), u);
        SetHeight(c, std::max(c->height, y + o->height + BottomMargin(o, u)), u);
    }
}

void KWSLayoutCoreImpl::Growth(KWSLayoutObject* o, const Units& u)
{
    for (const auto& c : std::vector(o->children)) Growth(c.Get(), u);
    KWSLayoutObject* c = o->container;
    if (o == m_root.Get() || c == nullptr) return;
    const float ow = OuterWidth(o, u), oh = OuterHeight(o, u);
    if (c->width < ow || c->height < oh) {
        SetWidth(c, std::max(c->width, ow), u);
        SetHeight(c, std::max(c->height, oh), u);
    }
}

void KWSLayoutCoreImpl::RelativeSizes(KWSLayoutObject* o, const Units& u)
{
    KWSLayoutObject* c = o->container;
    if (o != m_root.Get() && c != nullptr) {
        const size_t limit = m_objects.size() + 1;
        if (o->widthUnit == KWS_UNIT_PERCENT) {
            SetWidth(o, std::ceil(o->widthValue / 100 * c->width) - LeftMargin(o, u) - RightMargin(o, u), u);
        } else if (o->widthUnit == KWS_UNIT_FILL) {
            float others = LeftMargin(o, u) + RightMargin(o, u);
            size_t i = 0;
            for (KWSLayoutObject* n = o->left; n != nullptr && n != c && i < limit; n = n->left, ++i)
                others += OuterWidth(n, u);
            for (KWSLayoutObject* n = o->right; n != nullptr && n != c && i < 2 * limit; n = n->right, ++i)
                others += OuterWidth(n, u);
            SetWidth(o, c->width - others, u);
        }
        if (o->heightUnit == KWS_UNIT_PERCENT) {
            SetHeight(o, std::ceil(o->heightValue / 100 * c->height) - TopMargin(o, u) - BottomMargin(o, u), u);
        } else if (o->heightUnit == KWS_UNIT_FILL) {
            float others = TopMargin(o, u) + BottomMargin(o, u);
            size_t i = 0;
            for (KWSLayoutObject* n = TopNeighbour(o); n != nullptr && n != c && i < limit; n = TopNeighbour(n), ++i)
                others += OuterHeight(n, u);
            for (KWSLayoutObject* n = o->below; n != nullptr && n != c && i < 2 * limit; n = n->below, ++i)
                others += OuterHeight(n, u);
            SetHeight(o, c->height - others, u);
        }
    }
    for (const auto& child : std::vector(o->children)) RelativeSizes(child.Get(), u);
}

void KWSLayoutCoreImpl::AbsolutePositions(KWSLayoutObject* o)
{
    if (o != m_root.Get() && o->window != nullptr) {
        o->absoluteX = o->x;
        o->absoluteY = o->y;
        KDKPtr<KWSWindow> parent;
        if (!o->window->GetParent(&parent)) parent.Release();
        const uint32_t parentNumber = parent.IsValid() ? parent->GetID() : 0;
        size_t i = 0;
        for (KWSLayoutObject* c = o->container; c != nullptr && i <= m_objects.size(); c = c->container, ++i) {
            if (parent.IsValid() && c->window != nullptr && c->window->GetID() == parentNumber) break;
            o->absoluteX += c->x;
            o->absoluteY += c->y;
        }
    }
    for (const auto& c : std::vector(o->children)) AbsolutePositions(c.Get());
}

void KWSLayoutCoreImpl::Apply(KWSLayoutObject* o)
{
    for (const auto& c : std::vector(o->children)) Apply(c.Get());
    KWSWindow* window = o->window;
    if (o == m_root.Get() || window == nullptr) return;
    float w = 0, h = 0;
    window->GetSize(&w, &h);
    if (w != o->width || h != o->height) window->SetSize(o->width, o->height);
    float x = 0, y = 0;
    window->GetPosition(&x, &y);
    if (x != o->absoluteX || y != o->absoluteY) window->SetPosition(o->absoluteX, o->absoluteY);
    const uint32_t type = window->GetType();
    if (!IsContainerKind(type) || IsTitledGroupBox(window)) window->SetVisible(true);
}

void KWSLayoutCoreImpl::Fit()
{
    const float w = m_root->width, h = m_root->height;
    if (!CoreIsVisible()) CoreSetSize(200, 200);
    float outerW = 0, outerH = 0, clientW = 0, clientH = 0;
    CoreGetSize(&outerW, &outerH);
    CoreGetClientSize(&clientW, &clientH);
    CoreSetSize(outerW - clientW + w, outerH - clientH + h);
    const HWND outer = GetHandle();
    if ((static_cast<DWORD>(GetWindowLong(outer, GWL_STYLE)) & WS_POPUP) == 0 || m_placement == 0) return;
    // Placed as the core places a window: over the parent's (else the owner's) top visible
    // ancestor.
    float width = 0, height = 0, x = 0, y = 0;
    CoreGetSize(&width, &height);
    CoreGetPosition(&x, &y);
    HWND reference = nullptr;
    KDKPtr<KWSWindow> relative;
    if ((CoreGetParent(&relative) && relative.IsValid()) || (CoreGetOwner(&relative) && relative.IsValid())) {
        if (KWSWindowCoreImpl* core = FromWindow(relative.Get())) reference = core->GetHandle();
    }
    KWSPlaceWindow(m_placement, reference, 1, &x, &y, width, height);
    CoreSetPosition(x, y);
}

bool KWSLayoutCoreImpl::UpdateLayout(bool fit)
{
    if (!IsCreated() || !m_root.IsValid() || GetWindowHandle() == nullptr) return true;
    KDKPtr<KWSLayoutObject> root = m_root;
    Units u{};
    KWSGetLayoutMetrics().GetBaseUnits(&u.bx, &u.by);
    ResetSizes(root.Get());
    if (!fit) CoreGetClientSize(&root->width, &root->height);
    FixedSizes(root.Get(), u);
    Positions(root.Get(), u);
    Growth(root.Get(), u);
    RelativeSizes(root.Get(), u);
    Positions(root.Get(), u);
    AbsolutePositions(root.Get());
    Apply(root.Get());
    if (fit) Fit();
    return true;
}
