// The JSON form of a document's text that `deckfilter batch --to json`
// writes (its plain form is model::PlainText).
#pragma once

#include <nlohmann/json.hpp>

#include "model.h"

namespace dfhost::batch {

// The properties, and per slide its text frames with their bounds,
// paragraphs and the text of their runs.
nlohmann::json TextJson(const model::Document& document);

}  // namespace dfhost::batch
