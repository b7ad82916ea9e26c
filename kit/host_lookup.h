#pragma once
// A host text as IPv4 addresses: the CAN gateway, the controller of the CAN tools and the
// master of a slave are all reached over IPv4 by number or by name.
#include <string>
#include <vector>

namespace kovo {

// The host's IPv4 addresses, dotted, in the order the lookup gives them: the address
// itself for an IPv4 number, none for an IPv6 number, an empty text or an unknown name.
std::vector<std::string> Ipv4AddressesOf(const std::string& host);

}  // namespace kovo
