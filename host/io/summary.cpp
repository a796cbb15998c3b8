/*
 * Picks four of the document properties ReadMetadata lists, matching them by key. The application
 * and the language are taken only when their value is text; a date stays unset when its entry
 * carries no seconds.
 */
#include "summary.h"

#include "metadata.h"

namespace dfhost {

Summary ReadSummary(const std::shared_ptr<const ByteSource>& file) {
  Summary summary;
  for (const MetadataEntry& entry : ReadMetadata(file).entries) {
    const auto* text = std::get_if<std::string>(&entry.value);
    if (entry.key == "dcterms:created") {
      summary.created = entry.seconds;
    } else if (entry.key == "dcterms:modified") {
      summary.modified = entry.seconds;
    } else if (entry.key == "extended-properties:Application" && text != nullptr) {
      summary.application = *text;
    } else if (entry.key == "dc:language" && text != nullptr) {
      summary.language = *text;
    }
  }
  return summary;
}

}  // namespace dfhost
