#include "KSABackgroundDialog.h"
#include "KSAModalDialogRun.h"

#include <mutex>

#include "KOMDocumentFiles.h"
#include "KOMDocumentWindows.h"
#include "KOMEditorGlobals.h"
#include "KOMFileFilters.h"
#include "KOMFilePaths.h"
#include "KOMFileTypes.h"
#include "KOMGeometryHelpers.h"
#include "KOMHelperSupport.h"
#include "KSAPagePreview.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMTypes.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSColorWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr uint32_t kBackgroundPlace = KOM_BACKGROUND_PLACE;
constexpr uint32_t kBackgroundMixedColour = 0xFFFFFFFF;
// Content kinds the clipboard manager reads for a drop: objects, pages and backgrounds.
constexpr uint32_t kBackgroundDropKinds = 7;

std::mutex g_backgroundHookLock;
KSAPageBackgroundDlg::ShownHook g_backgroundHook;

// Takes every object out of every layer of the page and every region area off it.
void BackgroundEmptyPage(KOMPageObject* page)
{
    if (page == nullptr) return;
    for (uint32_t i = 0, n = page->GetChildCount(); i < n; ++i) {
        KDKPtr<KOMObject> child;
        if (!page->GetChild(i, &child)) continue;
        KDKPtr<KOMLayerObject> layer = KOMQuery<KOMLayerObject>(child.Get(), IID_KOMLayerObject);
        if (!layer.IsValid()) continue;
        for (uint32_t count = layer->GetChildCount(); count > 0; --count) layer->RemoveObjectAt(count - 1);
    }
    if (KDKPtr<KOMRegion> region = KOMQuery<KOMRegion>(page, IID_KOMRegion); region.IsValid()) region->RemoveAllAreas();
}

} // namespace

void KSAPageBackgroundDlg::SetShownHook(ShownHook hook)
{
    std::lock_guard hold(g_backgroundHookLock);
    g_backgroundHook = std::move(hook);
}

KSAPageBackgroundDlg::KSAPageBackgroundDlg(KOMDocumentObject* document, KOMGroupObject* selectedPages,
                                           bool currentPageMode)
    : m_document(document), m_selectedPages(selectedPages), m_currentPageMode(currentPageMode)
{
    KDKPtr<KOMPageObject> source;
    if (m_currentPageMode) {
        if (m_document != nullptr) m_document->GetCurrentPage(&source);
    } else if (m_selectedPages != nullptr && m_selectedPages->GetChildCount() > 0) {
        KDKPtr<KOMObject> last;
        if (m_selectedPages->GetChild(m_selectedPages->GetChildCount() - 1, &last))
            source = KOMQuery<KOMPageObject>(last.Get(), IID_KOMPageObject);
    }
    m_previewPage = KSAClonePage(source.Get());
    BackgroundEmptyPage(m_previewPage.Get());
    m_openingPage = KSAClonePage(m_previewPage.Get());
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateList(&m_targetPages);
    m_placeItem = ItemID(u"ITEM_BACKGROUND_MODE_PLACE");
    m_stretchItem = ItemID(u"ITEM_BACKGROUND_MODE_STRETCH");
    m_tileItem = ItemID(u"ITEM_BACKGROUND_MODE_TILE");
    m_centerItem = ItemID(u"ITEM_BACKGROUND_MODE_CENTER");
    auto allocate = [] { return KDKWindowSystem.IsValid() ? KDKWindowSystem->AllocateCommandID() : KWS_NO_COMMAND_ID; };
    m_noneItem = allocate();
    m_currentItem = allocate();
    m_clearItem = allocate();
}

