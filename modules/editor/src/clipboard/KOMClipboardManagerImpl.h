// KOMClipboardManagerImpl: document objects and pages through the desktop's clipboard and drag
// and drop. Copies are kept in one of two slots (the clipboard's, the running drag's) and only
// turned into a bitmap, a metafile or the editor object format when somebody asks for that format.
// Reading takes the editor object data of other processes (KOMClipboardRecords.h), file lists,
// rich text, pictures and text. Runs on the window thread that owns the clipboard; no locks.
#pragma once

#include <cstdint>
#include <vector>

#include "KOMEditorCounted.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMEditorTypes.h"

class KGSGraphics;

class KOMClipboardManagerImpl final : public KOMEditorCounted<KOMClipboardManager> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KOMClipboardManager, IID_KOSInterface);
    }
    void StoreObjects(uint32_t clipboardKind, uint32_t contentKind, uint32_t dropKind, KOSList* objects) override;
    void RenderFormat(KWSClipboard* clipboard, uint32_t format, uint32_t background) override;
    void RenderObjectsToBitmap(KOSList* objects, uint32_t background, KGSImage** out) override;
    uint32_t GetDropEffect(uint32_t allowedEffects) override;
    uint32_t GetPasteContentKind(KWSClipboard* clipboard, uint32_t acceptedKinds, bool* ownFormat) override;
    uint32_t GetDropContentKind(KWSClipboard* clipboard, uint32_t acceptedKinds, bool* out) override;
    bool ReadObjects(KWSClipboard* clipboard, KOMObject* page, uint32_t acceptedKinds, uint32_t imageFlags,
                     KOSList** out, bool* fromFiles, KOSString** unplayable) override;
    void ClearDragObjects(bool keepLocalDrag) override;

    // Draws the list into a new bitmap (or metafile) context: the union of the objects, or the
    // first page when the slot of `clipboard` holds pages. At least 1 × 1 pixel.
    bool RenderObjectsToGraphics(KWSClipboard* clipboard, KOSList* objects, bool metafile, uint32_t background,
                                 KGSGraphics** out);
    // Puts the slot's objects on the clipboard in the editor object format.
    void SaveInkToClipboard(KWSClipboard* clipboard);

    // What reading the editor object format did to the slot.
    enum class InkRead { Nothing, Read, Failed };
    // Reads the editor object data of `clipboard` into its slot: the kinds, and with
    // `withObjects` the objects. Data this process renders itself reads as Nothing and leaves the
    // slot alone; data that does not read empties the slot.
    InkRead LoadInkFromClipboard(KWSClipboard* clipboard, bool withObjects);

private:
    struct Slot {
        uint32_t contentKind = 0;
        uint32_t dropKind = 0;
        KDKPtr<KOSList> objects;
        // The records this process last put on the clipboard: records read back that are not
        // these bytes come from another process.
        std::vector<uint8_t> written;
    };

    Slot& SlotOf(KWSClipboard* clipboard);
    // The picture RenderObjectsToGraphics drew, with `context` (which it uses) ended.
    KDKPtr<KGSImage> RenderedImage(KWSClipboard* clipboard, KOSList* objects, bool metafile, uint32_t background,
                                   KDKPtr<KGSGraphics>& context);
    uint32_t GetContentKind(KWSClipboard* clipboard, uint32_t accepted, bool* own, bool tagged);
    uint32_t GetStoredContentKind(KWSClipboard* clipboard);
    uint32_t GetStoredDropKind(KWSClipboard* clipboard);
    KDKPtr<KOSList> GetStoredObjects(KWSClipboard* clipboard, bool readFirst);
    bool ReadFiles(KWSClipboard* clipboard, KOMObject* page, uint32_t kind, uint32_t imageFlags, KOSList** out,
                   KOSString** unplayable);
    bool ReadStandardFormats(KWSClipboard* clipboard, KOMObject* page, uint32_t imageFlags, KOSList** out);

    Slot m_clipboard;
    Slot m_drag;
    bool m_reading = false;
    bool m_localDrag = false;
};
