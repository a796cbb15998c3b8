// Where the files installed with the host's libraries are found at run
// time: the filter and the GraphicsMagick module live in the library
// directory, beside the host library (or, for a program that has the host
// linked in, in the library directory of its installation).
#pragma once

#include <filesystem>

namespace dfhost {

// The folder of the host's own modules, in the library directory.
constexpr const char* kModuleFolder = "deckfilter";

// `relative` to the library directory: beside the shared library that holds
// this code when it is one (the library directory, or for a module of the
// host's own the folder of the modules within it), else in the program's library directory
// (../lib from bin/ in the build tree; the installation's own relative
// path when installed). The first candidate that exists; the last one when
// none does, so that the error names a place.
std::filesystem::path InstalledFile(const std::filesystem::path& relative);

// A module of the host's own, loaded when first needed: the one the
// environment variable names when it is set and loads, else the installed
// one (`relative` as for InstalledFile); null when neither loads. It stays
// loaded for the life of the process: the libraries behind the modules have
// static state that does not survive being unloaded.
void* OpenModule(const std::filesystem::path& relative, const char* environmentVariable);

}  // namespace dfhost
