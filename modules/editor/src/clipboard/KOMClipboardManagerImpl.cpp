#include "KOMClipboardManagerImpl.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "KOMClipboardRecords.h"
#include "KOMDocumentFiles.h"
#include "KOMEditorGlobals.h"
#include "KOMFileTypes.h"
#include "KOMGeometryHelpers.h"
#include "KOMHelperSupport.h"
#include "KOMPaste.h"
#include "KOMTextEditorImpl.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKMultimediaDeclarations.h"
#include "kdk/KDKObjectFunctions.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImageManager.h"
#include "kom/KOMEditor.h"
#include "kom/KOMObjectFactory.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr uint32_t kFromEditorData = 0x80000000;
constexpr uint32_t kFromFileList = 0x40000000;
constexpr uint8_t kControlKey = 79;
// The largest side of a rendered picture (objects read from another program may claim any size).
constexpr float kMaxRenderSide = 8192;

KDKPtr<KOSList> NewList()
{
    KDKPtr<KOSList> list;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateList(&list);
    return list;
}

std::vector<std::u16string> FileNames(KWSClipboard* clipboard)
{
    std::vector<std::u16string> names;
    KDKPtr<KOSInterface> data;
    if (!clipboard->IsFormatAvailable(KWS_CLIPBOARD_FILE_LIST) || !clipboard->GetData(KWS_CLIPBOARD_FILE_LIST, &data))
        return names;
    KDKPtr<KOSCollection> list = KOMQuery<KOSCollection>(data.Get(), IID_KOSList);
    KOMForEach(list.Get(), [&](KOSInterface* item) {
        if (KDKPtr<KOSString> name = KOMQuery<KOSString>(item, IID_KOSString); name.IsValid())
            names.push_back(KOMText(name.Get()));
    });
    return names;
}

// 1 a picture or clip, 8 a document, 0 anything else.
uint32_t ClassOfFile(const std::u16string& path)
{
    const std::u16string extension = KOMExtensionOf(path.c_str());
    if (IsPictureFile(path.c_str()) || IsMultimediaExtension(extension.c_str())) return 1;
    return IsDocumentExtension(extension.c_str()) ? 8 : 0;
}

float Side(float length)
{
    if (!std::isfinite(length) || length < 1) return 1;
    return std::min(std::ceil(length), kMaxRenderSide);
}

bool HandOut(KOSList* list, KOSList** out)
{
    if (list == nullptr || list->IsEmpty()) return false;
    *out = list;
    list->AddRef();
    return true;
}

} // namespace

KOMClipboardManagerImpl::Slot& KOMClipboardManagerImpl::SlotOf(KWSClipboard* clipboard)
{
    return clipboard != nullptr && clipboard->IsDragClipboard() == 1 ? m_drag : m_clipboard;
}

void KOMClipboardManagerImpl::StoreObjects(uint32_t clipboardKind, uint32_t contentKind, uint32_t dropKind,
                                           KOSList* objects)
{
    Slot& slot = clipboardKind == 1 ? m_drag : m_clipboard;
    if (clipboardKind == 1) m_localDrag = true;
    slot.contentKind = contentKind;
    slot.dropKind = dropKind;
    KDKPtr<KOSList> copies = NewList();
    if (copies.IsValid())
        KOMForEach(objects, [&](KOSInterface* item) {
            KDKPtr<KOSObject> object = KOMQuery<KOSObject>(item, IID_KOSObject);
            KDKPtr<KOSObject> copy;
            if (object.IsValid() && object->Clone(&copy) && copy.IsValid()) copies->AddTail(copy.Get());
        });
    slot.objects = copies;
}

