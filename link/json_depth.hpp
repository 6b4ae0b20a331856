// How deep the brackets of a JSON text nest, told without parsing it: text from elsewhere that
// nests absurdly deep would cost a parse a node per bracket (and the recursion a frame each) before
// it could be refused.
#pragma once

#include <string_view>

namespace vantle::link {

// True when the brackets of `text`, outside strings, never nest deeper than `deepest`.
bool nestsAtMost(std::string_view text, int deepest);

}  // namespace vantle::link
