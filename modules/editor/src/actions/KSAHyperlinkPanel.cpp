#include "KSAHyperlinkPanel.h"

#include <array>

#include "KOMDocumentWindows.h"
#include "KOMFilePaths.h"
#include "KOMHelperSupport.h"
#include "KOMHyperlinks.h"
#include "KSAPanelSupport.h"
#include "kdk/KDKModule.h"
#include "kom/KOMAttachmentObject.h"
#include "kos/KOSCollections.h"
#include "kos/KOSObjectFactory.h"
#include "kpl/format.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr uint16_t kNoItem = 0xFFFF;
constexpr int32_t kAddressLimit = 2048;
constexpr size_t kNameLimit = 255;

// Schemes that make a typed address a link as it stands. Only a prefix counts: "mailto:" in the
// middle of a file name is part of the name.
constexpr std::array<std::u16string_view, 6> kSchemes = {u"ftp://", u"gopher://", u"http://", u"https://",
                                                         u"file://", u"mailto:"};

bool StartsWithScheme(const std::u16string& text)
{
    for (std::u16string_view scheme : kSchemes)
        if (text.compare(0, scheme.size(), scheme) == 0) return true;
    return false;
}

// A typed address with either separator written as '/'.
std::u16string ForwardSlashes(const std::u16string& text)
{
    std::u16string out = KOMToForwardSlashes(text);
    for (char16_t& c : out)
        if (c == u'\\') c = u'/';
    return out;
}

} // namespace

