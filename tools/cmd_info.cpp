// deckfilter info FILE: what the document is (format as a registry names
// it, container, byte order), its slides, page size, pictures, properties
// and stored thumbnail. A file the filter does not read is still described
// as far as its headers and properties go, before its error.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli_common.h"
#include "commands.h"
#include "document_cli.h"
#include "host/io/detect.h"
#include "host/io/metadata.h"

namespace {

struct InfoArgs {
  dfcli::DeckOptions deck;
  bool json = false;
};

// What info says of a file: its identification always, the deck when the
// filter read it.
struct Described {
  dfhost::Identification id;
  dfhost::Metadata metadata;
  std::optional<uint16_t> formatId;  // the id the file was opened with
  std::optional<deckfilter::Document> deck;
  std::vector<deckfilter::Property> properties;  // the deck's
  std::optional<dfcli::CommandError> failure;
};

std::string Hex(uint16_t id) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%03X", id);
  return buffer;
}

std::string Rounded(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", std::round(v * 1000) / 1000);
  return buffer;
}

// The first slide's page, as the document's page size.
std::pair<double, double> PageInches(const deckfilter::Document& deck) {
  return deck.SlideCount() != 0 ? deck.PageSize(1) : std::pair{0.0, 0.0};
}

std::string ByteOrder(const dfhost::Identification& id) {
  if (!id.dataFound) return "unknown";
  return id.detection.bigEndian ? "big-endian" : "little-endian";
}

// The properties the filter reports, and the names of the same ones in the
// metadata.
constexpr std::pair<const char*, const char*> kFilterProperties[] = {
    {"title", "dc:title"},          {"subject", "dc:subject"},
    {"comments", "dc:description"}, {"author", "dc:creator"},
    {"keywords", "meta:keyword"},   {"lastSavedBy", "meta:last-author"},
    {"revision", "cp:revision"}};

bool ShownByTheFilter(const std::vector<deckfilter::Property>& properties,
                      const std::string& key) {
  for (const auto& [name, metadataKey] : kFilterProperties) {
    if (key != metadataKey) continue;
    for (const auto& p : properties) {
      if (p.name == name) return true;
    }
  }
  return false;
}

using Json = nlohmann::ordered_json;

Json OrNull(const std::string& text) {
  return text.empty() ? Json(nullptr) : Json(text);
}

Json MetadataValue(const dfhost::MetadataEntry& entry) {
  return std::visit([](const auto& v) { return Json(v); }, entry.value);
}

// A value's own line breaks (LF, CR LF or CR) continue it on lines indented
// by two spaces, so that every entry still starts a line of its own; other
// control characters become spaces.
std::string Continued(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\n  ";
    } else {
      out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
  }
  return out;
}

std::string Words(const dfhost::MetadataEntry& entry) {
  struct {
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    std::string operator()(bool v) const { return v ? "yes" : "no"; }
    std::string operator()(const std::vector<std::string>& v) const {
      std::string text;
      for (const std::string& item : v) text += (text.empty() ? "" : "; ") + item;
      return text;
    }
  } words;
  return Continued(std::visit(words, entry.value));
}

