#include "summary.h"

#include <gsf/gsf-doc-meta-data.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-meta-names.h>
#include <gsf/gsf-msole-utils.h>
#include <gsf/gsf-timestamp.h>

#include <memory>
#include <vector>

namespace dfhost {

namespace {

struct MetaDataUnref {
  void operator()(GsfDocMetaData* p) const { g_object_unref(p); }
};
struct InputUnref {
  void operator()(GsfInput* p) const { g_object_unref(p); }
};

const GValue* Value(GsfDocMetaData* meta, const char* name) {
  GsfDocProp* prop = gsf_doc_meta_data_lookup(meta, name);
  return prop == nullptr ? nullptr : gsf_doc_prop_get_val(prop);
}

std::optional<int64_t> Time(GsfDocMetaData* meta, const char* name) {
  const GValue* v = Value(meta, name);
  if (v == nullptr || !VAL_IS_GSF_TIMESTAMP(v)) return std::nullopt;
  const auto* stamp = static_cast<const GsfTimestamp*>(g_value_get_boxed(v));
  // A file time of zero (never printed, say) is stored as the start of 1601
  // and comes out as no time at all.
  if (stamp == nullptr || stamp->timet == 0) return std::nullopt;
  return static_cast<int64_t>(stamp->timet);
}

std::string Text(GsfDocMetaData* meta, const char* name) {
  const GValue* v = Value(meta, name);
  if (v == nullptr || !G_VALUE_HOLDS_STRING(v)) return {};
  const char* s = g_value_get_string(v);
  return s == nullptr ? std::string() : std::string(s);
}

}  // namespace

Summary ReadSummary(const ByteSource& file) {
  Summary summary;
  const std::shared_ptr<const ByteSource> stream = file.OpenStream("\005SummaryInformation");
  if (!stream) return summary;
  std::vector<uint8_t> bytes(static_cast<size_t>(stream->size()));
  if (stream->ReadAt(0, bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size()))
    return summary;
  std::unique_ptr<GsfInput, InputUnref> input(
      gsf_input_memory_new(bytes.data(), static_cast<gsf_off_t>(bytes.size()), FALSE));
  std::unique_ptr<GsfDocMetaData, MetaDataUnref> meta(gsf_doc_meta_data_new());
  if (!input || !meta) return summary;
  if (GError* error = gsf_doc_meta_data_read_from_msole(meta.get(), input.get())) {
    g_error_free(error);
  }
  summary.created = Time(meta.get(), GSF_META_NAME_DATE_CREATED);
  summary.modified = Time(meta.get(), GSF_META_NAME_DATE_MODIFIED);
  summary.application = Text(meta.get(), GSF_META_NAME_GENERATOR);
  summary.language = Text(meta.get(), GSF_META_NAME_LANGUAGE);
  return summary;
}

}  // namespace dfhost
