// Structural rules every drawing record stream keeps, checked over traces
// (the text lines of golden files) and over recorded calls alike.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace traceinv {

// One event of the stream: an output routine call, the end of an entry
// point call (id 0), or a read abandoned through routine 20 (id 20), after
// which nothing that was open needs its end.
struct Event {
  int id = 0;
  std::vector<int64_t> args;    // code and size for 38/39; the break code for 5
  std::vector<uint32_t> words;  // payload
  int line = 0;                 // line of the trace, or index of the call
};

// Words of a trace payload "[a b 0*4 0x10000002]".
inline std::vector<uint32_t> ParseWords(const std::string &text) {
  std::vector<uint32_t> words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) {
    // A run such as "0*4" appends four words of value 0. Just the count after the star is read, so
    // the digit before it has no effect.
    size_t star = w.find('*');
    if (star != std::string::npos) {
      words.insert(words.end(), std::stoul(w.substr(star + 1)), 0u);
    } else {
      // Base 0 takes both "12" and "0x10000002". Parsing in 64 bits leaves room for the full
      // unsigned range as well as for negative numbers: "-1" becomes 0xFFFFFFFF.
      words.push_back(static_cast<uint32_t>(std::stoll(w, nullptr, 0)));
    }
  }
  return words;
}

// The events of a trace text: routines 5, 38 and 39, and every "<" line.
inline std::vector<Event> ParseTrace(const std::string &trace) {
  std::vector<Event> events;
  std::istringstream in(trace);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before any line is skipped, so a fault names the line as an editor shows it,
    // starting from 1.
    number++;
    Event e;
    e.line = number;
    if (line.rfind("<", 0) == 0) {
      // Any "<" line other than "< abort" ends a call, whatever it answered: "< 0", "< -2" and "<
      // -" all give id 0.
      e.id = line.rfind("< abort", 0) == 0 ? DF_RTN_ABORT : 0;
      events.push_back(e);
      continue;
    }
    std::istringstream fields(line);
    std::string id, name;
    if (!(fields >> id >> name)) continue;
    // Number and name must both match, so a line of another kind that happens to start with 5 is
    // passed over.
    if (id == "5" && name == "Break") {
      int64_t code = 0;
      fields >> code;
      e.id = DF_RTN_BREAK;
      e.args = {code};
      events.push_back(e);
    } else if ((id == "38" && name == "Object") || (id == "39" && name == "Attribute")) {
      // The code is taken as text because it is written in hex, while the size after it is
      // decimal.
      std::string code;
      int64_t size = 0;
      fields >> code >> size;
      e.id = std::stoi(id);
      e.args = {std::stoll(code, nullptr, 16), size};
      // Without both brackets the payload stays empty, and Check then judges the record by its
      // zero words.
      size_t open = line.find('['), close = line.rfind(']');
      if (open != std::string::npos && close != std::string::npos)
        e.words = ParseWords(line.substr(open + 1, close - open - 1));
      events.push_back(e);
    }
  }
  return events;
}

// Keeps the four routines Check looks at. No id 0 event arises here, so with recorded calls an
// object ends at a break only. The index counts skipped calls too, from 0, so it points into the
// original vector.
inline std::vector<Event> FromCalls(const std::vector<dftest::Call> &calls) {
  std::vector<Event> events;
  int index = 0;
  for (const dftest::Call &c : calls) {
    if (c.id == DF_RTN_BREAK || c.id == DF_RTN_ABORT || c.id == DF_RTN_OBJECT ||
        c.id == DF_RTN_ATTRIBUTE)
      events.push_back({c.id, c.args, c.words, index});
    index++;
  }
  return events;
}

