// The platform half of host/io/host_file.h on Windows: disk files through the
// Win32 file calls, and compound files through ole32's structured storage
// where Linux uses libgsf. What these answer (which files are compound,
// which stream a name finds, what a read gives) is what the Linux host
// answers, because the trace shows it. The file objects on top are the
// Linux host's own (host/io/host_file_core.cpp).
#include "host/io/host_file.h"

#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <ole2.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace dfhost {

namespace {

// A COM reference released on scope exit; just enough for the interfaces
// used here.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  explicit ComRef(T* p) : p_(p) {}
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ComRef& operator=(ComRef&& other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComRef() {
    if (p_ != nullptr) p_->Release();
  }
  T* get() const { return p_; }
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Lets structured storage read a compound file that is not a disk file of
// its own (behind the prefix, bytes in memory): the bytes of `source` from
// `start` on, `length` of them.
class SourceLockBytes final : public ILockBytes {
 public:
  SourceLockBytes(const ByteSource& source, uint64_t start, uint64_t length)
      : source_(source), start_(start), length_(length) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ILockBytes)) {
      *object = static_cast<ILockBytes*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG count,
                                   ULONG* read) override {
    const uint64_t at = offset.QuadPart;
    const size_t wanted =
        at >= length_ ? 0 : static_cast<size_t>(std::min<uint64_t>(count, length_ - at));
    const int64_t got = wanted == 0 ? 0 : source_.ReadAt(start_ + at, buffer, wanted);
    if (read != nullptr) *read = got < 0 ? 0 : static_cast<ULONG>(got);
    return got < 0 ? STG_E_READFAULT : S_OK;
  }
  HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER, const void*, ULONG,
                                    ULONG* written) override {
    if (written != nullptr) *written = 0;
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Flush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_LOCKBYTES;
    stat->cbSize.QuadPart = length_;
    stat->grfMode = STGM_READ | STGM_SHARE_DENY_WRITE;
    return S_OK;
  }

 private:
  ~SourceLockBytes() = default;
  const ByteSource& source_;  // outlives the storage, which it keeps
  uint64_t start_;
  uint64_t length_;
  ULONG refs_ = 1;
};

std::string Utf8(const wchar_t* name) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name, -1, text.data(), n, nullptr, nullptr);
  text.resize(static_cast<size_t>(n - 1));
  return text;
}

struct Element {
  std::wstring name;
  std::string utf8;
  bool stream;
};

// The top-level elements in directory order, names as UTF-8 like libgsf
// gives them, so that a lookup matches exactly what the Linux host matches.
std::vector<Element> Elements(IStorage* storage) {
  std::vector<Element> elements;
  ComRef<IEnumSTATSTG> list;
  if (FAILED(storage->EnumElements(0, nullptr, 0, list.out()))) return elements;
  STATSTG stat;
  while (list->Next(1, &stat, nullptr) == S_OK) {
    if (stat.pwcsName != nullptr) {
      elements.push_back({stat.pwcsName, Utf8(stat.pwcsName), stat.type == STGTY_STREAM});
      CoTaskMemFree(stat.pwcsName);
    }
  }
  return elements;
}

// Where each open disk file lies, for StgOpenStorage: the header keeps no
// path in a PlainFileSource, so its constructor records it here.
// (MinGW's win32 thread model has no std::mutex; a slim lock does.)
SRWLOCK g_pathsLock = SRWLOCK_INIT;
std::map<const ByteSource*, std::wstring> g_paths;

class PathsGuard {
 public:
  PathsGuard() { AcquireSRWLockExclusive(&g_pathsLock); }
  ~PathsGuard() { ReleaseSRWLockExclusive(&g_pathsLock); }
  PathsGuard(const PathsGuard&) = delete;
  PathsGuard& operator=(const PathsGuard&) = delete;
};

void RecordDiskPath(const ByteSource* source, std::wstring path) {
  PathsGuard guard;
  if (path.empty()) {
    g_paths.erase(source);
  } else {
    g_paths[source] = std::move(path);
  }
}

std::wstring DiskPathOf(const ByteSource* source) {
  PathsGuard guard;
  const auto found = g_paths.find(source);
  return found == g_paths.end() ? std::wstring() : found->second;
}

