// Where the files installed with the host's libraries are found at run
// time: the filter and the host's modules live in the library directory
// (the modules in a folder of their own there), beside the host library
// (or, for a program that has the host linked in, in the library directory
// of its installation).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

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

// The routine `entry` of the module `file` in the folder of the host's
// modules (OpenModule); null when there is none, with `problem` saying in
// one line, naming the module as `what`, when the module cannot be loaded.
void* ModuleEntry(const std::string& what, const char* file, const char* environmentVariable,
                  const char* entry, std::string& problem);

// The table of that version the module's entry routine answers; null with
// `problem` when the module cannot be loaded or answers none.
template <class Table>
const Table* ModuleTable(const std::string& what, const char* file,
                         const char* environmentVariable, const char* entry, uint32_t version,
                         std::string& problem) {
  void* routine = ModuleEntry(what, file, environmentVariable, entry, problem);
  const Table* table = routine != nullptr
                           ? reinterpret_cast<const Table* (*)(uint32_t)>(routine)(version)
                           : nullptr;
  if (table == nullptr && problem.empty()) {
    problem = what + " (" + file + ") answers no table of version " + std::to_string(version);
  }
  return table;
}

}  // namespace dfhost
