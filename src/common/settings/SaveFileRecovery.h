#pragma once

#include <string>

// What is left of save files after a failed load or a save killed halfway.

// Keeps a save file (or whatever stands in its place) that could not be loaded beside it, under
// a dated name ("<name>.unreadable-<date>-<time>", with "-2" and so on after it when a copy of
// the same second is there already), so that neither the next save nor a second failed load
// replaces what it may still hold. Logs "<operation>: unreadable file moved aside to <path>".
// False when nothing is there or it could not be moved.
bool MoveUnreadableSaveAside(const std::wstring& file, const std::string& operation);

// Removes from the folder the temporary files of saves ("<name>.tmp.<pid>.<n>") whose writing
// process no longer runs; a running process's are still being written. Answers how many went.
int RemoveStaleSaveTemporaries(const std::wstring& folder);
