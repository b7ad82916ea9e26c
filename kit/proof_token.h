#pragma once
// The token a peer must echo to show that it receives what is sent to its address
// ("PING<token>" answered "PONG<token>:"). A sender that forges its address never sees
// it, so it must not be foretold from earlier tokens: each is drawn from the system's
// random source.
#include <cstddef>
#include <string>

namespace kovo {

// Characters of [0-9A-Za-z] in a token; the device link answers no PING whose rest is
// longer than a card number and one token.
inline constexpr size_t kProofTokenLength = 16;

std::string NewProofToken();

}  // namespace kovo
