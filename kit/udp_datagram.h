#pragma once
// Reading a Qt UDP socket's datagrams as bytes, as the CAN gateway's users all do.
#include <cstdint>
#include <string>
#include <vector>

class QUdpSocket;

namespace kovo {

// Reads the next pending datagram into `buffer` (resized to it) and its sender's IPv4
// address into `sender` (empty for another family). False when the read fails.
bool ReadPendingDatagram(QUdpSocket& socket, std::vector<uint8_t>& buffer, std::string& sender);

}  // namespace kovo
