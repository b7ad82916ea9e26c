#include "link_socket.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "host_lookup.h"
#include "socket_tuning.h"

namespace kovo {

namespace {

BindFailure classify(const QUdpSocket& socket) {
  BindFailure f;
  switch (socket.error()) {
    case QAbstractSocket::AddressInUseError:
    case QAbstractSocket::SocketAccessError:
      f.kind = BindErrorKind::InUse;
      break;
    case QAbstractSocket::SocketAddressNotAvailableError:
      f.kind = BindErrorKind::NotThisMachine;
      break;
    default:
      f.kind = BindErrorKind::Other;
      break;
  }
  f.message = socket.errorString().toStdString();
  return f;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

std::string dotted(uint32_t network_order) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = network_order;
  return ::inet_ntop(AF_INET, &a, text, sizeof text) != nullptr ? text : "";
}

// An IPv4 address in network order, from a dotted text or a name.
std::optional<uint32_t> resolve(const std::string& host) {
  in_addr a{};
  if (host.find('\0') == std::string::npos && ::inet_pton(AF_INET, host.c_str(), &a) == 1)
    return a.s_addr;
  const std::vector<std::string> found = Ipv4AddressesOf(host);
  if (found.empty() || ::inet_pton(AF_INET, found.front().c_str(), &a) != 1) return std::nullopt;
  return a.s_addr;
}

// An address a datagram may be sent from: not 0.0.0.0, the limited broadcast or a group.
// (A directed broadcast passes here; the kernel refuses it as a source.)
bool may_be_source(uint32_t host_order) {
  return host_order != 0 && host_order != 0xFFFFFFFFu && (host_order >> 28) != 0xE;
}

bool set_broadcast(int fd, bool on) {
  const int value = on ? 1 : 0;
  return ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0;
}

}  // namespace

std::string LinkSocket::SendResult::text() const {
  if (unresolved) return "the host does not resolve";
  return error == 0 ? "sent" : std::strerror(error);
}

LinkSocket::LinkSocket() = default;
LinkSocket::~LinkSocket() = default;

std::optional<BindFailure> LinkSocket::bind(const std::string& ip_text, uint16_t port) {
  socket_.reset();
  peers_.clear();
  bound_any_ = false;
  QHostAddress address(QHostAddress::AnyIPv4);
  const std::string ip = trimmed(ip_text);
  if (!ip.empty() && !address.setAddress(QString::fromStdString(ip)))
    return BindFailure{BindErrorKind::NotThisMachine, "not an IP address"};
  auto socket = std::make_unique<QUdpSocket>();
  if (!socket->bind(address, port, QAbstractSocket::DontShareAddress)) return classify(*socket);
  const int fd = int(socket->socketDescriptor());
  TuneUdpSocket(fd);
  // Qt opens every UDP socket with broadcasting on.
  set_broadcast(fd, false);
  bound_any_ = socket->localAddress() == QHostAddress(QHostAddress::AnyIPv4);
  QObject::connect(socket.get(), &QUdpSocket::readyRead, socket.get(), [this] {
    if (!reader_) return;
    // A copy: the reader may close the link, and this object with it.
    const std::function<void()> reader = reader_;
    try {
      reader();
    } catch (const std::exception&) {
      // The reader reports its own failures; nothing may escape into the event loop.
    }
  });
  socket_ = std::move(socket);
  return std::nullopt;
}

bool LinkSocket::is_open() const { return socket_ != nullptr; }

uint16_t LinkSocket::port() const { return socket_ ? socket_->localPort() : 0; }

std::string LinkSocket::local_ip() const {
  if (!socket_) return "";
  bool v4 = false;
  const quint32 raw = socket_->localAddress().toIPv4Address(&v4);
  return v4 ? dotted(htonl(raw)) : socket_->localAddress().toString().toStdString();
}

bool LinkSocket::bound_any() const { return bound_any_; }

void LinkSocket::on_readable(std::function<void()> reader) { reader_ = std::move(reader); }

bool LinkSocket::has_pending() const { return socket_ && socket_->hasPendingDatagrams(); }

bool LinkSocket::read(Datagram& datagram) {
  if (!socket_ || !socket_->hasPendingDatagrams()) return false;
  // Qt asks for each datagram's destination (IP_PKTINFO) on every UDP socket it opens.
  const QNetworkDatagram d = socket_->receiveDatagram();
  if (!d.isValid()) return false;
  const QByteArray data = d.data();
  datagram.bytes.assign(data.constData(), size_t(data.size()));
  bool v4 = false;
  const quint32 from = d.senderAddress().toIPv4Address(&v4);
  const int from_port = d.senderPort();
  datagram.ip = v4 ? dotted(htonl(from)) : std::string();
  datagram.port = from_port > 0 && from_port <= 65535 ? uint16_t(from_port) : 0;
  bool to_v4 = false;
  const quint32 to = d.destinationAddress().toIPv4Address(&to_v4);
  datagram.local_ip = to_v4 ? dotted(htonl(to)) : std::string();
  ++reads_;
  if (bound_any_ && v4 && datagram.port != 0 && to_v4 && may_be_source(to))
    remember(htonl(from), datagram.port, htonl(to));
  return true;
}

void LinkSocket::remember(uint32_t peer, uint16_t port, uint32_t local) {
  const uint64_t key = uint64_t(peer) << 16 | port;
  if (auto it = peers_.find(key); it != peers_.end()) {
    it->second = Peer{local, reads_};
    return;
  }
  if (peers_.size() >= kMaxPeers) {
    auto oldest = peers_.begin();
    for (auto it = peers_.begin(); it != peers_.end(); ++it)
      if (it->second.heard < oldest->second.heard) oldest = it;
    peers_.erase(oldest);
  }
  peers_.emplace(key, Peer{local, reads_});
}

std::string LinkSocket::source_for(const std::string& ip, uint16_t port) const {
  in_addr a{};
  if (::inet_pton(AF_INET, ip.c_str(), &a) != 1) return "";
  const auto it = peers_.find(uint64_t(a.s_addr) << 16 | port);
  return it == peers_.end() ? "" : dotted(it->second.local);
}

LinkSocket::SendResult LinkSocket::send(const std::string& host, uint16_t port,
                                        std::string_view bytes) {
  return send_to(host, port, bytes, false);
}

LinkSocket::SendResult LinkSocket::send_broadcast(const std::string& host, uint16_t port,
                                                  std::string_view bytes) {
  return send_to(host, port, bytes, true);
}

LinkSocket::SendResult LinkSocket::send_to(const std::string& host, uint16_t port,
                                           std::string_view bytes, bool broadcast) {
  if (!socket_ || bytes.empty()) return {};
  const std::optional<uint32_t> address = resolve(host);
  if (!address) return SendResult{0, true};
  const int fd = int(socket_->socketDescriptor());
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = *address;

  const auto peer = broadcast ? peers_.end() : peers_.find(uint64_t(*address) << 16 | port);
  const auto attempt = [&](const Peer* from) {
    iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (from != nullptr) {
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = IPPROTO_IP;
      c->cmsg_type = IP_PKTINFO;
      c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
      in_pktinfo info{};
      info.ipi_spec_dst.s_addr = from->local;
      std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    ssize_t sent;
    do {
      sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? errno : 0;
  };

  if (broadcast && !set_broadcast(fd, true)) return SendResult{errno, false};
  int error = attempt(peer != peers_.end() ? &peer->second : nullptr);
  if (broadcast) set_broadcast(fd, false);
  // The address it wrote to is no source (a directed broadcast) or has left this host:
  // the kernel chooses.
  if (peer != peers_.end() &&
      (error == EINVAL || error == EADDRNOTAVAIL || error == ENETUNREACH)) {
    peers_.erase(peer);
    error = attempt(nullptr);
  }
  return SendResult{error, false};
}

}  // namespace kovo
