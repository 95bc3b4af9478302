#pragma once

#include "platform/FileSystem.h"

#include <initializer_list>
#include <string>
#include <string_view>

// What is left of save files after a failed load or a save killed halfway.

// Keeps the save file `name` of the folder (or whatever stands in its place, a link itself) that
// could not be loaded beside it, under a dated name ("<name>.unreadable-<date>-<time>", with "-2"
// and so on after it when a copy of the same second is there already), so that neither the next
// save nor a second failed load replaces what it may still hold. Logs "<operation>: unreadable
// file moved aside to <path>". False when nothing is there or it could not be moved.
bool MoveUnreadableSaveAside(
    const FolderHandle& folder, std::wstring_view name, const std::string& operation);

// Removes from the folder the temporary files of saves ("<name>.tmp.<pid>.<n>") whose writing
// process no longer runs; a running process's are still being written. A link of such a name
// goes itself, never what it leads to. Answers how many went.
int RemoveStaleSaveTemporaries(const FolderHandle& folder);
// As above, the temporaries of the files named in `targets` alone: for a folder that other
// programs write their own files in.
int RemoveStaleSaveTemporaries(
    const FolderHandle& folder, std::initializer_list<std::wstring_view> targets);
