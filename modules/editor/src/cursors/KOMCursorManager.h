// KOMCursorManager: the editor's 22 cursor pictures with their hot spots, each also as a grey
// copy under its name followed by "GRAYSCALE". Everything is loaded once, at construction, from
// the module's image table; the manager keeps every image for its whole life. One per process,
// held by the module (not registered in the root).
#pragma once

#include <map>
#include <string>

#include "KOMEditorCounted.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "kos/KOSGeometry.h"

class KOMCursorManager final : public KOMEditorCounted<KOSInterface> {
public:
    // Fetches a picture by name with a reference for the caller; false when there is none.
    using ImageSource = bool (*)(const char16_t* name, KGSImage** out);

    // Loads the pictures through `source` (the module's image table by default). A picture the
    // source lacks is left out and logged; its name then answers null. Null when out of memory.
    static KOMCursorManager* Create(ImageSource source = nullptr);

    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }

    // The cursor picture of `name` (borrowed: valid while the manager lives) and its hot spot in
    // `hotSpot`. With `grey`, the grey copy when there is one, else the picture itself. Null for
    // an unknown name, with `hotSpot` untouched.
    KGSImage* GetCursor(const char16_t* name, KOS_POINTF* hotSpot, bool grey);

private:
    KOMCursorManager() = default;
    void Load(ImageSource source);

    struct Cursor {
        KDKPtr<KGSImage> image;
        KOS_POINTF hotSpot;
    };
    std::map<std::u16string, Cursor> m_cursors;
};