// Every broken rule, one line each; empty when the stream is sound.
inline std::vector<std::string> Check(const std::vector<Event> &events) {
  std::vector<std::string> faults;
  auto fault = [&](const Event &e, const std::string &what) {
    faults.push_back("line " + std::to_string(e.line) + ": " + what);
  };
  bool inPolygon = false, transform = false, opaque = false;
  int64_t pointsLeft = 0;
  int paths = 0, groups = 0;

  // The end of an object: the next object's question, or the end of a call.
  auto objectEnds = [&](const Event &e) {
    // Each thing left open is reported once and then cleared below, so one missing end does not
    // raise the same fault again at every later object.
    if (inPolygon) fault(e, "polygon without its end");
    if (paths) fault(e, "path begin without its end");
    if (groups) fault(e, "group begin without its end");
    if (transform) fault(e, "transform still in force at the object's end");
    if (opaque) fault(e, "background mode 2 not restored");
    inPolygon = transform = opaque = false;
    paths = groups = 0;
  };

  for (const Event &e : events) {
    uint32_t code = e.args.size() >= 1 ? static_cast<uint32_t>(e.args[0]) : 0;
    int64_t size = e.args.size() >= 2 ? e.args[1] : 0;
    if (e.id == DF_RTN_ABORT) {
      inPolygon = transform = opaque = false;
      paths = groups = 0;
      continue;
    }
    // Between begin and end only points records may come; even a break or the end of a call is a
    // fault. Clearing the flag here keeps objectEnds from reporting the same polygon a second
    // time.
    if (inPolygon && !(e.id == DF_RTN_OBJECT &&
                       (code == DF_OBJ_POLYGON_POINTS || code == DF_OBJ_POLYGON_END))) {
      fault(e, "polygon interrupted before its end");
      inPolygon = false;
    }
    if (e.id == 0 || (e.id == DF_RTN_BREAK && code == DF_BREAK_OBJECT)) {
      objectEnds(e);
      continue;
    }
    // These two breaks close the current object as well. Breaks with other codes change no state,
    // though they do interrupt an open polygon.
    if (e.id == DF_RTN_BREAK &&
        (code == DF_BREAK_DOCUMENT_END || code == DF_BREAK_SECTION_END)) {
      objectEnds(e);
      continue;
    }
    if (e.id == DF_RTN_OBJECT) {
      switch (code) {
        case DF_OBJ_POLYGON_BEGIN:
          if (e.words.size() != DF_POLYGON_WORDS) fault(e, "polygon begin payload");
          inPolygon = true;
          // A begin with a wrong payload announces 0 points, which also avoids reading a count
          // that may not be there.
          pointsLeft = e.words.size() == DF_POLYGON_WORDS ? e.words[DF_POLYGON_COUNT] : 0;
          break;
        case DF_OBJ_POLYGON_POINTS:
          if (!inPolygon) fault(e, "points outside a polygon");
          // A point takes 8 bytes and a record holds at most 128 of them. A polygon of 200 points
          // can come as 1024 bytes and then 576, taking pointsLeft from 200 to 72 to 0.
          if (size % 8 != 0 || size / 8 > 128) fault(e, "points record size");
          pointsLeft -= size / 8;
          if (pointsLeft < 0) fault(e, "more points than announced");
          break;
        case DF_OBJ_POLYGON_END:
          if (!inPolygon) fault(e, "polygon end without begin");
          if (pointsLeft != 0) fault(e, "fewer points than announced");
          inPolygon = false;
          break;
        case DF_OBJ_PATH_BEGIN:
          paths++;
          break;
        case DF_OBJ_PATH_END:
          if (paths == 0) fault(e, "path end without begin");
          // Held at 0 so that a stray end is reported once and does not cancel out a later begin.
          // Paths may nest, hence a count and not a flag.
          paths = paths ? paths - 1 : 0;
          break;
        case DF_OBJ_GROUP_BEGIN:
          groups++;
          break;
        case DF_OBJ_GROUP_END:
          if (groups == 0) fault(e, "group end without begin");
          groups = groups ? groups - 1 : 0;
          break;
        default:
          break;
      }
    } else if (e.id == DF_RTN_ATTRIBUTE) {
      if (code == DF_ATTR_TRANSFORM) {
        // An end is a transform record with exactly one item, of kind DF_ITEM_RESET. Anything else
        // counts as a begin, so begins and ends have to alternate.
        bool end = e.words.size() >= 2 && e.words[DF_TRANSFORM_COUNT] == 1 &&
                   e.words[DF_TRANSFORM_ITEMS + DF_ITEM_KIND] == DF_ITEM_RESET;
        if (end) {
          if (!transform) fault(e, "transform ended that was not in force");
          transform = false;
        } else {
          if (transform) fault(e, "transform begun while one is in force");
          const uint32_t count = e.words.empty() ? 0 : e.words[DF_TRANSFORM_COUNT];
          // One to three items are allowed, and the size in bytes must be the leading 4-byte words
          // plus DF_ITEM_BYTES for each item.
          if (count < 1 || count > 3 ||
              size != 4 * DF_TRANSFORM_ITEMS + DF_ITEM_BYTES * static_cast<int64_t>(count))
            fault(e, "transform item count and size");
          transform = true;
        }
      } else if (code == DF_ATTR_BACKGROUND_MODE && e.words.size() == 1) {
        // The last mode set wins, so setting any other mode counts as restoring it. objectEnds
        // complains if the opaque mode is still set.
        opaque = e.words[0] == DF_BACKGROUND_OPAQUE;
      }
    }
  }
  return faults;
}

// Meant for a failure message: at most the first 20 faults are joined, and the rest are dropped
// without a note.
inline std::string Join(const std::vector<std::string> &faults) {
  std::string s;
  for (size_t i = 0; i < faults.size() && i < 20; i++) s += faults[i] + "\n";
  return s;
}

}  // namespace traceinv
