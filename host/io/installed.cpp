#include "installed.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace dfhost {

std::filesystem::path InstalledFile(const std::filesystem::path& relative) {
  // The places are tried in turn, each only when the file is not at the one
  // before: from the build tree and from an installation alike the file is
  // beside the host library, found with one look and no reading of /proc.
  std::filesystem::path tried;
  std::error_code error;
  const auto there = [&](std::filesystem::path candidate) {
    tried = std::move(candidate);
    return std::filesystem::exists(tried, error);
  };
  // The dynamic linker names a shared library by the absolute path it was
  // found at; a program linked with the host (the deckfilter command) has
  // no name of its own there, and dladdr would answer argv[0], which its
  // caller chooses: the program is found through /proc instead.
  Dl_info self{};
  link_map* map = nullptr;
  if (::dladdr1(reinterpret_cast<void*>(&InstalledFile), &self, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) != 0 &&
      map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0' &&
      self.dli_fname != nullptr) {
    const std::filesystem::path module(self.dli_fname);
    if (module.is_absolute()) {
      if (there(module.parent_path() / relative)) return tried.lexically_normal();
      // A module of the host's own (the drawing) lies in the folder of the
      // modules, below the library directory.
      if (module.parent_path().filename() == kModuleFolder &&
          there(module.parent_path().parent_path() / relative))
        return tried.lexically_normal();
    }
  }
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path bin = program.parent_path();
    if (there(bin / DF_LIBDIR_FROM_BINDIR / relative)) return tried.lexically_normal();
    if (there(bin / ".." / "lib" / relative)) return tried.lexically_normal();
  }
  return tried.empty() ? relative : tried.lexically_normal();
}

void* OpenModule(const std::filesystem::path& relative, const char* environmentVariable) {
  std::vector<std::string> candidates;
  if (const char* env = std::getenv(environmentVariable)) candidates.emplace_back(env);
  candidates.push_back(InstalledFile(relative).string());
  for (const std::string& path : candidates) {
    // Bound lazily, as the program's own libraries are: the libraries a
    // module brings (cairo and pango, libgsf with GIO, libxml2 and ICU)
    // have thousands of functions the host never calls, and binding them
    // all at once cost reading a compound file 0.57 M instructions (of 7.1 M
    // for `text` of the 3-slide sample) and drawing one slide 3.6 M.
    if (void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL)) return handle;
  }
  return nullptr;
}

void* ModuleEntry(const std::string& what, const char* file, const char* environmentVariable,
                  const char* entry, std::string& problem) {
  const std::string relative = std::string(kModuleFolder) + "/" + file;
  void* handle = OpenModule(relative, environmentVariable);
  if (handle == nullptr) {
    const char* why = dlerror();
    problem = what + " (" + relative + " in the library directory) cannot be loaded" +
              (why != nullptr ? std::string(": ") + why : std::string());
    return nullptr;
  }
  return dlsym(handle, entry);
}

}  // namespace dfhost
