// The system's clip art, filed by the install pass: every PNG picture below the clip art folder
// becomes an item of the Gallery root's clip art folder, in the sub-folders of its subject folders
// ("animals/birds/eagle_01.png" in "<Gallery>\Clip Art\Animals\Birds"), named after its file and
// found by the words of its folder and file names.
//
// The folder is walked once to take its state (the pictures' count, sizes and newest time); a state
// that matches "clipart.stamp" beside the index was filed before and is not filed again, so a
// later install pass costs one walk of the folder. Links are not followed; the depth, the number
// of pictures and a picture's size are bounded.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KSAGalleryItem.h"
#include "KSAGalleryManager.h"
#include "kdk/KDKCore.h"
#include "kom/KOMObject.h"
#include "kos/KOSFileSystem.h"
#include "kpl/text.h"

namespace fs = std::filesystem;

namespace {

struct Picture {
    std::string path;
    std::vector<std::string> folders; // the subject folders below the clip art folder
    std::string stem;                  // the file name without ".png"
};

// A picture or folder of the clip art folder that the walk leaves out, and why.
struct LeftOut {
    std::string path;
    const char* reason;
};

bool IsPng(const std::string& name)
{
    if (name.size() < 5) return false;
    std::string extension = name.substr(name.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png";
}

// The pictures below `root` in a stable order, and the state of the folder ("count bytes newest");
// what the bounds leave out in `leftOut`.
std::vector<Picture> ListPictures(const std::string& root, std::string* state, std::vector<LeftOut>* leftOut)
{
    std::vector<Picture> pictures;
    uint64_t bytes = 0;
    int64_t newest = 0;
    std::vector<std::pair<std::string, std::vector<std::string>>> pending{{root, {}}};
    while (!pending.empty() && pictures.size() < KSA_CLIP_ART_MAX_PICTURES) {
        auto [folder, parts] = std::move(pending.back());
        pending.pop_back();
        std::vector<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
        // Sub-folders are walked in name order after this folder's pictures.
        std::vector<std::string> subFolders;
        for (const std::string& name : names) {
            const std::string path = folder + "/" + name;
            struct stat info {};
            if (name.empty() || name[0] == '.' || lstat(path.c_str(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode)) {
                if (parts.size() < KSA_CLIP_ART_MAX_DEPTH) subFolders.push_back(name);
                else leftOut->push_back({path, "a folder more than 6 folders deep"});
            } else if (S_ISLNK(info.st_mode) && IsPng(name)) {
                leftOut->push_back({path, "a link, which is not followed"});
            } else if (S_ISREG(info.st_mode) && IsPng(name) && static_cast<uint64_t>(info.st_size) == 0) {
                leftOut->push_back({path, "an empty file"});
            } else if (S_ISREG(info.st_mode) && IsPng(name) && static_cast<uint64_t>(info.st_size) > KSA_CLIP_ART_MAX_BYTES) {
                leftOut->push_back({path, "larger than 16 MiB"});
            } else if (S_ISREG(info.st_mode) && IsPng(name) && pictures.size() >= KSA_CLIP_ART_MAX_PICTURES) {
                leftOut->push_back({path, "more than 20,000 pictures"});
            } else if (S_ISREG(info.st_mode) && IsPng(name)) {
                pictures.push_back({path, parts, name.substr(0, name.size() - 4)});
                bytes += static_cast<uint64_t>(info.st_size);
                newest = std::max<int64_t>(newest, info.st_mtime);
            }
        }
        for (auto name = subFolders.rbegin(); name != subFolders.rend(); ++name) {
            std::vector<std::string> below = parts;
            below.push_back(*name);
            pending.emplace_back(folder + "/" + *name, std::move(below));
        }
    }
    *state = std::to_string(pictures.size()) + " " + std::to_string(bytes) + " " + std::to_string(newest);
    return pictures;
}

// The words of a folder or file name: split at anything but letters and digits, lower-cased;
// numbers and words of one letter are no words.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        const bool number = std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isdigit(c); });
        if (word.size() > 1 && !number) words.push_back(word);
        word.clear();
    };
    for (unsigned char c : text) {
        if (std::isalnum(c) || c >= 0x80)
            word += static_cast<char>(std::tolower(c));
        else
            flush();
    }
    flush();
    return words;
}

// A name of the words of `text`, spaced, with its first letter in capitals ("signs_and_symbols"
// gives "Signs and symbols"); the text itself when it has no words.
std::string Title(const std::string& text)
{
    std::string title;
    for (const std::string& word : Words(text)) title += (title.empty() ? "" : " ") + word;
    if (title.empty()) return text;
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    return title;
}

// What the gallery calls a picture: its file name's words, without the numbers and separators
// that tell pictures of one title apart.
std::string PictureName(const std::string& stem)
{
    std::string name;
    std::string word;
    for (unsigned char c : stem) {
        if (c == '_' || c == '-' || c == ' ') {
            if (!word.empty()) name += (name.empty() ? "" : " ") + word;
            word.clear();
        } else {
            word += static_cast<char>(c);
        }
    }
    if (!word.empty()) name += (name.empty() ? "" : " ") + word;
    // A trailing number ("eagle 01") is the picture's counter.
    const size_t last = name.rfind(' ');
    if (last != std::string::npos &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(last) + 1, name.end(),
                    [](unsigned char c) { return std::isdigit(c); }))
        name.erase(last);
    return name.empty() ? stem : name;
}