KSAHyperlinkPanel::KSAHyperlinkPanel(KWSWindow* parent, KOMDocumentObject* document, const char16_t* baseFolder)
    : m_document(document), m_baseFolder(KOMText(baseFolder))
{
    if (!KDKWindowTable.IsValid() || !m_listener.IsValid()) return;
    KWSWindowTable* table = KDKWindowTable.Get();
    m_fileOrWebId = table->GetCommandID(u"ITEM_HYPERLINK_FILE_OR_WEB_PAGE");
    m_firstId = table->GetCommandID(u"ITEM_HYPERLINK_PAGE_FIRST");
    m_lastId = table->GetCommandID(u"ITEM_HYPERLINK_PAGE_LAST");
    m_prevId = table->GetCommandID(u"ITEM_HYPERLINK_PAGE_PREV");
    m_nextId = table->GetCommandID(u"ITEM_HYPERLINK_PAGE_NEXT");
    m_browseId = table->GetCommandID(u"BUTTON_BROWSE");
    if (!table->CreateDialogWindow(u"LAYOUT_HYPERLINK_PANEL", 0, 0, 0, 0, 0, 0, parent, &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return;
    }
    KSAFindControl(m_window, u"DROP_DOWN_LINK_TO", m_linkTo, IID_KWSListWindow);
    KSAFindControl(m_window, u"EDIT_LINK_ADDRESS", m_address, IID_KWSEditWindow);
    KSAFindControl(m_window, u"BUTTON_BROWSE", m_browse, IID_KWSWindow);
    if (m_address.IsValid()) m_address->SetTextLimit(kAddressLimit);

    if (m_linkTo.IsValid() && m_document.IsValid() && KDKWindowSystem.IsValid()) {
        const uint32_t count = m_document->GetChildCount();
        for (uint32_t i = 0; i < count; ++i) {
            KDKPtr<KOMObject> page;
            if (!m_document->GetChild(i, &page) || !page.IsValid()) continue;
            const uint16_t id = KDKWindowSystem->AllocateCommandID();
            std::u16string name, text;
            const int number = static_cast<int>(i) + 1;
            if (KOMGetMetaDataText(page.Get(), u"NAME", name) && !name.empty())
                text = kpl::Format(KOMResourceString(u"STR_HYPERLINK_PAGE_NUMBER_AND_NAME").c_str(), number, name.c_str());
            else
                text = kpl::Format(KOMResourceString(u"STR_HYPERLINK_PAGE_NUMBER").c_str(), number);
            m_linkTo->AddItem(id, text.c_str(), nullptr);
            m_links.push_back({id, 0, {}});
        }
        KDKPtr<KOSObject> value;
        KDKPtr<KOSCollection> list;
        if (m_document->GetMetaData(u"ATTACHMENT", &value) && value.IsValid()) {
            list = KOMQuery<KOSCollection>(value.Get(), IID_KOSList);
            if (!list.IsValid()) list = KOMQuery<KOSCollection>(value.Get(), IID_KOSArray);
        }
        const char16_t separator = KOMPathSeparator();
        KOMForEach(list.Get(), [&](KOSInterface* item) {
            KDKPtr<KOMAttachmentObject> attachment = KOMQuery<KOMAttachmentObject>(item, IID_KOMAttachmentObject);
            KDKPtr<KOSString> path;
            if (!attachment.IsValid() || !attachment->GetFilePath(&path)) return;
            const std::u16string full = KOMText(path.Get());
            const size_t at = full.rfind(separator);
            if (at == std::u16string::npos || at + 1 == full.size()) return;
            const std::u16string name = full.substr(at + 1, kNameLimit);
            const uint16_t id = KDKWindowSystem->AllocateCommandID();
            const std::u16string text = kpl::Format(KOMResourceString(u"STR_HYPERLINK_FILE_ATTACHMENT").c_str(), name.c_str());
            m_linkTo->AddItem(id, text.c_str(), nullptr);
            m_links.push_back({id, 1, name});
        });
    }
    m_window->AddListener(m_listener.Get());
}

KSAHyperlinkPanel::~KSAHyperlinkPanel()
{
    if (KDKWindowSystem.IsValid())
        for (const KSALinkInfo& link : m_links) KDKWindowSystem->FreeCommandID(link.itemId);
    m_links.clear();
    m_linkTo.Release();
    m_address.Release();
    m_browse.Release();
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
}

void KSAHyperlinkPanel::SetFeatureData(KOSObject* data)
{
    KDKPtr<KOSString> text = KOMQuery<KOSString>(data, IID_KOSString);
    SetLinkTarget(KOMText(text.Get()));
}

bool KSAHyperlinkPanel::GetFeatureData(KOSObject** out)
{
    std::u16string target;
    if (out == nullptr || !BuildLinkTarget(target)) return false;
    KOSString* text = nullptr;
    if (!KOMMakeString(target, &text)) return false;
    *out = text;
    return true;
}

std::u16string KSAHyperlinkPanel::AddressText()
{
    KDKPtr<KOSString> text;
    if (!m_address.IsValid() || !m_address->GetWindowText(&text)) return {};
    return KOMText(text.Get());
}

void KSAHyperlinkPanel::SetAddressText(const std::u16string& text)
{
    if (m_address.IsValid()) m_address->SetWindowText(text.c_str());
}

void KSAHyperlinkPanel::SetLinkTarget(const std::u16string& target)
{
    SetAddressText(GetEditText(target));
    if (!m_linkTo.IsValid() || !m_address.IsValid()) return;
    const uint32_t kind = GetHyperlinkKind(target.c_str());
    auto choose = [&](uint16_t id) {
        if (id == kNoItem)
            m_linkTo->ClearSelection();
        else
            m_linkTo->SetSelectedItem(id);
    };
    switch (kind) {
    case KOM_LINK_OTHER:
    case KOM_LINK_FILE_EMPTY:
    case KOM_LINK_FILE_ABSOLUTE:
    case KOM_LINK_FILE_RELATIVE:
        choose(m_fileOrWebId);
        // An address is typed here, so the field must take it even after a page was shown.
        m_address->SetEnabled(true);
        m_address->SetFocus();
        break;
    case KOM_LINK_PAGE_EMPTY:
        choose(kNoItem);
        m_address->SetEnabled(false);
        break;
    case KOM_LINK_PAGE_FIRST: choose(m_firstId), m_address->SetEnabled(false); break;
    case KOM_LINK_PAGE_LAST: choose(m_lastId), m_address->SetEnabled(false); break;
    case KOM_LINK_PAGE_PREV: choose(m_prevId), m_address->SetEnabled(false); break;
    case KOM_LINK_PAGE_NEXT: choose(m_nextId), m_address->SetEnabled(false); break;
    case KOM_LINK_PAGE_ID:
    case KOM_LINK_PAGE_NAME:
    case KOM_LINK_PAGE_NUMBER:
    case KOM_LINK_ATTACHMENT:
        choose(FindLinkItem(target));
        m_address->SetEnabled(false);
        m_linkTo->SetFocus();
        break;
    default: break;
    }
    UpdateBrowseButton();
}

std::u16string KSAHyperlinkPanel::GetEditText(const std::u16string& target)
{
    std::u16string link = target;
    switch (GetHyperlinkKind(target.c_str())) {
    case KOM_LINK_FILE_ABSOLUTE:
        if (!m_baseFolder.empty()) {
            KDKPtr<KOSString> relative;
            if (MakeFileLink(target.c_str(), m_baseFolder.c_str(), &relative) && relative.IsValid())
                link = KOMText(relative.Get());
        }
        [[fallthrough]];
    case KOM_LINK_OTHER:
    case KOM_LINK_FILE_RELATIVE: {
        KDKPtr<KOSString> shown;
        if (GetHyperlinkDisplayText(link.c_str(), m_document.Get(), &shown)) return KOMText(shown.Get());
        return {};
    }
    default: return {};
    }
}

uint16_t KSAHyperlinkPanel::FindLinkItem(const std::u16string& target)
{
    int32_t n = -1;
    uint32_t wanted = 0;
    switch (GetHyperlinkKind(target.c_str())) {
    case KOM_LINK_PAGE_ID:
    case KOM_LINK_PAGE_NAME:
    case KOM_LINK_PAGE_NUMBER: n = ResolvePageLink(target.c_str(), m_document.Get(), true); break;
    case KOM_LINK_ATTACHMENT:
        n = ResolveAttachmentLink(target.c_str(), m_document.Get(), nullptr);
        wanted = 1;
        break;
    default: return kNoItem;
    }
    if (n < 0) return kNoItem;
    for (const KSALinkInfo& link : m_links) {
        if (link.kind != wanted) continue;
        if (n-- == 0) return link.itemId;
    }
    return kNoItem;
}

bool KSAHyperlinkPanel::BuildLinkTarget(std::u16string& out)
{
    out.clear();
    const uint16_t selected = m_linkTo.IsValid() ? m_linkTo->GetSelectedItem() : kNoItem;
    if (selected != m_fileOrWebId) {
        out = u"page://";
        if (selected == m_firstId) {
            out += u"first";
        } else if (selected == m_lastId) {
            out += u"last";
        } else if (selected == m_prevId) {
            out += u"prev";
        } else if (selected == m_nextId) {
            out += u"next";
        } else {
            for (size_t i = 0; i < m_links.size(); ++i) {
                if (m_links[i].itemId != selected) continue;
                if (m_links[i].kind == 0) {
                    KDKPtr<KOMObject> page;
                    if (m_document.IsValid() && m_document->GetChild(static_cast<uint32_t>(i), &page) && page.IsValid())
                        out += kpl::Format(u"0x%X", page->GetId());
                } else {
                    out = u"attach://" + m_links[i].name;
                }
                break;
            }
        }
        return true;
    }
    const std::u16string text = AddressText();
    if (text.empty()) return false;
    const std::u16string forward = ForwardSlashes(text);
    if (StartsWithScheme(forward)) {
        out = forward;
    } else {
        out = u"file://";
        if (text.front() != u'.' && forward.front() != u'/') out += u"./";
        out += forward;
    }
    if (!m_baseFolder.empty()) {
        KDKPtr<KOSString> relative;
        if (MakeFileLink(out.c_str(), m_baseFolder.c_str(), &relative) && relative.IsValid())
            out = KOMText(relative.Get());
    }
    return !out.empty();
}

bool KSAHyperlinkPanel::CompleteUrlPrefix(std::u16string& text)
{
    static constexpr std::pair<std::u16string_view, std::u16string_view> kCompletions[] = {
        {u"ftp.", u"ftp://ftp."}, {u"gopher.", u"gopher://gopher."}, {u"www.", u"http://www."}};
    for (const auto& [typed, full] : kCompletions) {
        if (text == typed) {
            text = full;
            return true;
        }
    }
    return false;
}

void KSAHyperlinkPanel::OnLinkToChanged()
{
    if (!m_linkTo.IsValid() || !m_address.IsValid()) return;
    if (m_linkTo->GetSelectedItem() == m_fileOrWebId) {
        if (!m_address->IsEnabled()) {
            m_address->SetEnabled(true);
            if (!m_savedAddress.empty()) {
                const std::u16string saved = m_savedAddress;
                m_savedAddress.clear();
                SetAddressText(saved);
            }
            m_address->SetFocus();
        }
    } else if (m_address->IsEnabled()) {
        m_savedAddress = AddressText();
        SetAddressText(u"");
        m_address->SetEnabled(false);
    }
    UpdateBrowseButton();
}

void KSAHyperlinkPanel::OnLinkAddressChanged()
{
    UpdateBrowseButton();
    std::u16string text = AddressText();
    if (!CompleteUrlPrefix(text)) return;
    SetAddressText(text);
    const auto end = static_cast<int32_t>(text.size());
    if (m_address.IsValid()) m_address->SetSelection(end, end);
}

void KSAHyperlinkPanel::UpdateBrowseButton()
{
    if (!m_browse.IsValid() || !m_linkTo.IsValid()) return;
    const bool enable = m_linkTo->GetSelectedItem() == m_fileOrWebId;
    if (m_browse->IsEnabled() != enable) m_browse->SetEnabled(enable);
}

void KSAHyperlinkPanel::Browse()
{
    KDKPtr<KOSString> last;
    last.Attach(GetLastPath());
    KOMFileWindow dialog(false, last.IsValid() ? static_cast<const char16_t*>(last->GetBuffer()) : nullptr);
    const int32_t type = dialog.AddFileType(nullptr, KOMResourceString(u"STR_ALL_FILES").c_str());
    dialog.AddFileTypeExtension(type, u"*");
    dialog.SetFileTypeIndex(type);
    if (dialog.Run(m_window) == 0) return;
    SetAddressText(GetEditText(u"file://" + ForwardSlashes(dialog.ChosenPath())));
}

void KSAHyperlinkPanel::OnEditTextChanged(KWSWindow* window)
{
    if (m_address.IsValid() && KSAIsSameWindow(window, m_address.Get())) OnLinkAddressChanged();
}

void KSAHyperlinkPanel::OnSelectionChanged(KWSWindow* window)
{
    if (m_linkTo.IsValid() && KSAIsSameWindow(window, m_linkTo.Get())) OnLinkToChanged();
}

void KSAHyperlinkPanel::OnCommand(KWSWindow* window, uint16_t command)
{
    if (command != m_browseId || command == kNoItem) return;
    if (KSAIsSameWindow(window, m_window) || (m_browse.IsValid() && KSAIsSameWindow(window, m_browse.Get()))) Browse();
}
