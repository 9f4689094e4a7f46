#include "KOMCursorManager.h"

#include <new>
#include <vector>

#include "kdk/KDKCore.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"

namespace {

constexpr char16_t kGreySuffix[] = u"GRAYSCALE";

struct CursorEntry {
    const char16_t* name;
    float x;
    float y;
};

// In the order they are loaded.
constexpr CursorEntry kCursors[] = {
    {u"IMAGE_CURSOR_POINTER", 2, 2},       {u"IMAGE_CURSOR_DIAGONAL_DOWN", 15, 15},
    {u"IMAGE_CURSOR_DIAGONAL_UP", 15, 15}, {u"IMAGE_CURSOR_HORIZONTAL", 15, 15},
    {u"IMAGE_CURSOR_VERTICAL", 16, 16},    {u"IMAGE_CURSOR_MOVE", 15, 15},
    {u"IMAGE_CURSOR_ROTATE", 13, 13},      {u"IMAGE_CURSOR_CROSSHAIR", 11, 11},
    {u"IMAGE_CURSOR_PEN", 1, 1},           {u"IMAGE_CURSOR_HIGHLIGHTER", 1, 1},
    {u"IMAGE_CURSOR_ERASER", 7, 16},       {u"IMAGE_CURSOR_ZOOM_IN", 9, 9},
    {u"IMAGE_CURSOR_ZOOM_OUT", 9, 9},      {u"IMAGE_CURSOR_INVALID", 15, 15},
    {u"IMAGE_CURSOR_HAND", 5, 0},          {u"IMAGE_CURSOR_ANIMATION", 5, 0},
    {u"IMAGE_CURSOR_HYPERLINK", 5, 0},     {u"IMAGE_CURSOR_CLONE", 5, 0},
    {u"IMAGE_CURSOR_AUDIO", 5, 0},         {u"IMAGE_CURSOR_COMPLEX", 5, 0},
    {u"IMAGE_CURSOR_FILL", 2, 18},         {u"IMAGE_CURSOR_BRUSH", 2, 2},
};

} // namespace

KOMCursorManager* KOMCursorManager::Create(ImageSource source)
{
    auto* manager = new (std::nothrow) KOMCursorManager();
    if (manager == nullptr) return nullptr;
    try {
        manager->Load(source != nullptr ? source : KDKGetImage);
    } catch (const std::bad_alloc&) {
        manager->Release();
        return nullptr;
    }
    return manager;
}

void KOMCursorManager::Load(ImageSource source)
{
    for (const CursorEntry& entry : kCursors) {
        KDKPtr<KGSImage> image;
        if (!source(entry.name, &image) || !image.IsValid()) {
            // Left out: the name answers null, as an unknown one does.
            if (KDKDebug.IsValid())
                KDKDebug->Log(__FILE__, __LINE__, "KOMCursorManager::KOMCursorManager", KOS_LOG_FAILURE, KOS_LOG_RING,
                              0, this, u"cursor image %ls is missing", entry.name);
            continue;
        }
        m_cursors[entry.name] = Cursor{image, {entry.x, entry.y}};
    }

    std::vector<std::u16string> names;
    for (const auto& [name, cursor] : m_cursors) names.push_back(name);
    for (const std::u16string& name : names) {
        KOS_POINTF hotSpot{};
        KGSImage* image = GetCursor(name.c_str(), &hotSpot, false);
        KDKPtr<KGSImage> grey;
        if (image != nullptr && KDKCreateGrayImage(image, &grey)) m_cursors[name + kGreySuffix] = Cursor{grey, hotSpot};
    }
}

KGSImage* KOMCursorManager::GetCursor(const char16_t* name, KOS_POINTF* hotSpot, bool grey)
{
    if (name == nullptr) return nullptr;
    auto it = m_cursors.end();
    if (grey) it = m_cursors.find(std::u16string(name) + kGreySuffix);
    if (it == m_cursors.end()) it = m_cursors.find(name);
    if (it == m_cursors.end()) return nullptr;
    if (hotSpot != nullptr) *hotSpot = it->second.hotSpot;
    return it->second.image.Get();
}
