// KSAHyperlinkPanel: the panel of the "HYPERLINK" feature. A drop-down chooses what the link
// leads to (a typed or browsed file or web address, the first, last, previous or next page, one
// page of the document, one of its attachments); the panel turns the choice into the target text
// and shows a stored target back.
//
// Targets it builds: "page://first|last|prev|next", "page://0x<page id>", "page://" (nothing
// chosen), "attach://<file name>", "file://<path>" (absolute, or relative with "./" or "../"
// against the document's folder), or a typed address that starts with a scheme ("ftp://",
// "gopher://", "http://", "https://", "file://", "mailto:") with '\' turned into '/'.
//
// GUI thread only. The panel window is a child dialog of the actions dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KSAFeaturePanel.h"
#include "kdk/KDKWindow.h"
#include "kom/KOMContainers.h"
#include "kws/KWSDialogWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSTextWindow.h"

class KSAHyperlinkPanel final : public KSAFeaturePanel, public KDKWindow<KWSDialogWindow> {
public:
    // One page item (kind 0) or attachment item (kind 1) of the drop-down; pages come first, in
    // page order.
    struct KSALinkInfo {
        uint16_t itemId;
        uint32_t kind;
        std::u16string name; // attachment file name, at most 255 units; empty for a page
    };

    // `parent` is the dialog window; `document` is borrowed; a null or empty base folder leaves
    // file links absolute.
    KSAHyperlinkPanel(KWSWindow* parent, KOMDocumentObject* document, const char16_t* baseFolder);

    KWSWindow* GetWindow() override { return m_window; }
    void SetFeatureData(KOSObject* data) override;
    bool GetFeatureData(KOSObject** out) override;

    void SetLinkTarget(const std::u16string& target);
    // The address shown for a target: empty for pages and attachments.
    std::u16string GetEditText(const std::u16string& target);
    // The drop-down item of a page or attachment target; 0xFFFF when none.
    uint16_t FindLinkItem(const std::u16string& target);
    // The target of the current choice; false for an empty one.
    bool BuildLinkTarget(std::u16string& out);
    // "www." -> "http://www.", "ftp." -> "ftp://ftp.", "gopher." -> "gopher://gopher." when the
    // whole text matches; false when nothing changed.
    static bool CompleteUrlPrefix(std::u16string& text);

    void OnEditTextChanged(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    friend struct KSAHyperlinkPanelTestPeer;
    ~KSAHyperlinkPanel() override;

    void OnLinkToChanged();
    void OnLinkAddressChanged();
    void UpdateBrowseButton();
    void Browse();
    std::u16string AddressText();
    void SetAddressText(const std::u16string& text);

    KDKPtr<KOMDocumentObject> m_document;
    std::u16string m_baseFolder;
    KDKPtr<KWSListWindow> m_linkTo;
    KDKPtr<KWSEditWindow> m_address;
    KDKPtr<KWSWindow> m_browse;
    // Items of the layout: file or web, first, last, prev, next; then the browse button.
    uint16_t m_fileOrWebId = 0xFFFF, m_firstId = 0xFFFF, m_lastId = 0xFFFF, m_prevId = 0xFFFF, m_nextId = 0xFFFF;
    uint16_t m_browseId = 0xFFFF;
    std::vector<KSALinkInfo> m_links;
    std::u16string m_savedAddress;
};
