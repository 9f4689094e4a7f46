#include "KSAGalleryItemPropertyDlg.h"

#include <algorithm>
#include <cmath>

#include "KSAGalleryManager.h"
#include "KSAGallerySupport.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObject.h"
#include "kom/KOMTypes.h"
#include "kos/KOSString.h"
#include "kws/KWSFileWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSMessageWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSTextWindow.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

// Caption and system menu, centred over the owner.
constexpr uint32_t kDialogStyle = 160;
constexpr uint32_t kDialogPlacement = 34;
// The window system's colour behind the preview.
constexpr uint32_t kPreviewColour = 13;
// Message box styles: warning with OK, and plain OK.
constexpr uint32_t kWarningBox = 0x40001;
constexpr uint32_t kPlainBox = 1;
constexpr uint16_t kCommandOk = 1, kCommandCancel = 2, kCommandHelp = 4;

struct ModeEntryName {
    const char16_t* name;
    uint32_t mode;
};
constexpr ModeEntryName kModes[] = {{u"ITEM_MODE_PLACE", KOM_BACKGROUND_PLACE},
                                    {u"ITEM_MODE_STRETCH", KOM_BACKGROUND_STRETCH},
                                    {u"ITEM_MODE_TILE", KOM_BACKGROUND_TILE},
                                    {u"ITEM_MODE_CENTER", KOM_BACKGROUND_CENTER}};

bool SameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

std::u16string TextOf(KWSTextWindow* edit)
{
    KDKPtr<KOSString> text;
    if (edit == nullptr || !edit->GetWindowText(&text) || !text.IsValid() || text->GetBuffer() == nullptr) return {};
    return text->GetBuffer();
}

template <class I>
KDKPtr<I> Element(KWSWindow* dialog, const char16_t* name, const GUID& id)
{
    KDKPtr<I> out;
    KDKPtr<KWSWindow> element;
    if (dialog != nullptr && dialog->GetElement(name, true, &element) && element.IsValid())
        element->QueryInterface(&id, reinterpret_cast<void**>(&out));
    return out;
}

uint16_t CommandOf(const char16_t* name)
{
    return KDKWindowTable.IsValid() ? KDKWindowTable->GetCommandID(name) : 0xFFFF;
}

} // namespace

KSAGalleryItemPropertyDlg::KSAGalleryItemPropertyDlg(KSAGalleryManager* manager, KSA_ITEM_PROPERTIES& properties)
    : m_manager(manager), m_properties(properties), m_isFolder(properties.kind == KSA_ITEM_FOLDER),
      m_browseCommand(CommandOf(u"BUTTON_BROWSE"))
{
}

std::u16string KSAGalleryItemPropertyDlg::CleanName(std::u16string_view text, bool folder)
{
    std::u16string name(text);
    if (folder) std::erase(name, u'\\');
    KSACutText(name, KSA_ITEM_NAME_LIMIT);
    return name;
}

const char16_t* KSAGalleryItemPropertyDlg::ModeEntry(uint32_t mode)
{
    for (const ModeEntryName& entry : kModes)
        if (entry.mode == mode) return entry.name;
    return u"ITEM_MODE_CENTER";
}

uint32_t KSAGalleryItemPropertyDlg::ModeOfEntry(std::u16string_view entry)
{
    for (const ModeEntryName& known : kModes)
        if (entry == known.name) return known.mode;
    return 0;
}

KDKPtr<KOMPageObject> KSAGalleryItemPropertyDlg::FirstPage(KOMObject* content) { return KSAFirstPage(content); }