bool KOMClipboardManagerImpl::RenderObjectsToGraphics(KWSClipboard* clipboard, KOSList* objects, bool metafile,
                                                      uint32_t background, KGSGraphics** out)
{
    *out = nullptr;
    KDKPtr<KGSGraphicsFactory> graphics = KOMRootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    if (objects == nullptr || !graphics.IsValid() || !KDKGeometryFactory.IsValid()) return false;
    const bool pageMode = clipboard != nullptr && SlotOf(clipboard).contentKind != KOM_PASTE_OBJECTS;

    std::vector<KDKPtr<KOMObject>> drawn;
    KOMForEach(objects, [&](KOSInterface* item) {
        if (pageMode && !drawn.empty()) return;
        if (KDKPtr<KOMObject> object = KOMQuery<KOMObject>(item, IID_KOMObject); object.IsValid())
            drawn.push_back(object);
    });
    KOSRECT bounds{0, 0, 0, 0};
    for (size_t i = 0; i < drawn.size(); ++i) {
        KOSRECT r{};
        drawn[i]->GetBoundingRect(&r);
        if (i == 0) bounds = r;
        else KDKUnionRect(&bounds, bounds, r);
    }
    if (!std::isfinite(bounds.left) || !std::isfinite(bounds.top)) bounds.left = bounds.top = 0;
    KDKPtr<KOSTransform> translation;
    if (!KDKGeometryFactory->CreateTranslation(-bounds.left, -bounds.top, &translation)) return false;

    // Empty bounds still give a picture of one pixel, and the fill covers every pixel.
    const float width = Side(bounds.right - bounds.left), height = Side(bounds.bottom - bounds.top);
    KDKPtr<KGSGraphics> context;
    if (metafile) {
        if (!graphics->CreateMetafileGraphics(&context)) return false;
    } else {
        if (!graphics->CreateBitmapGraphics(static_cast<uint32_t>(width), static_cast<uint32_t>(height), &context))
            return false;
        if (!pageMode && (background >> 24) != 0) context->FillRectangle(0, 0, width, height, background);
    }
    KOMSettingsManager* settings = KOMEditorModule().settingsManager.Get();
    context->SetSmoothing(settings != nullptr && settings->GetAntialiasing());
    context->SetTransform(translation.Get());
    for (const KDKPtr<KOMObject>& object : drawn) object->Draw(context.Get(), 0);
    context->SetSmoothing(false);
    context->SetTransform(nullptr);
    *out = context.Get();
    (*out)->AddRef();
    return true;
}

KDKPtr<KGSImage> KOMClipboardManagerImpl::RenderedImage(KWSClipboard* clipboard, KOSList* objects, bool metafile,
                                                        uint32_t background, KDKPtr<KGSGraphics>& context)
{
    KGSImage* lent = nullptr; // the context's own
    if (objects == nullptr || !RenderObjectsToGraphics(clipboard, objects, metafile, background, &context) ||
        !context->GetImage(&lent) || lent == nullptr)
        return {};
    KDKPtr<KGSImage> image = lent;
    context.Release(); // ends the drawing, which brings the image up to date
    return image;
}

void KOMClipboardManagerImpl::RenderFormat(KWSClipboard* clipboard, uint32_t format, uint32_t background)
{
    if (clipboard == nullptr) return;
    Slot& slot = SlotOf(clipboard);
    if (!slot.objects.IsValid()) return;
    if (format == KWS_CLIPBOARD_FILE_LIST) {
        // The files of the attachments the records carry, as they are (no copies).
        KDKPtr<KOSList> files = NewList();
        if (!files.IsValid()) return;
        for (const std::u16string& path : KOMAttachmentPaths(slot.objects.Get())) {
            KDKPtr<KOSString> name;
            if (KOMMakeString(path, &name)) files->AddTail(name.Get());
        }
        clipboard->SetData(format, files.Get());
        return;
    }
    KDKPtr<KOSObject> copy;
    if (!slot.objects->Clone(&copy)) return;
    KDKPtr<KOSList> list = KOMQuery<KOSList>(copy.Get(), IID_KOSList);
    if (format == KWS_CLIPBOARD_BITMAP || format == KWS_CLIPBOARD_METAFILE) {
        const bool metafile = format == KWS_CLIPBOARD_METAFILE;
        KDKPtr<KGSGraphics> context;
        KDKPtr<KGSImage> image = RenderedImage(clipboard, list.Get(), metafile, background, context);
        if (image.IsValid()) clipboard->SetData(format, image.Get());
    } else if (format == KOMEditorModule().clipboardFormat && format != 0 && !m_reading) {
        SaveInkToClipboard(clipboard);
    }
}

