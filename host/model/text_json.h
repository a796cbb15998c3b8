// The JSON form of a document's text, which `deckfilter text --json` prints
// and `deckfilter batch --to json` writes (its plain form is
// model::PlainText).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "model.h"

namespace dfhost::model {

// The properties, and per slide its text frames with their bounds and
// paragraphs: each paragraph's text, alignment, bullet and runs with their
// text and character style.
nlohmann::json TextJson(const Document& document);

// One element of TextJson's "slides": the slide's number and text frames.
nlohmann::json SlideJson(const Slide& slide);

// TextJson indented by two, ending with a newline; bytes that are not
// UTF-8 become U+FFFD.
std::string TextJsonString(const Document& document);
// Any of these values in that form.
std::string JsonString(const nlohmann::json& json);

}  // namespace dfhost::model
