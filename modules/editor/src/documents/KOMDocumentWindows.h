// The windows a document manager runs over its host window besides message boxes: the file-open
// and file-save windows. The notebook password window and the page selection window of page-wise
// exports are in dialogs/, the full-screen clipping window is KSAScreenCaptureWindow (capture/).
//
// A file window is the window toolkit's, unless a script answers it (tests); the script runs on
// the thread that runs the window, in place of its modal loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "KOMEditorCounted.h"
#include "KSAScreenCaptureWindow.h"
#include "dialogs/KSAPageSelectionWindow.h"
#include "dialogs/KSAPasswordWindow.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMContainers.h"
#include "kos/KOSCollections.h"
#include "kws/KWSWindow.h"

// What a file window shows: its kind, start folder, file name, file types and selected type.
struct KOM_FILE_WINDOW_REQUEST {
    bool save = false;
    std::u16string folder;
    std::u16string fileName;
    std::vector<std::pair<std::u16string, std::vector<std::u16string>>> types; // description, extensions
    int32_t typeIndex = -1;
};
// Answers true with the chosen folder (with its final separator) and file name, or false.
using KOMFileWindowScript =
    std::function<bool(const KOM_FILE_WINDOW_REQUEST& request, std::u16string& folder, std::u16string& name)>;
void KOMSetFileWindowScript(KOMFileWindowScript script);

// A file-open or file-save window with the calls the editor's filter helpers use.
class KOMFileWindow {
public:
    KOMFileWindow(bool save, const char16_t* folder) { m_request.save = save, m_request.folder = folder ? folder : u""; }
    int32_t AddFileType(const char16_t* first, const char16_t* description);
    void AddFileTypeExtension(int32_t index, const char16_t* extension);
    void SetFileTypeIndex(int32_t index) { m_request.typeIndex = index; }
    void SetFileName(const char16_t* name) { m_request.fileName = name ? name : u""; }
    // Runs the window over `owner`: 1 confirmed, 0 cancelled. The chosen folder is remembered
    // as the editor's last folder after a confirmed choice.
    uint32_t Run(KWSWindow* owner);
    // The chosen folder followed by the chosen file name; empty before a confirmed run.
    std::u16string ChosenPath() const { return m_folder + m_name; }
    const KOM_FILE_WINDOW_REQUEST& Request() const { return m_request; }

private:
    KOM_FILE_WINDOW_REQUEST m_request;
    std::u16string m_folder;
    std::u16string m_name;
};
