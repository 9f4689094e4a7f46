// Making, loading and saving notebook documents through the object model's serializer registry,
// and reading a file as an object to insert. File links are relative to the document's folder
// on disk and absolute in memory: loading makes them absolute against the file's folder, saving
// a document makes them relative for the length of the save.
#pragma once

#include <atomic>

#include <cstdint>

#include "kom/KOMContainers.h"
#include "kom/KOMObjectFactory.h"

class KOSEventListener;

// A document of one blank page, that page current.
bool CreateBlankDocument(KOMDocumentObject** out);
// Loads the file with the serializer of its extension, or the native one ("ink") when no
// serializer that loads whole documents claims it. The password goes to the serializer. Returns
// the serializer's result (1 without a serializer registry); `*out` gets the document or null
// (a serializer may answer 0 without one). With `stop`, a serializer whose load can be stopped
// ends it soon once `stop` is set.
uint32_t LoadDocumentFile(const char16_t* path, const char16_t* password, KOSEventListener* progress,
                          KOMDocumentObject** out, const std::atomic<bool>* stop = nullptr);
// True when the serializer LoadDocumentFile would load the file with can be stopped.
bool LoadCanBeStopped(const char16_t* path);
// True when the path has the extension "ink" and loaded with result 0.
bool LoadNativeDocument(const char16_t* path, KOMDocumentObject** out);
// A notebook ("ink") as its document, a picture as an image object made with CreateImageObject
// (the options' low byte replaced by 2), or a file the multimedia system plays as a clip object
// shrunk and centred as on a 1024 x 768 page; null for anything else or on failure.
KOMObject* LoadFileAsObject(const char16_t* path, uint32_t imageOptions);
// A clip object at (0, 0) showing the preview of a clip made from the media file `path` of kind
// `extension`; null when the multimedia system makes no clip of it (then `unplayable` is set, when
// given) or the clip gives no preview.
KOMObject* CreateClipObject(const char16_t* path, const char16_t* extension, bool* unplayable = nullptr);
// Saves the objects with the serializer; a list of one document is saved with its file links
// relative to the path's folder and has them absolute again afterwards, whatever the result.
uint32_t SaveObjectsWithSerializer(KOMSerializer* serializer, KOSList* objects, const char16_t* path, uint32_t width,
                                   uint32_t height, const char16_t* templateFolder, KOSEventListener* progress);
