// The file-type filters of the editor's file dialogs. They are written against the two calls a
// file dialog offers for its filters, so that any dialog with
//   int32_t AddFileType(const char16_t* first, const char16_t* description)   -> the type's index
//   void AddFileTypeExtension(int32_t index, const char16_t* extension)
// takes them (the platform's file window, and the recording dialog of the tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KOMFileTypes.h"
#include "KOMHelperSupport.h"

// Media kind masks of the multimedia manager.
enum : uint32_t {
    KOM_MEDIA_AUDIO = 0x1,
    KOM_MEDIA_VIDEO = 0x2,
    KOM_MEDIA_FLASH = 0x4,
};

// The texts of a list of strings; empty for null.
std::vector<std::u16string> KOMStringsOf(KOSCollection* list);
// The extensions the multimedia manager plays for a kind mask: none while no multimedia manager
// is registered.
std::vector<std::u16string> KOMMediaExtensions(uint32_t mask);
// The picture extensions of GetPictureExtensions as texts.
std::vector<std::u16string> KOMPictureExtensions();

// Appends a file type (index -1) or adds to the type of `index`: every extension, in order.
// Returns the index used.
template <class Dialog>
int32_t KOMAddFileFilter(Dialog* dialog, const char16_t* first, const char16_t* description,
                         const std::vector<std::u16string>& extensions, int32_t index)
{
    if (index == -1) index = dialog->AddFileType(first, description);
    for (const std::u16string& extension : extensions) dialog->AddFileTypeExtension(index, extension.c_str());
    return index;
}

template <class Dialog>
int32_t AddFileFilter(Dialog* dialog, const char16_t* first, const char16_t* description, KOSList* extensions,
                      int32_t index)
{
    return KOMAddFileFilter(dialog, first, description, KOMStringsOf(extensions), index);
}

// The insert-file dialog: all files (documents, pictures, video, sound, Flash), then one filter
// per kind. A kind whose service is missing still gets its filter, without extensions.
template <class Dialog>
void AddInsertFileFilters(Dialog* dialog)
{
    const std::vector<std::u16string> documents = KOMDocumentExtensions(), pictures = KOMPictureExtensions(),
                                      video = KOMMediaExtensions(KOM_MEDIA_VIDEO),
                                      audio = KOMMediaExtensions(KOM_MEDIA_AUDIO),
                                      flash = KOMMediaExtensions(KOM_MEDIA_FLASH);
    std::vector<std::u16string> all;
    for (const auto* part : {&documents, &pictures, &video, &audio, &flash}) all.insert(all.end(), part->begin(), part->end());
    const std::u16string texts[] = {KOMResourceString(u"STR_ALL_FILES"),     KOMResourceString(u"STR_DOCUMENT_FILES"),
                                    KOMResourceString(u"STR_PICTURE_FILES"), KOMResourceString(u"STR_VIDEO_FILES"),
                                    KOMResourceString(u"STR_AUDIO_FILES"),   KOMResourceString(u"STR_FLASH_FILES")};
    const std::vector<std::u16string>* lists[] = {&all, &documents, &pictures, &video, &audio, &flash};
    for (size_t i = 0; i < 6; ++i) KOMAddFileFilter(dialog, nullptr, texts[i].c_str(), *lists[i], -1);
}

// The sound panel's one filter.
template <class Dialog>
void BuildAudioFileFilter(Dialog* dialog)
{
    KOMAddFileFilter(dialog, nullptr, KOMResourceString(u"STR_AUDIO_FILES").c_str(),
                     KOMMediaExtensions(KOM_MEDIA_AUDIO), -1);
}

// The page background dialog's one filter.
template <class Dialog>
void BuildPictureFileFilter(Dialog* dialog)
{
    KOMAddFileFilter(dialog, nullptr, KOMResourceString(u"STR_PICTURE_FILES").c_str(), KOMPictureExtensions(), -1);
}
