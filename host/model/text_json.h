// The JSON form of a document's text, which `deckfilter text --json` prints
// and `deckfilter batch --to json` writes (its plain form is
// model::PlainText).
#pragma once

#include <functional>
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
// SlideJson as JsonString gives it (less the newline), each line after the
// first starting with `indent`, appended to `out`: written straight, a
// large deck's JSON being made of it.
void AppendSlideJson(const Slide& slide, std::string_view indent, std::string& out);

// TextJson indented by two, ending with a newline; bytes that are not
// UTF-8 become U+FFFD.
std::string TextJsonString(const Document& document);
// TextJsonString written piece by piece, slides 1..count as `slide` gives
// them: one slide's model need be held at a time.
void WriteTextJson(const Document& document, uint32_t count,
                   const std::function<const Slide&(uint32_t)>& slide,
                   const std::function<void(const std::string&)>& write);
// Any of these values in that form.
std::string JsonString(const nlohmann::json& json);

}  // namespace dfhost::model