uint32_t KSAGalleryItemPropertyDlg::DoModal(KWSWindow* parent)
{
    const char16_t* layout = m_properties.kind == KSA_ITEM_BACKGROUND ? u"LAYOUT_GALLERY_BACKGROUND_ITEM_PROPERTY"
                                                                      : u"LAYOUT_GALLERY_ITEM_PROPERTY";
    if (!KDKWindowTable.IsValid() ||
        !KDKWindowTable->CreateModalDialogWindow(layout, 0, 0, 0, 0, kDialogStyle, kDialogPlacement, &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return 2;
    }
    if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
    uint32_t result = 2;
    {
        const KSAModalRun run(m_window);
        if (!run.Refused()) result = m_window->DoModal(parent);
    }
    if (m_preview.IsValid() && m_listener.IsValid()) m_preview->RemoveListener(m_listener.Get());
    ReleaseControls();
    if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
    m_window->Release();
    m_window = nullptr;
    return result == 1 ? 1 : 2;
}

void KSAGalleryItemPropertyDlg::ReleaseControls()
{
    m_preview.Release();
    m_browse.Release();
    m_ok.Release();
    m_name.Release();
    m_keywords.Release();
    m_mode.Release();
}

void KSAGalleryItemPropertyDlg::OnInitDialog(KWSWindow* window)
{
    if (!SameWindow(window, m_window)) return;
    m_preview = Element<KWSWindow>(m_window, u"WINDOW_PREVIEW_IMAGE", IID_KWSWindow);
    m_browse = Element<KWSWindow>(m_window, u"BUTTON_BROWSE", IID_KWSWindow);
    m_name = Element<KWSEditWindow>(m_window, u"EDIT_NAME", IID_KWSEditWindow);
    m_mode = Element<KWSListWindow>(m_window, u"DROP_DOWN_MODE", IID_KWSListWindow);
    m_keywords = Element<KWSTextWindow>(m_window, u"EDIT_KEYWORDS", IID_KWSTextWindow);
    m_ok = Element<KWSWindow>(m_window, u"BUTTON_OK", IID_KWSWindow);
    // The preview's paint comes to the dialog.
    if (m_preview.IsValid() && m_listener.IsValid()) m_preview->AddListener(m_listener.Get());
    if (m_browse.IsValid() && !m_properties.browseAllowed) m_browse->SetVisible(false);
    if (m_name.IsValid()) {
        m_name->SetTextLimit(static_cast<int32_t>(KSA_ITEM_NAME_LIMIT));
        if (m_properties.several) {
            m_name->SetEnabled(false);
        } else {
            m_name->SetWindowText(m_properties.name.c_str());
            m_name->SetSelection(0, -1);
            m_name->SetFocus();
        }
    }
    if (m_keywords.IsValid()) m_keywords->SetWindowText(m_properties.keywordsText.c_str());
    if (m_mode.IsValid()) {
        const KDKPtr<KOMPageObject> page = FirstPage(m_properties.content.Get());
        const char16_t* entry = page.IsValid() ? ModeEntry(page->GetBackgroundMode()) : u"ITEM_MODE_PLACE";
        m_mode->SetSelectedItem(CommandOf(entry));
    }
    if (m_ok.IsValid()) m_ok->SetEnabled(m_properties.several || !TextOf(m_name.Get()).empty());
}

void KSAGalleryItemPropertyDlg::OnEditTextChanged(KWSWindow* window)
{
    if (m_properties.several || !m_name.IsValid() || !SameWindow(window, m_name.Get())) return;
    const std::u16string typed = TextOf(m_name.Get());
    const std::u16string clean = CleanName(typed, m_isFolder);
    if (clean != typed) {
        m_name->SetWindowText(clean.c_str());
        m_name->SetSelection(static_cast<int32_t>(clean.size()), static_cast<int32_t>(clean.size()));
    }
    if (m_ok.IsValid()) m_ok->SetEnabled(!clean.empty());
}

void KSAGalleryItemPropertyDlg::OnSelectionChanged(KWSWindow* window)
{
    if (!m_mode.IsValid() || !SameWindow(window, m_mode.Get())) return;
    const KDKPtr<KOMPageObject> page = FirstPage(m_properties.content.Get());
    if (!page.IsValid()) return;
    const uint16_t selected = m_mode->GetSelectedItem();
    uint32_t mode = 0;
    for (const ModeEntryName& entry : kModes)
        if (CommandOf(entry.name) == selected) mode = entry.mode;
    if (mode == 0 || mode == page->GetBackgroundMode()) return;
    KDKPtr<KOMObject> background;
    if (!page->GetBackground(&background)) background.Release();
    page->SetBackground(background.Get(), mode);
    m_properties.contentChanged = true;
    if (m_preview.IsValid()) m_preview->Redraw(2, nullptr);
}

bool KSAGalleryItemPropertyDlg::SetBackgroundPicture(std::u16string_view path)
{
    KDKPtr<KGSImage> image;
    KDKPtr<KOMObject> picture;
    const KDKPtr<KOMPageObject> page = FirstPage(m_properties.content.Get());
    if (KSALoadImageFile(path, &image)) picture.Attach(CreateImageObject(0, image.Get()));
    if (!picture.IsValid()) {
        Message(u"STR_INVALID_IMAGE_MESSAGE", kWarningBox);
        return false;
    }
    if (!page.IsValid()) return false;
    page->SetBackground(picture.Get(), page->GetBackgroundMode());
    m_properties.contentChanged = true;
    if (m_preview.IsValid()) m_preview->Redraw(2, nullptr);
    return true;
}

void KSAGalleryItemPropertyDlg::Browse()
{
    KDKPtr<KWSFileWindow> dialog;
    if (!KDKWindowFactory.IsValid() || !KDKWindowFactory->CreateFileOpenWindow(nullptr, 0, &dialog) || !dialog.IsValid())
        return;
    SetupPictureFilters(dialog.Get());
    {
        const KSAModalRun run(dialog.Get());
        if (run.Refused() || dialog->DoModal(m_window) != 1) return;
    }
    const std::u16string file = KSAChosenFile(dialog.Get());
    if (!file.empty()) SetBackgroundPicture(file);
}

uint32_t KSAGalleryItemPropertyDlg::Message(const char16_t* textName, uint32_t style)
{
    const std::u16string title = m_manager != nullptr ? m_manager->String(u"STR_GALLERY_NAME") : u"";
    const std::u16string text = m_manager != nullptr ? m_manager->String(textName) : u"";
    KDKPtr<KWSMessageWindow> box;
    if (!KDKWindowFactory.IsValid() || !KDKWindowFactory->CreateMessageWindow(title.c_str(), text.c_str(), style, &box) ||
        !box.IsValid())
        return 0;
    const KSAModalRun run(box.Get());
    return run.Refused() ? 0 : box->DoModal(m_window);
}

void KSAGalleryItemPropertyDlg::Ok()
{
    const std::u16string name = TextOf(m_name.Get());
    if (m_isFolder && !m_properties.several && name != m_properties.previousName && m_manager != nullptr &&
        m_manager->FolderExists(m_properties.parentPath + u"\\" + name)) {
        Message(u"STR_DUPLICATE_FOLDER", kPlainBox);
        if (m_name.IsValid()) {
            m_name->SetSelection(0, -1);
            m_name->SetFocus();
        }
        return;
    }
    if (!m_properties.several) m_properties.name = name;
    std::u16string keywords = TextOf(m_keywords.Get());
    // A multi-line edit may end its lines with "\r\n"; keywords are split at "\n" alone.
    std::erase(keywords, u'\r');
    m_properties.keywordsText = keywords;
    m_window->EndModal(1);
}

void KSAGalleryItemPropertyDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    // A button's command names the button as its window, not the dialog.
    if (window == nullptr || m_window == nullptr) return;
    if (command == kCommandOk || command == CommandOf(u"BUTTON_OK")) Ok();
    else if (command == kCommandCancel || command == CommandOf(u"BUTTON_CANCEL")) m_window->EndModal(2);
    else if (command == kCommandHelp || command == CommandOf(u"BUTTON_HELP")) KDKShowHelp(u"CSH/GalleryProperties.htm");
    else if (command == m_browseCommand && m_properties.browseAllowed) Browse();
}