void KOMClipboardManagerImpl::RenderObjectsToBitmap(KOSList* objects, uint32_t background, KGSImage** out)
{
    if (out == nullptr) return;
    *out = nullptr;
    KDKPtr<KGSGraphics> context;
    KDKPtr<KGSImage> image = RenderedImage(nullptr, objects, false, background, context);
    KDKPtr<KOSObject> copy;
    if (!image.IsValid() || !image->Clone(&copy) || !copy.IsValid()) return;
    copy->QueryInterface(&IID_KGSImage, reinterpret_cast<void**>(out));
}

void KOMClipboardManagerImpl::SaveInkToClipboard(KWSClipboard* clipboard)
{
    Slot& slot = SlotOf(clipboard);
    if (!slot.objects.IsValid() || !KDKObjectFactory.IsValid()) return;
    KOMClipboardWriter writer;
    writer.U32(slot.contentKind);
    writer.U32(slot.dropKind);
    writer.U32(slot.objects->GetCount());
    KOMForEach(slot.objects.Get(), [&](KOSInterface* item) {
        KDKPtr<KOMObject> object = KOMQuery<KOMObject>(item, IID_KOMObject);
        writer.SaveKOMObjectToMemoryIO(object.Get());
    });
    KDKPtr<KOSData> data;
    const std::vector<uint8_t>& bytes = writer.Bytes();
    if (!KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), false, &data)) {
        if (KDKDebug.IsValid())
            KDKDebug->Log(__FILE__, __LINE__, "KOMClipboardManagerImpl::SaveInkToClipboard", KOS_LOG_FAILURE,
                          KOS_LOG_RING, 0, this, u"Failed to allocate memory of size %d\n",
                          static_cast<uint32_t>(bytes.size()));
        return;
    }
    if (clipboard->SetData(KOMEditorModule().clipboardFormat, data.Get())) slot.written = bytes;
}

KOMClipboardManagerImpl::InkRead KOMClipboardManagerImpl::LoadInkFromClipboard(KWSClipboard* clipboard,
                                                                                bool withObjects)
{
    const bool reading = m_reading;
    m_reading = true;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{m_reading, reading};

    Slot& slot = SlotOf(clipboard);
    KDKPtr<KOSInterface> got;
    KDKPtr<KOSData> data;
    const uint32_t format = KOMEditorModule().clipboardFormat;
    if (format == 0 || !clipboard->GetData(format, &got) ||
        !(data = KOMQuery<KOSData>(got.Get(), IID_KOSData)).IsValid()) {
        if (clipboard->IsDragClipboard() == 1 && !m_localDrag && KDKDebug.IsValid())
            KDKDebug->Log(__FILE__, __LINE__, "KOMClipboardManagerImpl::LoadInkFromClipboard", KOS_LOG_FAILURE,
                          KOS_LOG_RING, 0, this, u"Clipboard->GetData() FAILED for DropTarget");
        return InkRead::Nothing;
    }
    const uint32_t size = data->GetSize();
    const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
    if (size < 8 || bytes == nullptr) return InkRead::Nothing;

    KOMClipboardReader reader(bytes, size);
    if (slot.written.size() != size || !std::equal(slot.written.begin(), slot.written.end(), bytes))
        reader.FromAnotherProcess(FileNames(clipboard));
    uint32_t contentKind = 0, dropKind = 0, count = 0;
    reader.ReadU32(&contentKind);
    reader.ReadU32(&dropKind);
    if (!withObjects) {
        slot.contentKind = contentKind;
        slot.dropKind = dropKind;
        return InkRead::Read;
    }
    // Read whole or not at all: a payload that fails must not leave the slot's older objects
    // standing under its kinds.
    KDKPtr<KOSList> list = NewList();
    bool ok = list.IsValid() && reader.ReadU32(&count);
    for (uint32_t i = 0; ok && i < count; ++i) {
        KDKPtr<KOMObject> object;
        ok = reader.LoadKOMObjectFromMemory(&object);
        if (ok) list->AddTail(object.Get());
    }
    if (!ok) {
        slot = Slot{};
        return InkRead::Failed;
    }
    slot.contentKind = contentKind;
    slot.dropKind = dropKind;
    slot.objects = list;
    return InkRead::Read;
}

