#pragma once

#include "platform/FileSystem.h"

#include <string>

// Where the service keeps its files. Paths are native wide paths; tails are appended with
// JoinPath (platform/KnownFolders.h).

// The program-files and common application data folders; empty when they cannot be told.
std::wstring GetProgramFilesPath();
std::wstring GetProgramDataPath();

// The product folder: the common application data folder followed by "\Norva\Oxa Webcam Utility".
std::wstring GetProductFolder();

// userconfig.ini in the product folder; empty when the common application data folder is unknown.
std::wstring GetUserConfigPath();

// The user of the active console session; empty when there is none.
std::wstring GetConsoleUserName();

// DataDirPath of userconfig.ini, else the console user's roaming application data folder, else
// the common application data folder followed by "\Norva".
std::wstring GetDataRoot();

// The data folder (a root followed by "\Oxa Webcam Utility"), returned as a copy because the
// command thread may move it at any time. A folder under a root inside a profile (one a client
// named, or the one the process started with) is checked at every use: once the root, the
// folder or a save sub-folder leads out of the users' profiles through a link, or the folder or
// a save sub-folder is a link, the root is refused with the same warning as in MoveDataFolder. A
// client's root gives way to the one the process started with, that one to the common
// application data folder followed by "\Norva".
std::wstring GetDataFolder();

// Back to the data folder a process starts with, found afresh from the data root.
void ResetDataFolder();

// Moves the data folder under a new root (remembered in userconfig.ini when store is set). An
// empty root changes nothing; a root that is not an absolute path of an existing folder inside a
// user's profile (the drive's Users\<name>), whose data folder is a link or leads out of the
// profiles, that holds "..", or that is longer than 259 characters is ignored with a warning. A
// refused root, here or at its use, is told at most once a minute, with the number of its
// refusals not told since, whether or not it was taken again meanwhile. The settings that
// live in the folder are the caller's (SetUserDataDirectory).
void MoveDataFolder(const std::wstring& path, bool store);

// The data folder and its save sub-folders, created when missing and opened for writing; closed
// when a level cannot be created or opened. Below a checked root (see GetDataFolder) the folders
// are opened from the root without following links and the last one is checked through its
// descriptor, so that what was checked is what is written.
FolderHandle OpenDataFolder();
FolderHandle OpenInputStreamSaveDirectory();
FolderHandle OpenCameraSaveDirectory();
FolderHandle OpenDeviceSaveDirectory();
FolderHandle OpenSceneSaveDirectory();
FolderHandle OpenStatsSaveDirectory();

// The paths of the save sub-folders, for readers: created and checked as above; empty when
// either level cannot be created.
std::wstring GetInputStreamSaveDirectory();
std::wstring GetCameraSaveDirectory();
std::wstring GetDeviceSaveDirectory();
std::wstring GetSceneSaveDirectory();
std::wstring GetStatsSaveDirectory();

// Copies the installed ".png" templates, under lower-case names, into the user's template folder.
// Below a data root inside a profile the folders are opened as the save folders are; one that
// leads out of the profiles is refused with a warning and nothing is copied.
void CopyTemplateImages();