void KSAGalleryItemPropertyDlg::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (graphics == nullptr || !m_preview.IsValid() || !SameWindow(window, m_preview.Get())) return;
    float width = 0, height = 0;
    window->GetClientSize(&width, &height);
    if (KDKWindowSystem.IsValid())
        graphics->FillRectangle(0, 0, width, height, KDKWindowSystem->GetSystemColor(kPreviewColour));
    KDKPtr<KOMObject> shown;
    if (const KDKPtr<KOMPageObject> page = FirstPage(m_properties.content.Get()); page.IsValid())
        page->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&shown));
    else if (m_properties.content.IsValid())
        shown = m_properties.content;
    else if (KDKPtr<KGSImage> folder; m_manager != nullptr && m_manager->FolderImage(&folder) && folder.IsValid())
        shown.Attach(CreateImageObject(0, folder.Get()));
    if (!shown.IsValid()) return;
    KOSRECT r{};
    shown->GetBoundingRect(&r);
    const float w = r.right - r.left, h = r.bottom - r.top;
    const bool exact = std::fabs(r.left) < 0.0001f && std::fabs(r.top) < 0.0001f && std::fabs(w - width) < 0.0001f &&
                       std::fabs(h - height) < 0.0001f;
    KDKPtr<KOSTransform> transform;
    if (!exact) {
        if (w <= 0 || h <= 0 || !KDKGeometryFactory.IsValid() ||
            !KDKGeometryFactory->CreateTranslation(-r.left, -r.top, &transform))
            return;
        const double s = std::min(width / w, height / h);
        transform->Scale(s, s);
        transform->Translate((width - std::floor(s * w)) / 2, (height - std::floor(s * h)) / 2);
        graphics->SetSmoothing(true);
        graphics->SetTransform(transform.Get());
    }
    shown->Draw(graphics, 0);
    graphics->SetTransform(nullptr);
}