void PrintJson(const Described& d) {
  const dfhost::Identification& id = d.id;
  // The id and name the filter knows it by, then as registries name it.
  Json format{{"id", nullptr},
              {"name", id.format},
              {"mimeType", id.mimeType},
              {"description", id.Name()},
              {"version", OrNull(id.version)},
              {"platform", OrNull(id.platform)},
              {"generation", nullptr},
              {"readable", id.readable}};
  if (d.formatId) {
    format["id"] = Hex(*d.formatId);
    format["name"] = dfhost::FormatName(*d.formatId);
  }
  if (id.dataFound && id.detection.generation != 0)
    format["generation"] = id.detection.generation;
  Json doc{{"format", format}, {"container", id.container}, {"byteOrder", ByteOrder(id)}};
  if (d.deck) {
    const auto [width, height] = PageInches(*d.deck);
    Json properties = Json::object();
    for (const auto& p : d.properties) properties[p.name] = p.value;
    doc["slides"] = d.deck->SlideCount();
    doc["pageSize"] = {{"width", std::round(width * 1000) / 1000},
                       {"height", std::round(height * 1000) / 1000},
                       {"unit", "in"}};
    doc["pictures"] = deckfilter_picture_count(d.deck->get());
    doc["properties"] = properties;
  }
  Json metadata = Json::object();
  for (const auto& entry : d.metadata.entries) metadata[entry.key] = MetadataValue(entry);
  doc["metadata"] = metadata;
  doc["thumbnail"] = nullptr;
  if (const auto& t = d.metadata.thumbnail) {
    doc["thumbnail"] = {{"kind", dfhost::ThumbnailKindName(t->kind)},
                        {"bytes", t->data.size()}};
    if (t->width > 0 && t->height > 0) {
      doc["thumbnail"]["width"] = t->width / 100.0;
      doc["thumbnail"]["height"] = t->height / 100.0;
      doc["thumbnail"]["unit"] = "mm";
    }
  }
  if (d.failure) doc["error"] = d.failure->what();
  std::cout << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

void PrintWords(const Described& d) {
  const dfhost::Identification& id = d.id;
  if (d.formatId) {
    std::cout << "format: " << Hex(*d.formatId) << " " << dfhost::FormatName(*d.formatId)
              << '\n';
  } else {
    std::cout << "format: none the filter reads\n";
  }
  std::cout << "identified as: " << id.Name() << '\n'
            << "MIME type: " << id.mimeType << '\n'
            << "readable: " << (id.readable ? "yes" : "no") << '\n'
            << "container: " << id.container << '\n'
            << "byte order: " << ByteOrder(id) << '\n';
  if (d.deck) {
    const auto [width, height] = PageInches(*d.deck);
    std::cout << "slides: " << d.deck->SlideCount() << '\n'
              << "page size: " << Rounded(width) << " x " << Rounded(height) << " in\n"
              << "pictures: " << deckfilter_picture_count(d.deck->get()) << '\n';
    for (const auto& p : d.properties)
      std::cout << p.name << ": " << Continued(p.value) << '\n';
  }
  for (const auto& entry : d.metadata.entries) {
    if (d.deck && ShownByTheFilter(d.properties, entry.key)) continue;
    std::cout << entry.label << ": " << Words(entry) << '\n';
  }
  if (const auto& t = d.metadata.thumbnail) {
    std::cout << "thumbnail: " << dfhost::ThumbnailKindName(t->kind) << ", " << t->data.size()
              << " bytes";
    if (t->width > 0 && t->height > 0)
      std::cout << ", " << Rounded(t->width / 100.0) << " x " << Rounded(t->height / 100.0)
                << " mm";
    std::cout << '\n';
  }
}

// The identification of a document's bytes as its open found it, so that
// a compound file's data stream is not read again for it. Bytes that are
// not named readable (the format was given) and names cut to fit the
// interface's fields are left to the caller to name from the bytes, which
// say why.
std::optional<dfhost::Identification> IdentificationOf(const deckfilter::Document& deck) {
  const deckfilter_identity identity = deck.Identity();
  const auto whole = [](const auto& field) { return std::strlen(field) + 1 < sizeof field; };
  if (identity.readable == 0 || !whole(identity.mime_type) || !whole(identity.container_name) ||
      !whole(identity.format_name) || !whole(identity.version) || !whole(identity.platform)) {
    return std::nullopt;
  }
  dfhost::Identification id;
  id.kind = dfhost::FileKind::Presentation;
  id.readable = true;
  id.dataFound = true;
  id.mimeType = identity.mime_type;
  id.format = identity.format_name;
  id.version = identity.version;
  id.platform = identity.platform;
  id.container = identity.container_name;
  id.detection.formatId = static_cast<uint16_t>(identity.format);
  id.detection.bigEndian = identity.byte_order == DECKFILTER_BYTE_ORDER_BIG;
  id.detection.compound = (identity.container & DECKFILTER_CONTAINER_COMPOUND) != 0;
  id.detection.prefixed = (identity.container & DECKFILTER_CONTAINER_PREFIXED) != 0;
  id.detection.generation = identity.generation;
  return id;
}

void RunInfo(const InfoArgs& args) {
  Described d;
  const std::string name = dfcli::DisplayName(args.deck.file);
  auto bytes = dfcli::OpenBytes(args.deck.file);
  d.metadata = dfhost::ReadMetadata(bytes);
  // A file is opened again by the document, which reads it from a source
  // of its own: this one's copy goes first. Standard input can be read
  // once only.
  const bool fromFile = args.deck.file != dfcli::kStandardStream;
  if (fromFile) bytes.reset();
  if (!args.deck.format.empty()) d.formatId = dfcli::ParseFormatId(args.deck.format);
  // Of the slides, info says only how many there are and the first one's
  // page, which the open for the plain text keeps as the whole one does;
  // the pictures, properties and cut are the document's. Without a format
  // given, bytes that are not named readable open no document.
  std::optional<dfcli::CommandError> openFailure;
  try {
    constexpr uint32_t kKeep = DECKFILTER_KEEP_TEXT;
    d.deck.emplace(fromFile ? dfcli::OpenDeck(args.deck, kKeep)
                            : dfcli::OpenDeck(args.deck, *bytes, kKeep));
  } catch (const dfcli::CommandError& error) {
    openFailure = error;
  }
  // The identification, container and byte order come from the bytes even
  // when the format id was given: the document's open identified them.
  std::optional<dfhost::Identification> id;
  if (d.deck) id = IdentificationOf(*d.deck);
  d.id =
      id ? std::move(*id) : dfhost::Identify(bytes ? bytes : dfcli::OpenBytes(args.deck.file));
  if (!d.formatId && d.id.readable) d.formatId = d.id.detection.formatId;
  if (!d.formatId) {
    d.deck.reset();
    d.failure.emplace(dfcli::StatusForDetectFailure(d.id.failure), name, d.id.reason);
  } else if (d.deck) {
    d.properties = d.deck->Properties();
  } else {
    d.failure = openFailure;
  }
  if (args.json) {
    PrintJson(d);
  } else {
    PrintWords(d);
  }
  std::cout.flush();
  if (d.failure) throw *d.failure;
  if (!std::cout)
    throw dfcli::CommandError(dfcli::kUnreadable, "standard output",
                              "cannot write the description");
  if (d.deck) dfcli::CheckWhole(*d.deck, name);
}

}  // namespace

void AddInfoCommand(CLI::App& app) {
  auto args = std::make_shared<InfoArgs>();
  CLI::App* command = app.add_subcommand(
      "info",
      "Describe FILE: format, MIME type, container, slides, page size, properties, thumbnail "
      "(a file the filter does not read is described as far as its headers go)");
  dfcli::AddDeckOptions(*command, args->deck);
  command->add_flag("--json", args->json, "As JSON");
  command->callback([args] { RunInfo(*args); });
}
