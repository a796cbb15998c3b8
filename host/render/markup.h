// Text inside XML and HTML markup.
#pragma once

#include <string>
#include <string_view>

namespace dfhost::render::detail {

// The five special characters as references, tabs as spaces, other control
// characters dropped.
std::string EscapeMarkup(std::string_view text);

}  // namespace dfhost::render::detail