bool ReadAll(IStream* stream, ByteBuffer& bytes) {
  STATSTG stat;
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > kMaxFileSize) {
    return false;
  }
  bytes = ByteBuffer(static_cast<size_t>(stat.cbSize.QuadPart));
  constexpr ULONG kChunk = 1 << 16;
  for (size_t done = 0; done < bytes.size();) {
    const ULONG count = static_cast<ULONG>(std::min<size_t>(kChunk, bytes.size() - done));
    ULONG got = 0;
    if (FAILED(stream->Read(bytes.data() + done, count, &got)) || got != count) return false;
    done += count;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Compound files
// ---------------------------------------------------------------------------

struct CompoundReader {
  ComRef<IStorage> storage;
};

std::shared_ptr<CompoundReader> ReadCompound(const ByteSource& source, uint64_t start,
                                             uint64_t length) {
  auto reader = std::make_shared<CompoundReader>();
  const DWORD mode = STGM_READ | STGM_SHARE_DENY_WRITE;
  const std::wstring path = start == 0 && length == source.size() ? DiskPathOf(&source) : L"";
  if (!path.empty()) {
    if (FAILED(
            StgOpenStorage(path.c_str(), nullptr, mode, nullptr, 0, reader->storage.out()))) {
      return nullptr;
    }
  } else {
    ComRef<ILockBytes> bytes(new SourceLockBytes(source, start, length));
    if (FAILED(StgOpenStorageOnILockBytes(bytes.get(), nullptr, mode, nullptr, 0,
                                          reader->storage.out()))) {
      return nullptr;
    }
  }
  return reader->storage ? reader : nullptr;
}

std::shared_ptr<const ByteSource> ReadCompoundStream(const CompoundReader& reader,
                                                     std::string_view name) {
  for (const Element& element : Elements(reader.storage.get())) {
    if (element.utf8 != name) continue;
    // A storage is not a stream the filter can read.
    if (!element.stream) return nullptr;
    ComRef<IStream> stream;
    if (FAILED(reader.storage->OpenStream(element.name.c_str(), nullptr,
                                          STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.out()))) {
      return nullptr;
    }
    ByteBuffer bytes;
    if (!ReadAll(stream.get(), bytes)) return nullptr;
    return std::make_shared<MemorySource>(std::move(bytes));
  }
  return nullptr;
}

std::vector<std::string> CompoundStreamNames(const CompoundReader& reader) {
  std::vector<std::string> names;
  for (const Element& element : Elements(reader.storage.get())) names.push_back(element.utf8);
  return names;
}

// ---------------------------------------------------------------------------
// The disk file
// ---------------------------------------------------------------------------

namespace {

std::string SystemMessage(DWORD error) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message =
      n != 0 && text != nullptr ? std::string(text, n) : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

// The descriptor is the C runtime's wrapper of the Win32 handle: the header
// keeps a descriptor, the reads go through the handle.
PlainFileSource::PlainFileSource(const std::filesystem::path& path) {
  HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw FileError("cannot open: " + SystemMessage(GetLastError()));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const char* refusal = nullptr;
  if (!GetFileInformationByHandle(handle, &info)) {
    refusal = "not a regular file";
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    refusal = "is a directory";
  } else if (GetFileType(handle) != FILE_TYPE_DISK) {
    refusal = "not a regular file";
  } else if (info.nFileSizeHigh != 0) {
    refusal = "too large: over 4 GiB";
  }
  if (refusal == nullptr) {
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd_ < 0) refusal = "cannot open: out of file descriptors";
  }
  if (refusal != nullptr) {
    CloseHandle(handle);
    throw FileError(refusal);
  }
  size_ = info.nFileSizeLow;
  std::error_code error;
  RecordDiskPath(this, std::filesystem::absolute(path, error).wstring());
}

PlainFileSource::~PlainFileSource() {
  RecordDiskPath(this, {});
  _close(fd_);
}

int64_t PlainFileSource::ReadAt(uint64_t offset, void* buffer, size_t count) const {
  if (offset >= size_) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
  const HANDLE handle = HandleOf(fd_);
  LONG high = static_cast<LONG>(offset >> 32);
  SetLastError(NO_ERROR);
  if (SetFilePointer(handle, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN) ==
          INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR) {
    return -1;
  }
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    DWORD got = 0;
    if (!ReadFile(handle, bytes + done, static_cast<DWORD>(count - done), &got, nullptr)) {
      return -1;
    }
    if (got == 0) break;  // the file shrank under us
    done += got;
  }
  return static_cast<int64_t>(done);
}

}  // namespace dfhost