uint32_t KOMClipboardManagerImpl::GetStoredContentKind(KWSClipboard* clipboard)
{
    LoadInkFromClipboard(clipboard, false);
    return SlotOf(clipboard).contentKind;
}

uint32_t KOMClipboardManagerImpl::GetStoredDropKind(KWSClipboard* clipboard)
{
    LoadInkFromClipboard(clipboard, false);
    return SlotOf(clipboard).dropKind;
}

KDKPtr<KOSList> KOMClipboardManagerImpl::GetStoredObjects(KWSClipboard* clipboard, bool readFirst)
{
    if (readFirst && LoadInkFromClipboard(clipboard, true) == InkRead::Failed) return {};
    Slot& slot = SlotOf(clipboard);
    if (!slot.objects.IsValid()) return {};
    KDKPtr<KOSObject> copy;
    if (!(readFirst ? KDKCloneCollection(slot.objects.Get(), &copy) : slot.objects->Clone(&copy))) return {};
    return KOMQuery<KOSList>(copy.Get(), IID_KOSList);
}

uint32_t KOMClipboardManagerImpl::GetDropEffect(uint32_t allowed)
{
    if ((allowed & 2) != 0) {
        const bool control = KDKWindowSystem.IsValid() && (KDKWindowSystem->GetKeyState(kControlKey) & 1) != 0;
        return control ? 1 : 2;
    }
    return (allowed & 1) != 0 ? 1 : 0;
}

uint32_t KOMClipboardManagerImpl::GetContentKind(KWSClipboard* clipboard, uint32_t accepted, bool* own, bool tagged)
{
    const uint32_t format = KOMEditorModule().clipboardFormat;
    const bool records = format != 0 && clipboard->IsFormatAvailable(format);
    if (records) {
        const uint32_t kind = GetStoredContentKind(clipboard);
        if ((accepted & kind) != 0) {
            if (own != nullptr) *own = true;
            return tagged ? kind | kFromEditorData : kind;
        }
    }
    // Beside the editor's records, the file list holds the records' attachments, not files to paste.
    if (!records && clipboard->IsFormatAvailable(KWS_CLIPBOARD_FILE_LIST)) {
        uint32_t kind = 0;
        bool first = true;
        for (const std::u16string& name : FileNames(clipboard)) {
            const uint32_t c = ClassOfFile(name);
            if (first) kind = c;
            else if (c != kind) {
                kind = 0;
                break;
            }
            first = false;
        }
        if ((accepted & kind) != 0) return tagged ? kind | kFromFileList : kind;
    }
    if ((accepted & KOM_PASTE_OBJECTS) != 0)
        for (uint32_t f : {KWS_CLIPBOARD_METAFILE, KWS_CLIPBOARD_BITMAP, KWS_CLIPBOARD_TEXT, KWS_CLIPBOARD_RICH_TEXT})
            if (clipboard->IsFormatAvailable(f)) return KOM_PASTE_OBJECTS;
    return 0;
}

uint32_t KOMClipboardManagerImpl::GetPasteContentKind(KWSClipboard* clipboard, uint32_t accepted, bool* ownFormat)
{
    if (ownFormat != nullptr) *ownFormat = false;
    return clipboard != nullptr ? GetContentKind(clipboard, accepted, ownFormat, false) : 0;
}

uint32_t KOMClipboardManagerImpl::GetDropContentKind(KWSClipboard* clipboard, uint32_t accepted, bool* out)
{
    if (out != nullptr) *out = false;
    const uint32_t format = KOMEditorModule().clipboardFormat;
    if (clipboard == nullptr || format == 0 || !clipboard->IsFormatAvailable(format)) return 0;
    return (accepted & GetStoredContentKind(clipboard)) != 0 ? GetStoredDropKind(clipboard) : 0;
}

