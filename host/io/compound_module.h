// The compound-file module (lib/deckfilter/libdeckfilter_compound.so):
// libgsf's reading of compound files and of their property streams, loaded
// the first time a compound file is read, so that a plain file or a
// command that reads no file never loads libgsf and what it brings (GIO,
// libxml2, ICU and a dozen more: most of a small deck's start-up).
//
// The module exports one C routine, deckfilter_compound_module, answering
// the table of its routines for the version asked. No routine throws. Both
// sides are built from the same tree: the properties cross as the host's
// own types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "metadata.h"

namespace dfhost {

// What the module read of one property stream: every property but the
// thumbnail, under libgsf's names, in libgsf's order; and the thumbnail.
struct CompoundProperties {
  std::vector<std::pair<std::string, decltype(MetadataEntry::value)>> values;
  std::optional<Thumbnail> thumbnail;
};

}  // namespace dfhost

extern "C" {

// The bytes of one compound file, for as long as its reader lives: in
// memory (`data`), or else read through `read`.
struct dfhost_compound_bytes {
  const uint8_t* data;
  uint64_t length;
  // `count` bytes at `offset`: answers the number read, -1 on a read error.
  int64_t (*read)(const void* context, uint64_t offset, void* buffer, size_t count);
  const void* context;
};

struct dfhost_compound_reader;

struct dfhost_compound_table {
  uint32_t version;  // kCompoundTableVersion
  // Null when the bytes are no compound file libgsf can read.
  dfhost_compound_reader* (*open)(const dfhost_compound_bytes* bytes);
  void (*close)(dfhost_compound_reader* reader);
  // The top-level stream of that name, read whole into the memory that
  // `allocate` gives for its size: 1 when read, 0 when there is none, it
  // is a storage or it cannot be read (or `allocate` gave no memory).
  int (*stream)(const dfhost_compound_reader* reader, const char* name,
                uint8_t* (*allocate)(void* context, uint64_t size), void* context);
  // The names of the top-level entries, in order.
  void (*names)(const dfhost_compound_reader* reader,
                void (*each)(void* context, const char* name), void* context);
  // Adds what libgsf reads from a property stream to *properties; 0 when
  // it reads nothing from them.
  int (*properties)(const uint8_t* stream, size_t size, dfhost::CompoundProperties* properties);
};

using dfhost_compound_module_fn = const dfhost_compound_table* (*)(uint32_t version);

}  // extern "C"

namespace dfhost {

constexpr uint32_t kCompoundTableVersion = 1;
constexpr const char* kCompoundModuleEntry = "deckfilter_compound_module";
constexpr const char* kCompoundModuleName = "libdeckfilter_compound.so";

// The module's table, loaded once per process on first use (libgsf's types
// registered before anything else can use them), from
// $DECKFILTER_COMPOUND_MODULE or else the folder of the host's modules in
// the library directory. Throws FileError, saying why in one line, when it
// cannot be loaded or is of another version.
const dfhost_compound_table& CompoundModule();

}  // namespace dfhost
