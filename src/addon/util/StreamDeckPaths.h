#pragma once

#include <string>

// The addon's own (ANSI) form beside the service's wide one, hence a namespace of its own.
namespace stream_deck {

// The paths the Stream Deck helpers look at, all under the Program Files folder as the shell
// reports it; empty when the folder cannot be obtained.
std::string GetProgramFilesPath();
// The Stream Deck application.
std::string GetStreamDeckAppPath();
// The product's Stream Deck plug-in package.
std::string GetStreamDeckPluginPackagePath();

}  // namespace stream_deck
