// The object metadata the editor maintains: vote questions, the per-property items of multimedia
// objects, attachment lists and the fixed aspect ratio. A missing item reads as its default.
//
// Keys: "MM_VOTE_QUESTION" (presence makes a vote question), "ATTACHMENT" (a list of attachment
// objects), "FIXED_ASPECT_RATIO" (data, first byte a boolean), and per multimedia property
// "_TYPE_<name>" (string "STRING" or "XML"), "_SERIALIZE_<name>" and "_READ_ONLY_<name>" (data,
// first byte a boolean).
#pragma once

#include "kom/KOMObject.h"
#include "kos/KOSString.h"

// For a group, layer or page: whether any object below it has a vote question; for every object
// (containers too, when none below has one): whether it has its own.
bool HasVoteQuestion(KOMObject* object);
// Removes from a layer (from each layer of a page) its first child that holds a vote question.
void RemoveVoteQuestionObject(KOMObject* container);

// A new string: the property's type, "STRING" when the object has no type item.
KOSString* GetPropertyType(KOMObject* object, const char16_t* property);
bool IsPropertySerialized(KOMObject* object, const char16_t* property);
bool IsPropertyReadOnly(KOMObject* object, const char16_t* property);
// The text of a property value: a copy of the string for "STRING", the element's XML for "XML";
// null for other types or values.
void ReadPropertyValue(const char16_t* type, KOSObject* value, KOSString** out);

// Appends the source's attachments to the target's list (or gives the target a copy of the
// source's list when it has none or an empty one). Items are not compared.
void MergeAttachmentLists(KOMObject* target, KOMObject* source);
bool HasFixedAspectRatio(KOMObject* object);
// The item `name` holds data whose first byte is not 0 ("LOCKED", "FIXED_ASPECT_RATIO").
bool HasMetaDataFlag(KOMObject* object, const char16_t* name);
// The object has an item `name`, of any value.
bool HasMetaDataItem(KOMObject* object, const char16_t* name);
