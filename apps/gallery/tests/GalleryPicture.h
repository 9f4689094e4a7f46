// A picture item of the gallery tests, made from one of their fixture pictures.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "KSAGalleryItem.h"
#include "KSAGalleryManager.h"
#include "KSAGallerySupport.h"
#include "kdk/KDKCore.h"
#include "kom/KOMObject.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSString.h"
#include "kpl/text.h"

// The path of a fixture file of the gallery tests.
inline std::string GalleryFixture(const char* name) { return std::string(KAVRA_GALLERY_TESTS) + "/fixtures/" + name; }

// A picture item named `name` made from a fixture picture, filed in `folder` and added.
inline KDKPtr<KSAGalleryItem> AddPicture(KSAGalleryManager& manager, const char16_t* name, const char16_t* folder,
                                         const std::string& png = GalleryFixture("cat.png"))
{
    KDKPtr<KOMObject> picture;
    EXPECT_TRUE(LoadContentFile(kpl::FromUtf8(png), 0, &picture));
    KDKPtr<KOSString> text;
    KDKObjectFactory->CreateString(name, &text);
    picture->SetMetaData(u"NAME", text.Get(), 7);
    KDKPtr<KSAGalleryItem> item;
    EXPECT_TRUE(KSAGalleryItem::CreateFromObject(&manager, &item, picture.Get(), 0, folder, manager.DataFolder()));
    if (item.IsValid()) {
        EXPECT_TRUE(manager.AddItem(item.Get(), true));
    }
    return item;
}
