// For the module tests of the other boards' readers: a lesson read by its format's serializer,
// saved in the notebook format and read again through the serializer manager of a running core.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "SerializerModuleChecks.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTextObject.h"
#include "kos/KOSObjectFactory.h"
#include "kpl/text.h"

// The RTF of the first object of the first page of the lesson at `path` after `reader` read it,
// the notebook writer saved it beside it and the notebook reader read that again; empty when any
// step failed or that object is no text.
inline std::u16string TextSavedAsANotebook(KOMSerializerManager* manager, KOMSerializer* reader,
                                           KOSObjectFactory* objects, const std::string& path)
{
    KDKPtr<KOMSerializer> ink;
    KDKPtr<KOSList> lesson, notebook;
    const std::u16string saved = kpl::FromUtf8(path + ".ink");
    if (!manager->GetSerializer(u"ink", &ink) || !ink.IsValid() || !objects->CreateList(&lesson) ||
        !objects->CreateList(&notebook) ||
        reader->Load(lesson.Get(), kpl::FromUtf8(path).c_str(), nullptr, nullptr, 1) != 0 ||
        ink->Save(lesson.Get(), saved.c_str(), 0, 0, nullptr, nullptr, 1) != 0 ||
        ink->Load(notebook.Get(), saved.c_str(), nullptr, nullptr, 1) != 0)
        return {};
    KDKPtr<KOMGroupObject> layer = FirstLayerOf(notebook.Get());
    if (!layer.IsValid() || layer->GetChildCount() == 0) return {};
    KDKPtr<KOMTextObject> text = AsInterface<KOMTextObject>(ChildAt(layer.Get(), 0).Get(), IID_KOMTextObject);
    KDKPtr<KOSString> rich;
    if (!text.IsValid() || !text->GetText(&rich) || !rich.IsValid()) return {};
    return rich->GetBuffer();
}

// What shows of a text of one letter repeated (its start) was kept: far more than a screen of
// letters, far less than all of 30 MB.
inline void ExpectTheStartOfALongText(const std::u16string& rtf, char16_t letter)
{
    EXPECT_GT(static_cast<size_t>(std::count(rtf.begin(), rtf.end(), letter)), size_t{32768});
    EXPECT_LT(rtf.size(), size_t{1} << 20);
}