KSAPageBackgroundDlg::~KSAPageBackgroundDlg()
{
    ReleaseControls();
    for (const uint16_t id : {m_noneItem, m_currentItem, m_clearItem})
        if (id != KWS_NO_COMMAND_ID && KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(id);
}

uint16_t KSAPageBackgroundDlg::ItemID(const char16_t* name) const
{
    return KDKWindowTable.IsValid() ? KDKWindowTable->GetCommandID(name) : KWS_NO_COMMAND_ID;
}

bool KSAPageBackgroundDlg::IsOwn(KWSWindow* window, KWSWindow* control) const
{
    return window != nullptr && control != nullptr && window->GetID() == control->GetID();
}

bool KSAPageBackgroundDlg::GetTargetPages(KOSList** out)
{
    *out = m_targetPages.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

bool KSAPageBackgroundDlg::GetPreviewPage(KOMPageObject** out)
{
    *out = m_previewPage.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

uint32_t KSAPageBackgroundDlg::DoModal(KWSWindow* owner)
{
    uint32_t result = 2;
    if (m_window != nullptr || !m_previewPage.IsValid() || !KDKWindowTable.IsValid() || !m_listener.IsValid())
        return result;
    const uint32_t ended = KSARunModalLayout(u"LAYOUT_PAGE_BACKGROUND", KSA_DIALOG_STYLE, m_window, m_listener.Get(), owner);
    result = ended == 1 ? 1 : 2;
    ReleaseControls();
    return result;
}

void KSAPageBackgroundDlg::ReleaseControls()
{
    m_recent.Detach();
    m_newPagesBox.Release();
    m_preview.Release();
    m_applyToList.Release();
    m_backgroundList.Release();
    m_modeList.Release();
}

void KSAPageBackgroundDlg::OnInitDialog(KWSWindow* window)
{
    if (!IsOwn(window, m_window)) return;
    auto find = [&](const char16_t* name, const GUID& id, auto& out) {
        KDKPtr<KWSWindow> element;
        if (m_window->GetElement(name, true, &element) && element.IsValid())
            element->QueryInterface(&id, reinterpret_cast<void**>(&out));
    };
    find(u"CHECK_BOX_SET_NEW_PAGE_SIZE", IID_KWSButtonWindow, m_newPagesBox);
    m_window->GetElement(u"WINDOW_PREVIEW", true, &m_preview);
    find(u"DROP_DOWN_APPLY_TO", IID_KWSListWindow, m_applyToList);
    find(u"DROP_DOWN_BACKGROUND_LIST", IID_KWSListWindow, m_backgroundList);
    find(u"DROP_DOWN_BACKGROUND_MODE", IID_KWSListWindow, m_modeList);
    if (m_preview.IsValid()) {
        m_preview->BringToFront();
        m_preview->SetDropEnabled(true);
    }
    m_window->SetDefaultButton(1);
    InitFromPages();
    m_recent.Attach(m_backgroundList.Get(), m_currentItem);
    LoadRecentList();

    ShownHook hook;
    {
        std::lock_guard hold(g_backgroundHookLock);
        hook = g_backgroundHook;
    }
    if (hook) hook(*this);
}

void KSAPageBackgroundDlg::InitFromPages()
{
    if (m_newPagesBox.IsValid()) m_newPagesBox->SetChecked(false);
    std::vector<KDKPtr<KOMPageObject>> pages;
    if (m_currentPageMode) {
        if (m_applyToList.IsValid()) {
            m_applyToList->SetSelectedItem(ItemID(u"ITEM_APPLY_TO_PAGE"));
            m_applyToList->RemoveItem(ItemID(u"ITEM_APPLY_TO_SELECTED_PAGES"));
        }
        KDKPtr<KOMPageObject> current;
        if (m_document != nullptr && m_document->GetCurrentPage(&current) && current.IsValid()) pages.push_back(current);
    } else {
        if (m_applyToList.IsValid()) {
            m_applyToList->RemoveItem(ItemID(u"ITEM_APPLY_TO_PAGE"));
            m_applyToList->SetSelectedItem(ItemID(u"ITEM_APPLY_TO_SELECTED_PAGES"));
        }
        KSAForEachPage(m_selectedPages, [&](KOMPageObject* page) { pages.emplace_back(page); });
    }
    uint32_t colour = kBackgroundMixedColour, mode = kBackgroundPlace;
    bool sameColour = true, sameBackground = true, sameMode = true;
    KDKPtr<KOMObject> background;
    for (size_t i = 0; i < pages.size(); ++i) {
        KOMPageObject* page = pages[i].Get();
        if (i == 0) {
            colour = page->GetFillColor();
            background = KSAPageBackground(page);
            mode = page->GetBackgroundMode();
            continue;
        }
        if (page->GetFillColor() != colour) {
            colour = kBackgroundMixedColour;
            sameColour = false;
        }
        if (page->GetBackgroundMode() != mode) {
            mode = kBackgroundPlace;
            sameMode = false;
        }
        if (sameBackground && !KSASameBackground(background.Get(), KSAPageBackground(page).Get())) {
            sameBackground = false;
            background.Release();
        }
    }
    if (mode == KOM_BACKGROUND_NONE) mode = kBackgroundPlace;
    if (m_backgroundList.IsValid()) {
        m_backgroundList->AddItem(m_noneItem, KDKGetString(u"STR_PAGE_BACKGROUND_NONE"), nullptr);
        m_backgroundList->AddItem(m_currentItem, KDKGetString(u"STR_PAGE_BACKGROUND_CURRENT"), nullptr);
        m_backgroundList->AddItem(m_clearItem, KDKGetString(u"STR_PAGE_BACKGROUND_CLEAR"), nullptr);
        m_backgroundList->SetSelectedItem(m_currentItem);
    }
    if (m_previewPage.IsValid()) {
        m_previewPage->SetFillColor(colour);
        m_previewPage->SetBackground(background.Get(), mode);
    }
    ShowMode(mode);
    m_applyColor = sameColour;
    m_applyBackground = sameBackground;
    m_applyMode = sameMode;
}

void KSAPageBackgroundDlg::ShowMode(uint32_t mode)
{
    if (!m_modeList.IsValid()) return;
    if ((mode & KOM_BACKGROUND_STRETCH) != 0) m_modeList->SetSelectedItem(m_stretchItem);
    else if ((mode & KOM_BACKGROUND_TILE) != 0) m_modeList->SetSelectedItem(m_tileItem);
    else if (mode == KOM_BACKGROUND_CENTER) m_modeList->SetSelectedItem(m_centerItem);
    else if (mode == KOM_BACKGROUND_PLACE) m_modeList->SetSelectedItem(m_placeItem);
    else m_modeList->ClearSelection();
}

uint32_t KSAPageBackgroundDlg::ReadMode(uint32_t otherwise) const
{
    if (!m_modeList.IsValid()) return otherwise;
    const uint16_t selected = m_modeList->GetSelectedItem();
    if (selected == KWS_NO_ITEM) return otherwise;
    if (selected == m_placeItem) return KOM_BACKGROUND_PLACE;
    if (selected == m_stretchItem) return KOM_BACKGROUND_STRETCH;
    if (selected == m_tileItem) return KOM_BACKGROUND_TILE;
    if (selected == m_centerItem) return KOM_BACKGROUND_CENTER;
    return otherwise;
}

void KSAPageBackgroundDlg::RedrawPreview()
{
    if (m_preview.IsValid()) m_preview->Redraw(0, nullptr);
}

void KSAPageBackgroundDlg::OnCheckChanged(KWSWindow* window)
{
    if (IsOwn(window, m_newPagesBox.Get())) m_alsoNewPages = m_newPagesBox->IsChecked();
}

void KSAPageBackgroundDlg::OnSelectionChanged(KWSWindow* window)
{
    if (IsOwn(window, m_applyToList.Get())) {
        if (!m_newPagesBox.IsValid()) return;
        if (m_applyToList->GetSelectedItem() == ItemID(u"ITEM_APPLY_TO_NEW_PAGES")) {
            m_newPagesBox->SetChecked(true);
            m_newPagesBox->SetEnabled(false);
            m_alsoNewPages = true;
        } else {
            m_newPagesBox->SetEnabled(true);
        }
    } else if (IsOwn(window, m_modeList.Get())) {
        if (!m_previewPage.IsValid()) return;
        const uint32_t mode = ReadMode(m_previewPage->GetBackgroundMode());
        m_previewPage->SetBackground(KSAPageBackground(m_previewPage.Get()).Get(), mode);
        m_applyMode = true;
        RedrawPreview();
    } else if (IsOwn(window, m_backgroundList.Get())) {
        OnBackgroundSelected();
    }
}

void KSAPageBackgroundDlg::OnBackgroundSelected()
{
    if (!m_previewPage.IsValid() || !m_backgroundList.IsValid()) return;
    uint16_t selected = m_backgroundList->GetSelectedItem();
    if (selected == KWS_NO_ITEM) return;
    KDKPtr<KOMObject> background;
    uint32_t mode = kBackgroundPlace;
    if (selected == m_clearItem) {
        m_recent.RemoveAll();
        m_backgroundList->SetSelectedItem(m_currentItem);
        SaveRecentList();
        selected = m_currentItem;
    }
    std::u16string path;
    if (selected == m_noneItem) {
        m_imagePath.clear();
        if (m_modeList.IsValid()) m_modeList->SetEnabled(false);
        m_applyBackground = true;
    } else if (selected == m_currentItem) {
        m_previewPage = KSAClonePage(m_openingPage.Get());
        if (!m_previewPage.IsValid()) return;
        background = KSAPageBackground(m_previewPage.Get());
        mode = m_previewPage->GetBackgroundMode();
        if (m_modeList.IsValid()) m_modeList->SetEnabled(true);
        m_applyBackground = false;
    } else if (m_recent.PathOfItem(selected, path)) {
        mode = m_recent.ModeOf(path);
        background.Attach(LoadBackgroundImage(path));
        if (!background.IsValid()) {
            RemoveRecent(path);
            SaveRecentList();
        } else {
            m_imagePath = path;
        }
        if (m_modeList.IsValid()) m_modeList->SetEnabled(true);
        m_applyBackground = true;
    } else {
        return;
    }
    m_previewPage->SetBackground(background.Get(), mode);
    ShowMode(mode);
    RedrawPreview();
}

void KSAPageBackgroundDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    // A pressed button (Escape and Return press Cancel and the default button) reports the
    // command as its own, not as the dialog's.
    if (!KSAIsDialogCommand(window, m_window)) return;
    if (command == 1) OnOK();
    else if (command == 2) m_window->EndModal(2);
    else if (command == 4) KDKShowHelp(u"CSH/Background Dialog.htm");
    else if (command == ItemID(u"BUTTON_SET_COLOR")) OnSetColor();
    else if (command == ItemID(u"BUTTON_SET_IMAGE")) OnSetImage();
}

void KSAPageBackgroundDlg::OnSetColor()
{
    if (!KDKWindowFactory.IsValid() || !m_previewPage.IsValid()) return;
    KDKPtr<KWSColorWindow> colours;
    if (!KDKWindowFactory->CreateColorWindow(m_previewPage->GetFillColor(), &colours) || !colours.IsValid()) return;
    if (colours->DoModal(m_window) != 1) return;
    m_previewPage->SetFillColor(colours->GetColor());
    m_applyColor = true;
    RedrawPreview();
}

void KSAPageBackgroundDlg::OnSetImage()
{
    KDKPtr<KOSString> last;
    last.Attach(GetLastPath());
    KOMFileWindow files(false, last.IsValid() ? static_cast<const char16_t*>(last->GetBuffer()) : nullptr);
    BuildPictureFileFilter(&files);
    if (files.Run(m_window) == 1 && m_previewPage.IsValid()) {
        const std::u16string path = files.ChosenPath();
        KDKPtr<KOMObject> picture;
        picture.Attach(LoadBackgroundImage(path));
        if (!picture.IsValid()) {
            KDKMessageBox(m_window, KDKGetString(u"STR_INVALID_FILE_TITLE"), KDKGetString(u"STR_INVALID_FILE_MESSAGE"),
                          0x40001);
        } else {
            const uint32_t mode = ReadMode(m_previewPage->GetBackgroundMode());
            m_previewPage->SetBackground(picture.Get(), mode);
            m_imagePath = path;
            m_applyBackground = true;
            if (m_backgroundList.IsValid()) m_backgroundList->ClearSelection();
            const uint16_t item = AddRecent(path, mode);
            if (m_backgroundList.IsValid() && item != KWS_NO_COMMAND_ID) m_backgroundList->SetSelectedItem(item);
            if (m_modeList.IsValid()) m_modeList->SetEnabled(true);
        }
    }
    RedrawPreview();
}

KOMObject* KSAPageBackgroundDlg::LoadBackgroundImage(const std::u16string& path)
{
    if (KOMExtensionOf(path.c_str()).empty() || !IsPictureFile(path.c_str())) return nullptr;
    return LoadFileAsObject(path.c_str(), KOM_IMAGE_SIZE_1024 | KOM_IMAGE_PLACE_SHRINK);
}

void KSAPageBackgroundDlg::OnOK()
{
    KSACollectScopePages(m_targetPages.Get(), m_applyToList.IsValid() ? m_applyToList->GetSelectedItem() : KWS_NO_ITEM,
                         m_document, m_selectedPages);
    if (!m_imagePath.empty() && m_previewPage.IsValid()) {
        AddRecent(m_imagePath, m_previewPage->GetBackgroundMode());
        SaveRecentList();
    }
    if (m_window != nullptr) m_window->EndModal(1);
}

void KSAPageBackgroundDlg::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (!IsOwn(window, m_preview.Get()) || graphics == nullptr) return;
    KOMPageObject* page = m_dropPreviewShown && m_dropPreviewPage.IsValid() ? m_dropPreviewPage.Get() : m_previewPage.Get();
    KSADrawPagePreview(m_preview.Get(), graphics, page, false);
}

void KSAPageBackgroundDlg::OnDragEnter(KWSWindow* window, uint8_t, float, float, KWSClipboard* data, uint32_t,
                                       uint32_t*)
{
    if (!IsOwn(window, m_preview.Get()) || !m_previewPage.IsValid()) return;
    m_dropPreviewPage.Release();
    m_dropPreviewShown = false;
    m_savedImagePath = m_imagePath;
    if (data == nullptr) return;

    KDKPtr<KOMObject> background;
    bool pageDropped = false;
    uint32_t droppedColour = 0;
    KDKPtr<KOSList> droppedObjects;
    // A page of the editor's own format: its picture, colour and current layer's objects.
    KOMClipboardManager* clipboard = KOMEditorModule().clipboardManager.Get();
    const uint32_t ownFormat = KOMEditorModule().clipboardFormat;
    if (clipboard != nullptr && ownFormat != 0 && data->IsFormatAvailable(ownFormat)) {
        KDKPtr<KOSList> read;
        KDKPtr<KOSString> unplayable;
        bool fromFiles = false;
        KOSInterface* head = nullptr; // borrowed
        if (clipboard->ReadObjects(data, nullptr, kBackgroundDropKinds, 0x100, &read, &fromFiles, &unplayable) && read.IsValid() &&
            read->GetHead(&head)) {
            KDKPtr<KOMPageObject> page = KOMQuery<KOMPageObject>(head, IID_KOMPageObject);
            if (page.IsValid() && page->GetType() == KOM_TYPE_PAGE) {
                pageDropped = true;
                background = KSAPageBackground(page.Get());
                droppedColour = page->GetFillColor();
                KDKPtr<KOMLayerObject> layer;
                if (page->GetCurrentLayer(&layer) && layer.IsValid() && KDKObjectFactory.IsValid() &&
                    KDKObjectFactory->CreateList(&droppedObjects)) {
                    for (uint32_t i = 0, n = layer->GetChildCount(); i < n; ++i) {
                        KDKPtr<KOMObject> child;
                        KDKPtr<KOSObject> copy;
                        if (layer->GetChild(i, &child) && child.IsValid() && child->Clone(&copy) && copy.IsValid())
                            droppedObjects->AddTail(copy.Get());
                    }
                }
            }
        }
    }
    if (!pageDropped) {
        for (const uint32_t format : {KWS_CLIPBOARD_METAFILE, KWS_CLIPBOARD_BITMAP}) {
            KDKPtr<KOSInterface> item;
            if (!data->IsFormatAvailable(format) || !data->GetData(format, &item)) continue;
            if (KDKPtr<KGSImage> image = KOMQuery<KGSImage>(item.Get(), IID_KGSImage); image.IsValid()) {
                KDKPtr<KOMObject> picture;
                picture.Attach(CreateImageObject(image.Get(), 0x201));
                if (picture.IsValid()) background = picture;
            }
        }
        KDKPtr<KOSInterface> files;
        if (data->IsFormatAvailable(KWS_CLIPBOARD_FILE_LIST) && data->GetData(KWS_CLIPBOARD_FILE_LIST, &files)) {
            const bool hadPicture = background.IsValid();
            bool done = false;
            KOMForEach(KOMQuery<KOSCollection>(files.Get(), IID_KOSCollection).Get(), [&](KOSInterface* item) {
                if (done) return;
                KDKPtr<KOSString> path = KOMQuery<KOSString>(item, IID_KOSString);
                if (!path.IsValid()) return;
                const std::u16string text = KOMText(path.Get());
                KDKPtr<KOMObject> picture;
                picture.Attach(LoadBackgroundImage(text));
                if (picture.IsValid()) {
                    background = picture;
                    m_imagePath = text;
                    done = true;
                }
                if (hadPicture) done = true;
            });
        }
    }
    if (background.IsValid()) {
        m_dropPreviewPage = KSAClonePage(m_previewPage.Get());
        BackgroundEmptyPage(m_dropPreviewPage.Get());
        if (m_dropPreviewPage.IsValid()) {
            if (pageDropped) m_dropPreviewPage->SetFillColor(droppedColour);
            m_dropPreviewPage->SetBackground(background.Get(), ReadMode(kBackgroundPlace));
        }
    }
    if (droppedObjects.IsValid() && droppedObjects->GetCount() > 0) {
        if (!m_dropPreviewPage.IsValid()) {
            m_dropPreviewPage = KSAClonePage(m_previewPage.Get());
            if (m_dropPreviewPage.IsValid() && pageDropped) m_dropPreviewPage->SetFillColor(droppedColour);
        }
        KDKPtr<KOMLayerObject> layer;
        if (m_dropPreviewPage.IsValid() && m_dropPreviewPage->GetCurrentLayer(&layer) && layer.IsValid())
            KOMForEach(droppedObjects.Get(), [&](KOSInterface* item) {
                if (auto object = KOMQuery<KOMObject>(item, IID_KOMObject); object.IsValid()) layer->AddObject(object.Get());
            });
    }
}

void KSAPageBackgroundDlg::OnDragOver(KWSWindow* window, uint8_t, float, float, KWSClipboard*, uint32_t effects,
                                      uint32_t* effect)
{
    if (!IsOwn(window, m_preview.Get()) || !m_dropPreviewPage.IsValid()) return;
    if ((effects & 1) != 0 && effect != nullptr) *effect = 1;
    if (!m_dropPreviewShown) {
        m_dropPreviewShown = true;
        RedrawPreview();
    }
}

void KSAPageBackgroundDlg::OnDragLeave(KWSWindow* window, uint8_t, float, float, KWSClipboard*, uint32_t,
                                       uint32_t* effect)
{
    if (!IsOwn(window, m_preview.Get()) || !m_dropPreviewPage.IsValid()) return;
    if (effect != nullptr) *effect = 0;
    m_dropPreviewPage.Release();
    if (m_dropPreviewShown) {
        m_dropPreviewShown = false;
        RedrawPreview();
    }
    m_imagePath = m_savedImagePath;
}

void KSAPageBackgroundDlg::OnDrop(KWSWindow* window, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t*)
{
    if (!IsOwn(window, m_preview.Get()) || !m_dropPreviewPage.IsValid()) return;
    m_dropPreviewShown = false;
    m_applyBackground = true;
    m_imagePath.clear();
    if (m_backgroundList.IsValid()) m_backgroundList->ClearSelection();
    KDKPtr<KOMPageObject> dropped = KSAClonePage(m_dropPreviewPage.Get());
    if (dropped.IsValid()) m_previewPage = dropped;
    m_dropPreviewPage.Release();
}