bool KOMClipboardManagerImpl::ReadObjects(KWSClipboard* clipboard, KOMObject* page, uint32_t accepted,
                                          uint32_t imageFlags, KOSList** out, bool* fromFiles, KOSString** unplayable)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (fromFiles != nullptr) *fromFiles = false;
    if (clipboard == nullptr) return false;
    bool own = false;
    const uint32_t kind = GetContentKind(clipboard, accepted, &own, true);
    if (kind == 0) return false;
    if ((kind & kFromEditorData) != 0) {
        KDKPtr<KOSList> objects = GetStoredObjects(clipboard, true);
        return HandOut(objects.Get(), out);
    }
    if ((kind & kFromFileList) != 0 && clipboard->IsFormatAvailable(KWS_CLIPBOARD_FILE_LIST)) {
        if (fromFiles != nullptr) *fromFiles = true;
        if (ReadFiles(clipboard, page, kind, imageFlags, out, unplayable)) return true;
    }
    if ((kind & KOM_PASTE_OBJECTS) != 0) return ReadStandardFormats(clipboard, page, imageFlags, out);
    return false;
}

bool KOMClipboardManagerImpl::ReadFiles(KWSClipboard* clipboard, KOMObject* page, uint32_t kind, uint32_t imageFlags,
                                        KOSList** out, KOSString** unplayable)
{
    const std::vector<std::u16string> names = FileNames(clipboard);
    if (names.empty()) return false;
    KDKPtr<KOSList> list = NewList();
    if (!list.IsValid()) return false;
    if ((kind & KOM_PASTE_FILES) != 0) {
        for (const std::u16string& name : names) {
            KDKPtr<KOSString> text;
            if (KOMMakeString(name, &text)) list->AddTail(text.Get());
        }
        return HandOut(list.Get(), out);
    }
    KDKPtr<KGSGraphicsFactory> graphics = KOMRootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    KDKPtr<KGSImageManager> images = KOMRootService<KGSImageManager>(IID_KGSImageManager);
    KDKPtr<KOSString> source;
    for (const std::u16string& name : names) {
        const std::u16string extension = KOMExtensionOf(name.c_str());
        if (!KOMMakeString(name, &source)) continue;
        KDKPtr<KOMObject> object;
        if (IsPictureFile(name.c_str())) {
            KDKPtr<KOSIO> stream;
            KDKPtr<KOSString> type;
            KDKPtr<KGSImage> image;
            if (!graphics.IsValid() || !images.IsValid() || !KDKIOFactory.IsValid() ||
                !images->GetImageTypeForExtension(extension.c_str(), &type) || !type.IsValid() ||
                !KDKIOFactory->CreateFileIO(&stream) || !stream->Open(name.c_str(), 1) ||
                !graphics->LoadImage(stream.Get(), type->GetBuffer(), &image) || !image.IsValid() ||
                image->GetWidth() == 0 || image->GetHeight() == 0)
                continue;
            object.Attach(CreateImageObject(image.Get(), (imageFlags & 0xFFFFFF00) | 2));
        } else if (IsMultimediaExtension(extension.c_str())) {
            bool noClip = false;
            object.Attach(CreateClipObject(name.c_str(), extension.c_str(), &noClip));
            if (noClip && clipboard->IsDragClipboard() == 0 && unplayable != nullptr && names.size() == 1)
                KOMMakeString(extension, unplayable);
            if (!object.IsValid()) continue;
            FitObjectToPage(KOMQuery<KOMPageObject>(page, IID_KOMPageObject).Get(), object.Get(), false);
        }
        if (!object.IsValid()) continue;
        object->SetMetaData(u"SOURCE_FILE", source.Get(), 7);
        list->AddTail(object.Get());
    }
    return HandOut(list.Get(), out);
}

