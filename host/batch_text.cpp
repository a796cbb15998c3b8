/*
 * Turns a document's properties and slide text into one JSON object, building each inner array
 * before the object that holds it.
 */
#include "batch_text.h"

#include "model_text.h"

namespace dfhost::batch {

nlohmann::json TextJson(const model::Document& document) {
  // Started as an object, so a document without properties gives {} rather than null.
  nlohmann::json properties = nlohmann::json::object();
  // Assigned by name: of two properties with the same name, the later value stays.
  for (const auto& p : document.properties) properties[p.name] = p.value;
  nlohmann::json slides = nlohmann::json::array();
  for (const auto& slide : document.slides) {
    nlohmann::json frames = nlohmann::json::array();
    for (const model::TextFrame* frame : model::TextFrames(slide)) {
      nlohmann::json paragraphs = nlohmann::json::array();
      for (const auto& paragraph : frame->paragraphs) {
        nlohmann::json runs = nlohmann::json::array();
        for (const auto& run : paragraph.runs) runs.push_back(run.text);
        paragraphs.push_back({{"text", paragraph.Text()}, {"runs", std::move(runs)}});
      }
      const auto& b = frame->bounds;
      // Four plain numbers become an array, while the name and value pairs around them become an
      // object.
      frames.push_back({{"bounds", {b.left, b.top, b.right, b.bottom}},
                        {"paragraphs", std::move(paragraphs)}});
    }
    slides.push_back({{"number", slide.number}, {"frames", std::move(frames)}});
  }
  return {{"properties", std::move(properties)}, {"slides", std::move(slides)}};
}

}  // namespace dfhost::batch