std::string ReadStamp(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

bool KSAGalleryManager::IndexClipArt(const std::u16string& folder, bool loaded)
{
    const std::string root = kpl::ToUtf8(folder);
    std::error_code error;
    if (root.empty() || !fs::is_directory(root, error) || m_dataFolder.empty()) return true;
    const std::u16string stampFile = ClipArtStampPath();
    if (stampFile.empty()) return false;
    const std::string stampPath = kpl::ToUtf8(stampFile);
    std::string state;
    std::vector<LeftOut> leftOut;
    const std::vector<Picture> pictures = ListPictures(root, &state, &leftOut);
    const std::string stamp = root + " " + state;
    if (pictures.empty() || ReadStamp(stampPath) == stamp) return true;
    const auto report = [this](const std::string& line) { InstallReport(kpl::FromUtf8("Clip art: " + line)); };
    report("filing " + std::to_string(pictures.size()) + " pictures of " + root +
           " (the first pass over thousands takes minutes)");
    for (const LeftOut& out : leftOut) report("left out " + out.path + ": " + out.reason);
    if (!loaded) LoadGalleryJob();

    const std::u16string clipArt = m_rootPaths[KSA_ROOT_GALLERY] + u"\\" + String(u"STR_CLIP_ART_FOLDER");
    // Each picture's files are made in a scratch folder and moved into the data folder: a file
    // written in place there would be replaced through a look at every file of the data folder.
    KDKPtr<KOSFileSystem> files = KSAFileSystem();
    const std::u16string scratch = m_dataFolder + u"clipart-scratch/";
    if (!files.IsValid()) return false;
    files->RemoveDirectory(scratch.c_str(), true);
    if (!files->CreateDirectory(scratch.c_str())) return false;
    uint32_t filed = 0, refused = 0;
    const auto refuse = [&](const Picture& picture, const char* reason) {
        ++refused;
        report("left out " + picture.path + ": " + reason);
    };
    for (const Picture& picture : pictures) {
        if (m_closing) return false;
        if (const size_t done = filed + refused; done > 0 && done % 500 == 0)
            report(std::to_string(done) + " of " + std::to_string(pictures.size()) + " pictures done");
        std::u16string target = clipArt;
        KSAStringSet keywords;
        for (const std::string& part : picture.folders) {
            target += u"\\" + kpl::FromUtf8(Title(part));
            for (const std::string& word : Words(part)) keywords.insert(kpl::FromUtf8(word));
        }
        for (const std::string& word : Words(PictureName(picture.stem))) keywords.insert(kpl::FromUtf8(word));
        KDKPtr<KOMObject> object;
        KDKPtr<KSAGalleryItem> item;
        if (!LoadContentFile(kpl::FromUtf8(picture.path), 0, &object) || !object.IsValid()) {
            refuse(picture, "the picture reader cannot read it (not a PNG picture, cut short, or of a kind it does not take)");
            continue;
        }
        if (!KSAGalleryItem::CreateFromObject(this, &item, object.Get(), 0, target, scratch) || !item.IsValid()) {
            refuse(picture, "its gallery item cannot be made (its notebook or preview cannot be written)");
            continue;
        }
        item->SetName(kpl::FromUtf8(PictureName(picture.stem)));
        item->SetKeywords(keywords);
        item->MoveToDataFolder(m_dataFolder);
        EnsureFolder(target);
        if (AddItem(item.Get(), true) && item->SaveThrough(scratch))
            ++filed;
        else
            refuse(picture, "its files cannot be moved into the gallery's data folder");
    }
    report(std::to_string(filed) + " pictures filed, " + std::to_string(refused + leftOut.size()) + " left out");
    files->RemoveDirectory(scratch.c_str(), true);
    if (KDKDebug.IsValid())
        KDKDebug->Log("KSAGalleryManager", __LINE__, "KSAGalleryManager::IndexClipArt", 1, 2, 0, nullptr,
                      u"Clip art of %ls: %d pictures filed, %d refused", folder.c_str(), static_cast<int>(filed),
                      static_cast<int>(refused));
    // Pictures the picture reader refuses stay out; they are not tried again until the folder
    // changes.
    std::ofstream out(stampPath, std::ios::trunc);
    out << stamp << '\n';
    return static_cast<bool>(out.flush());
}
