// The file open and save dialogs: the folder, a list of its folders and of the files that match
// the chosen type, the name field and the type list; the caller's hook as a child dialog that
// hears what happens.
#include <algorithm>
#include <string>
#include <vector>

#include "dialogs_internal.h"
#include "kpl/combobox.h"
#include "kpl/error.h"
#include "kpl/files.h"
#include "kpl/folders.h"
#include "kpl/input.h"
#include "kpl/msgbox.h"
#include "kpl/text.h"

namespace kpl {
namespace dialogs {
namespace {

constexpr int kFileWidth = 560;
constexpr int kFileHeight = 390;
// The labels of the name field and of the type list, which move with them.
constexpr int kFileTypeLabelId = 1089;
constexpr int kFileNameLabelId = 1090;

thread_local DWORD t_fileDialogError = 0;

struct FileEntry {
    std::u16string name;
    bool folder;
};

struct FileFilter {
    std::u16string description;
    std::vector<std::u16string> patterns;
};

struct FileRun {
    OPENFILENAMEW* ofn = nullptr;
    bool save = false;
    bool multi = false;
    HWND dialog = nullptr;
    HWND hook = nullptr;
    std::u16string folder; // without a final '/', except the root
    std::u16string startName;
    std::vector<FileFilter> filters;
    int type = 0;
    std::vector<FileEntry> entries; // as the list shows them
    bool filling = false;
    SIZE laidOut{}; // the client size the controls were placed for
    SIZE smallest{}; // the dialog's window size when it opened: it is never made smaller
};

FileRun* RunOf(HWND dialog) { return reinterpret_cast<FileRun*>(GetWindowLongPtr(dialog, DWLP_USER)); }

std::u16string Join(const std::u16string& folder, std::u16string_view name)
{
    std::u16string path = folder;
    if (path.empty() || path.back() != u'/') path += u'/';
    path += name;
    return path;
}

// An absolute path with "." and ".." resolved and repeated '/' dropped, without a final '/'.
std::u16string Normalise(std::u16string_view path)
{
    std::vector<std::u16string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t end = path.find(u'/', i);
        if (end == std::u16string_view::npos) end = path.size();
        const std::u16string_view part = path.substr(i, end - i);
        if (part == u"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        i = end + 1;
    }
    std::u16string out;
    for (std::u16string_view part : parts) {
        out += u'/';
        out += part;
    }
    return out.empty() ? std::u16string(u"/") : out;
}

bool IsFolder(const std::u16string& path)
{
    const uint32_t attributes = GetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::u16string& path) { return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

// The start of the last name's extension in a path (after its last '.', which must not be the
// name's first character); npos without one.
size_t ExtensionStart(std::u16string_view path)
{
    const size_t nameStart = path.rfind(u'/') == std::u16string_view::npos ? 0 : path.rfind(u'/') + 1;
    const size_t dot = path.rfind(u'.');
    return dot == std::u16string_view::npos || dot <= nameStart ? std::u16string_view::npos : dot + 1;
}

std::vector<FileFilter> ParseFilters(const char16_t* filter)
{
    std::vector<FileFilter> filters;
    while (filter && *filter) {
        FileFilter f;
        f.description = filter;
        filter += f.description.size() + 1;
        const std::u16string patterns = filter;
        filter += patterns.size() + 1;
        size_t i = 0;
        while (i <= patterns.size()) {
            size_t end = patterns.find(u';', i);
            if (end == std::u16string::npos) end = patterns.size();
            std::u16string pattern = patterns.substr(i, end - i);
            pattern.erase(0, pattern.find_first_not_of(u' '));
            pattern.erase(pattern.find_last_not_of(u' ') + 1);
            if (!pattern.empty()) f.patterns.push_back(pattern);
            i = end + 1;
        }
        if (patterns.empty()) break; // a description without patterns ends the list
        filters.push_back(std::move(f));
    }
    return filters;
}

LRESULT Notify(FileRun& run, UINT code, char16_t* file = nullptr)
{
    if (!run.hook) return 0;
    OFNOTIFYW notice{};
    notice.hdr.hwndFrom = run.dialog;
    notice.hdr.idFrom = 0;
    notice.hdr.code = code;
    notice.lpOFN = run.ofn;
    notice.pszFile = file;
    SetWindowLongPtr(run.hook, DWLP_MSGRESULT, 0);
    SendMessage(run.hook, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notice));
    return GetWindowLongPtr(run.hook, DWLP_MSGRESULT);
}

bool Matches(const FileRun& run, const std::u16string& name)
{
    if (run.filters.empty()) return true;
    for (const std::u16string& pattern : run.filters[static_cast<size_t>(run.type)].patterns)
        if (MatchPattern(name, pattern)) return true;
    return false;
}

void FillList(FileRun& run)
{
    std::vector<std::u16string> folders, files;
    FindFiles(Join(run.folder, u"*"), FindKind::Folders, folders);
    FindFiles(Join(run.folder, u"*"), FindKind::Files, files);
    auto byName = [](const std::u16string& a, const std::u16string& b) {
        const int c = CompareNoCase16(a, b);
        return c != 0 ? c < 0 : a < b;
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    run.entries.clear();
    for (const std::u16string& name : folders)
        if (name[0] != u'.') run.entries.push_back({name, true});
    for (const std::u16string& name : files)
        if (name[0] != u'.' && Matches(run, name)) run.entries.push_back({name, false});

    run.filling = true;
    HWND list = GetDlgItem(run.dialog, lst1);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    for (const FileEntry& entry : run.entries) {
        const std::u16string shown = entry.folder ? entry.name + u"/" : entry.name;
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    }
    SetWindowText(GetDlgItem(run.dialog, kFileFolderId), run.folder.c_str());
    run.filling = false;
}

void EnterFolder(FileRun& run, const std::u16string& folder)
{
    run.folder = Normalise(folder);
    FillList(run);
    Notify(run, CDN_FOLDERCHANGE);
}

std::vector<int> SelectedItems(const FileRun& run)
{
    HWND list = GetDlgItem(run.dialog, lst1);
    std::vector<int> items;
    if (run.multi) {
        const auto count = static_cast<int>(SendMessage(list, LB_GETSELCOUNT, 0, 0));
        if (count > 0) {
            items.resize(static_cast<size_t>(count));
            items.resize(static_cast<size_t>(
                SendMessage(list, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(items.data()))));
        }
    } else {
        const auto index = static_cast<int>(SendMessage(list, LB_GETCURSEL, 0, 0));
        if (index >= 0) items.push_back(index);
    }
    std::erase_if(items, [&](int i) { return i < 0 || static_cast<size_t>(i) >= run.entries.size(); });
    return items;
}

// The field follows the files chosen in the list: one name, or several in quotes.
void OnSelectionChange(FileRun& run)
{
    std::vector<std::u16string> names;
    for (int i : SelectedItems(run))
        if (!run.entries[static_cast<size_t>(i)].folder) names.push_back(run.entries[static_cast<size_t>(i)].name);
    if (names.size() == 1) {
        SetWindowText(GetDlgItem(run.dialog, edt1), names[0].c_str());
    } else if (names.size() > 1) {
        std::u16string text;
        for (const std::u16string& name : names) text += (text.empty() ? u"\"" : u" \"") + name + u"\"";
        SetWindowText(GetDlgItem(run.dialog, edt1), text.c_str());
    }
    Notify(run, CDN_SELCHANGE);
}

// The names in the field: several in quotes, else the whole text without blanks around it.
std::vector<std::u16string> NamesInField(const std::u16string& text, bool multi)
{
    std::vector<std::u16string> names;
    if (multi && text.find(u'"') != std::u16string::npos) {
        size_t i = 0;
        while ((i = text.find(u'"', i)) != std::u16string::npos) {
            const size_t end = text.find(u'"', i + 1);
            if (end == std::u16string::npos) break;
            if (end > i + 1) names.push_back(text.substr(i + 1, end - i - 1));
            i = end + 1;
        }
        return names;
    }
    const size_t first = text.find_first_not_of(u' ');
    if (first != std::u16string::npos) names.push_back(text.substr(first, text.find_last_not_of(u' ') - first + 1));
    return names;
}

void Refuse(FileRun& run)
{
    HWND field = GetDlgItem(run.dialog, edt1);
    SendMessage(field, EM_SETSEL, 0, -1);
    SetFocus(field);
}

// The path a typed name stands for, with the default extension when it has none.
std::u16string ResolveName(const FileRun& run, const std::u16string& name)
{
    std::u16string path = Normalise(name[0] == u'/' ? name : Join(run.folder, name));
    const char16_t* defExt = run.ofn->lpstrDefExt;
    if (defExt && *defExt && ExtensionStart(path) == std::u16string::npos && !IsFolder(path) &&
        (run.save || !Exists(path)))
        path += u"." + std::u16string(defExt);
    return path;
}

bool Writes(const OPENFILENAMEW& ofn, const std::u16string& result)
{
    if (result.size() <= ofn.nMaxFile) {
        std::copy(result.begin(), result.end(), ofn.lpstrFile);
        return true;
    }
    if (ofn.nMaxFile >= 1) ofn.lpstrFile[0] = static_cast<char16_t>(std::min<size_t>(result.size(), 0xFFFF));
    return false;
}

void Accept(FileRun& run)
{
    OPENFILENAMEW& ofn = *run.ofn;
    const std::vector<std::u16string> names = NamesInField(ReadText(run.dialog, edt1), run.multi);
    if (names.empty()) {
        const std::vector<int> items = SelectedItems(run);
        if (items.size() == 1 && run.entries[static_cast<size_t>(items[0])].folder) {
            EnterFolder(run, Join(run.folder, run.entries[static_cast<size_t>(items[0])].name));
        }
        return;
    }
    std::vector<std::u16string> paths;
    for (const std::u16string& name : names) {
        const std::u16string path = ResolveName(run, name);
        if (names.size() == 1 && IsFolder(path)) { // a folder's name opens it
            EnterFolder(run, path);
            SetWindowText(GetDlgItem(run.dialog, edt1), u"");
            return;
        }
        const std::u16string folder = path.substr(0, std::max<size_t>(path.rfind(u'/'), 1));
        const bool exists = Exists(path);
        if (!IsFolder(folder) || IsFolder(path) || (!run.save && (ofn.Flags & OFN_FILEMUSTEXIST) && !exists) ||
            (names.size() > 1 && folder != run.folder)) {
            Refuse(run);
            return;
        }
        if (run.save && exists && (ofn.Flags & OFN_OVERWRITEPROMPT)) {
            const std::u16string question = path.substr(path.rfind(u'/') + 1) + u" already exists.\nDo you want to replace it?";
            if (MessageBoxW(run.dialog, question.c_str(), u"Confirm Save As", MB_YESNO | MB_ICONWARNING) != IDYES) {
                Refuse(run);
                return;
            }
        }
        paths.push_back(path);
    }

    std::u16string result;
    if (paths.size() == 1) {
        const std::u16string& path = paths[0];
        const size_t nameStart = path.rfind(u'/') + 1;
        const size_t extension = ExtensionStart(path);
        result = path + u'\0';
        ofn.nFileOffset = static_cast<WORD>(std::min<size_t>(nameStart, 0xFFFF));
        ofn.nFileExtension =
            static_cast<WORD>(extension == std::u16string::npos ? 0 : std::min<size_t>(extension, 0xFFFF));
        if (ofn.lpstrFileTitle && ofn.nMaxFileTitle > path.size() - nameStart) {
            std::copy(path.begin() + static_cast<std::ptrdiff_t>(nameStart), path.end(), ofn.lpstrFileTitle);
            ofn.lpstrFileTitle[path.size() - nameStart] = 0;
        }
    } else {
        result = run.folder + u'\0';
        for (const std::u16string& path : paths) result += path.substr(path.rfind(u'/') + 1) + u'\0';
        ofn.nFileOffset = static_cast<WORD>(std::min<size_t>(run.folder.size() + 1, 0xFFFF));
        ofn.nFileExtension = 0;
    }
    result += u'\0';
    if (!Writes(ofn, result)) {
        t_fileDialogError = FNERR_BUFFERTOOSMALL;
        EndDialog(run.dialog, 0);
        return;
    }
    if (!run.filters.empty()) ofn.nFilterIndex = static_cast<DWORD>(run.type + 1);
    if (Notify(run, CDN_FILEOK, ofn.lpstrFile) != 0) return; // the hook keeps the dialog open
    EndDialog(run.dialog, 1);
}

INT_PTR HookHost(HWND child, UINT message, WPARAM wParam, LPARAM lParam)
{
    FileRun* run = RunOf(GetParent(child));
    if (!run || !run->ofn->lpfnHook) return FALSE;
    return run->ofn->lpfnHook(child, message, wParam, lParam) != 0 ? TRUE : FALSE;
}

void BuildFileDialog(HWND dialog, FileRun& run)
{
    AddControl(dialog, WC_STATIC, u"Look in:", SS_LEFT, 10, 12, 70, 20, -1);
    AddControl(dialog, WC_EDIT, u"", ES_READONLY | ES_AUTOHSCROLL | WS_BORDER, 84, 10, 376, 22, kFileFolderId);
    AddControl(dialog, WC_BUTTON, u"Up", BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 470, 9, 80, 24, kFileUpId);
    AddControl(dialog, WC_LISTBOX, u"",
               LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP | (run.multi ? LBS_MULTIPLESEL : 0), 10, 42,
               540, 250, lst1);
    AddControl(dialog, WC_STATIC, u"File name:", SS_LEFT, 10, 306, 100, 20, kFileNameLabelId);
    AddControl(dialog, WC_EDIT, run.startName.c_str(), ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, 114, 304,
               336, 22, edt1);
    AddControl(dialog, WC_STATIC, u"Files of type:", SS_LEFT, 10, 340, 100, 20, kFileTypeLabelId);
    HWND types = AddControl(dialog, WC_COMBOBOX, u"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_GROUP, 114, 338, 336, 200, cmb1);
    for (const FileFilter& f : run.filters)
        SendMessage(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.description.c_str()));
    if (run.filters.empty()) EnableWindow(types, false);
    else SendMessage(types, CB_SETCURSEL, static_cast<WPARAM>(run.type), 0);
    AddControl(dialog, WC_BUTTON, run.save ? u"Save" : u"Open", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 460, 302,
               90, 26, IDOK);
    AddControl(dialog, WC_BUTTON, u"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 460, 336, 90, 26, IDCANCEL);
    FillList(run);
}

// A larger dialog gives the list the room: the row at the top and the list widen, the rows
// below the list move down and their fields widen, the buttons on the right move with the edge.
void FitControls(FileRun& run, int width, int height)
{
    const int dx = width - run.laidOut.cx, dy = height - run.laidOut.cy;
    if (dx == 0 && dy == 0) return;
    run.laidOut = SIZE{width, height};
    struct Move {
        int id;
        bool right, down, wider, taller;
    };
    static constexpr Move kMoves[] = {
        {kFileFolderId, false, false, true, false}, {kFileUpId, true, false, false, false},
        {lst1, false, false, true, true},           {kFileNameLabelId, false, true, false, false},
        {edt1, false, true, true, false},           {kFileTypeLabelId, false, true, false, false},
        {cmb1, false, true, true, false},           {IDOK, true, true, false, false},
        {IDCANCEL, true, true, false, false},
    };
    for (const Move& m : kMoves) {
        HWND control = GetDlgItem(run.dialog, m.id);
        if (!control) continue;
        RECT r{};
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, run.dialog, reinterpret_cast<POINT*>(&r), 2);
        MoveWindow(control, r.left + (m.right ? dx : 0), r.top + (m.down ? dy : 0),
                   r.right - r.left + (m.wider ? dx : 0), r.bottom - r.top + (m.taller ? dy : 0), true);
    }
    InvalidateRect(run.dialog, nullptr, true);
}

INT_PTR FileProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    FileRun* run = RunOf(dialog);
    if (message == WM_INITDIALOG) {
        run = reinterpret_cast<FileRun*>(lParam);
        SetWindowLongPtr(dialog, DWLP_USER, lParam);
        run->dialog = dialog;
        BuildFileDialog(dialog, *run);
        RECT client{}, window{};
        GetClientRect(dialog, &client);
        GetWindowRect(dialog, &window);
        run->laidOut = SIZE{client.right, client.bottom};
        run->smallest = SIZE{window.right - window.left, window.bottom - window.top};
        HWND field = GetDlgItem(dialog, edt1);
        SetFocus(field);
        SendMessage(field, EM_SETSEL, 0, -1);
        if ((run->ofn->Flags & OFN_ENABLEHOOK) && run->ofn->lpfnHook)
            run->hook = CreateChildDialog(dialog, RECT{0, 0, 0, 0}, HookHost, reinterpret_cast<LPARAM>(run->ofn));
        Notify(*run, CDN_INITDONE);
        RequestScript(dialog);
        return FALSE;
    }
    if (!run) return FALSE;
    if (HandleScriptRequest(dialog, message, run->ofn->hwndOwner,
                            run->save ? CommonDialogKind::Save : CommonDialogKind::Open))
        return TRUE;
    if (message == WM_SIZE && wParam != SIZE_MINIMIZED) {
        FitControls(*run, LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
        return TRUE;
    }
    if (message == WM_GETMINMAXINFO) {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        limits->ptMinTrackSize = POINT{run->smallest.cx, run->smallest.cy};
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const int id = LOWORD(wParam);
    const WORD notification = HIWORD(wParam);
    switch (id) {
    case IDOK: Accept(*run); return TRUE;
    case IDCANCEL: EndDialog(dialog, 0); return TRUE;
    case kFileUpId: EnterFolder(*run, run->folder + u"/.."); return TRUE;
    case lst1:
        if (run->filling) return TRUE;
        if (notification == LBN_SELCHANGE) {
            OnSelectionChange(*run);
        } else if (notification == LBN_DBLCLK) {
            const std::vector<int> items = SelectedItems(*run);
            if (items.size() == 1 && run->entries[static_cast<size_t>(items[0])].folder)
                EnterFolder(*run, Join(run->folder, run->entries[static_cast<size_t>(items[0])].name));
            else if (!items.empty())
                Accept(*run);
        }
        return TRUE;
    case cmb1:
        if (notification == CBN_SELCHANGE) {
            const LRESULT index = SendMessage(GetDlgItem(dialog, cmb1), CB_GETCURSEL, 0, 0);
            if (index >= 0 && static_cast<size_t>(index) < run->filters.size()) {
                run->type = static_cast<int>(index);
                run->ofn->nFilterIndex = static_cast<DWORD>(index + 1);
                FillList(*run);
                Notify(*run, CDN_TYPECHANGE);
            }
        }
        return TRUE;
    default: return FALSE;
    }
}

BOOL RunFileDialog(OPENFILENAMEW* ofn, bool save)
{
    t_fileDialogError = 0;
    constexpr DWORD kTemplates = OFN_ENABLETEMPLATE | OFN_ENABLETEMPLATEHANDLE;
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEW) || !ofn->lpstrFile || ofn->nMaxFile == 0 ||
        (ofn->Flags & kTemplates) || (ofn->hwndOwner && !IsWindow(ofn->hwndOwner))) {
        t_fileDialogError = CDERR_INITIALIZATION;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FileRun run;
    run.ofn = ofn;
    run.save = save;
    run.multi = (ofn->Flags & OFN_ALLOWMULTISELECT) != 0;
    run.filters = ParseFilters(ofn->lpstrFilter);
    if (!run.filters.empty())
        run.type = ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= run.filters.size() ? static_cast<int>(ofn->nFilterIndex - 1)
                                                                                     : 0;

    // The start: the folder of a path given as the file, else the initial folder, else the
    // current one, else home.
    std::u16string file(ofn->lpstrFile, std::find(ofn->lpstrFile, ofn->lpstrFile + ofn->nMaxFile, u'\0'));
    std::u16string current;
    GetFullPathName(u".", current);
    const size_t slash = file.rfind(u'/');
    if (slash != std::u16string::npos && IsFolder(Normalise(file[0] == u'/' ? file.substr(0, slash + 1)
                                                                           : Join(current, file.substr(0, slash + 1))))) {
        run.folder = Normalise(file[0] == u'/' ? file.substr(0, slash + 1) : Join(current, file.substr(0, slash + 1)));
        run.startName = file.substr(slash + 1);
    } else {
        run.startName = file;
        if (ofn->lpstrInitialDir && ofn->lpstrInitialDir[0] == u'/' && IsFolder(ofn->lpstrInitialDir))
            run.folder = Normalise(ofn->lpstrInitialDir);
        else if (!current.empty() && IsFolder(current))
            run.folder = Normalise(current);
        else if (!GetDocumentsFolder(run.folder))
            run.folder = u"/";
    }

    const std::u16string title = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? u"Save As" : u"Open");
    const INT_PTR result = RunModal(ofn->hwndOwner, title, SIZE{kFileWidth, kFileHeight}, 0, FileProc,
                                    reinterpret_cast<LPARAM>(&run), WS_THICKFRAME);
    return result == 1 ? TRUE : FALSE;
}

} // namespace
} // namespace dialogs

DWORD CommDlgExtendedError() { return dialogs::t_fileDialogError; }

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) { return dialogs::RunFileDialog(ofn, false); }

BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) { return dialogs::RunFileDialog(ofn, true); }

} // namespace kpl