bool KOMClipboardManagerImpl::ReadStandardFormats(KWSClipboard* clipboard, KOMObject* page, uint32_t imageFlags,
                                                  KOSList** out)
{
    KDKPtr<KOMObjectFactory> factory = KOMRootService<KOMObjectFactory>(IID_KOMObjectFactory);
    KDKPtr<KGSGraphicsFactory> graphics = KOMRootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    KOSRECT bounds{0, 0, KOM_PAGE_WIDTH, KOM_PAGE_HEIGHT};
    if (page != nullptr) page->GetBoundingRect(&bounds);
    const auto textBox = [&](const char16_t* rich, KDKPtr<KOMObject>& object) {
        const float right = std::ceil(bounds.right * 0.4f), bottom = std::ceil(bounds.bottom * 0.4f);
        if (factory.IsValid()) factory->CreateText(0, 0, right, bottom, 1.0f, 0, 0, 0, 0xFF, rich, &object);
    };

    KDKPtr<KOMObject> object;
    bool offered = false;
    for (uint32_t format : {KWS_CLIPBOARD_RICH_TEXT, KWS_CLIPBOARD_METAFILE, KWS_CLIPBOARD_BITMAP, KWS_CLIPBOARD_TEXT}) {
        KDKPtr<KOSInterface> data;
        if (!clipboard->IsFormatAvailable(format) || !clipboard->GetData(format, &data) || !data.IsValid()) continue;
        offered = true;
        if (format == KWS_CLIPBOARD_METAFILE || format == KWS_CLIPBOARD_BITMAP) {
            KDKPtr<KGSImage> image = KOMQuery<KGSImage>(data.Get(), IID_KGSImage);
            if (image.IsValid()) object.Attach(CreateImageObject(image.Get(), (imageFlags & 0xFFFFFF00) | 1));
            break;
        }
        KDKPtr<KOSString> text = KOMQuery<KOSString>(data.Get(), IID_KOSString);
        if (!text.IsValid()) break;
        if (format == KWS_CLIPBOARD_RICH_TEXT) {
            textBox(text->GetBuffer(), object);
            break;
        }
        // Plain text takes the text editor's current formatting where it has one.
        std::u16string face;
        KDKPtr<KOSString> expanded;
        if (KDKObjectFactory.IsValid() && KDKObjectFactory->ExpandString(u"%DEFAULT_FONT%", &expanded))
            face = KOMText(expanded.Get());
        float size = 18;
        uint32_t colour = 0xFF000000, style = 0, alignment = 8;
        KDKPtr<KOMEditor> editor = KOMQuery<KOMEditor>(KOMEditorModule().textEditor.Get(), IID_KOMEditor);
        const uint32_t mask = editor.IsValid() ? editor->GetSupportedProperties() : 0;
        if ((mask & 0x100) != 0) {
            KDKPtr<KOSString> editorFace;
            if (editor->GetFontFace(&editorFace)) face = KOMText(editorFace.Get());
        }
        if ((mask & 0x400) != 0) colour = editor->GetTextColor();
        if ((mask & 0x800) != 0) style = editor->GetTextStyles() & editor->GetTextStyleMask();
        if ((mask & 0x200) != 0) size = editor->GetFontSize();
        if ((mask & 0x1000) != 0) {
            const uint32_t a = editor->GetAlignment();
            alignment = a == 1 ? 32 : a == 2 ? 16 : 8;
        }
        KDKPtr<KOSString> rich;
        if (graphics.IsValid() &&
            graphics->CreateRichText(text->GetBuffer(), face.c_str(), size, colour, style, alignment, &rich) &&
            rich.IsValid())
            textBox(rich->GetBuffer(), object);
        break;
    }
    if (!offered || !object.IsValid()) return false;
    KDKPtr<KOSList> list = NewList();
    if (!list.IsValid()) return false;
    list->AddTail(object.Get());
    return HandOut(list.Get(), out);
}

void KOMClipboardManagerImpl::ClearDragObjects(bool keepLocalDrag)
{
    if (keepLocalDrag && m_localDrag) return;
    m_drag = Slot{};
    m_reading = false;
    m_localDrag = false;
}
