// What a file is, by its extension: a document a registered serializer opens whole, a picture
// the image manager reads, or a media clip. Missing services give false or empty lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kos/KOSCollections.h"

// The serializer registered for the extension loads whole documents.
bool IsDocumentExtension(const char16_t* extension);
// Whether the multimedia manager plays the extension. Always false: the suite has no multimedia
// manager to ask, so no file counts as a media clip.
bool IsMultimediaExtension(const char16_t* extension);
// The image manager has a type for the path's extension that reads bitmaps (capability 0x1) or
// vector images (0x4).
bool IsPictureFile(const char16_t* path);
// A new list of strings: the extensions of the image types that read pictures, type by type in
// the manager's order. Always true; empty without an image manager.
bool GetPictureExtensions(KOSList** out);

// The extensions of the serializers that load whole documents, in the registry's order; what the
// document filter of the insert-file dialog lists.
std::vector<std::u16string> KOMDocumentExtensions();
