#include "installed.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace dfhost {

std::filesystem::path InstalledFile(const std::filesystem::path& relative) {
  std::vector<std::filesystem::path> candidates;
  // The dynamic linker names a shared library by the absolute path it was
  // found at; a program linked with the host is named as it was started,
  // which is why the program is found through /proc instead.
  Dl_info self{};
  if (::dladdr(reinterpret_cast<void*>(&InstalledFile), &self) != 0 &&
      self.dli_fname != nullptr) {
    const std::filesystem::path module(self.dli_fname);
    if (module.is_absolute()) {
      candidates.push_back(module.parent_path() / relative);
      // A module of the host's own (the drawing) lies in the folder of the
      // modules, below the library directory.
      if (module.parent_path().filename() == kModuleFolder)
        candidates.push_back(module.parent_path().parent_path() / relative);
    }
  }
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path bin = program.parent_path();
    candidates.push_back(bin / DF_LIBDIR_FROM_BINDIR / relative);
    candidates.push_back(bin / ".." / "lib" / relative);
  }
  if (candidates.empty()) return relative;
  for (const auto& candidate : candidates) {
    if (std::filesystem::exists(candidate, error)) return candidate.lexically_normal();
  }
  return candidates.back().lexically_normal();
}

void* OpenModule(const std::filesystem::path& relative, const char* environmentVariable) {
  std::vector<std::string> candidates;
  if (const char* env = std::getenv(environmentVariable)) candidates.emplace_back(env);
  candidates.push_back(InstalledFile(relative).string());
  for (const std::string& path : candidates) {
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
  }
  return nullptr;
}

}  // namespace dfhost
