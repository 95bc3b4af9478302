#pragma once

#include <string>

// config.ini of the data folder, section Global, and the host-program name map it carries.
// A legacy installation never reads or writes it.

// The data folder followed by "\config.ini".
std::wstring GetConfigFilePath();

// Creates the data folder and loads config.ini (current installation only).
void PrepareSettings();

// Reads section Global into ServiceSettings with the rules for each key, and rebuilds the
// AppNameMap. Missing keys, a missing file or a data folder that cannot be created give the
// defaults. Changes whose save failed stay: the file is not read while memory holds them. A file
// that is there but cannot be read (a link included) leaves the settings as they are; false, with
// one warning line until the file is read again.
bool LoadConfigFile();

// Writes section Global from ServiceSettings. False when the file cannot be written, with one
// warning line until a save succeeds again.
bool SaveConfigFile();
