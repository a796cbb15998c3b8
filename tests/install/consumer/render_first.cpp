// The C++ wrappers: the first slide of FILE as PNG into OUT, and the
// document's format on standard output.
#include <deckfilter/document.hpp>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  try {
    const deckfilter::Document deck = deckfilter::Document::Open(argv[1]);
    std::ofstream(argv[2], std::ios::binary) << deck.Render(1, "png", 24);
    std::cout << std::hex << "0x" << deck.Format() << ' ' << deck.FormatName() << '\n';
  } catch (const deckfilter::Error& error) {
    std::cerr << argv[1] << ": " << error.what() << '\n';
    return error.status();
  }
  return 0;
}
