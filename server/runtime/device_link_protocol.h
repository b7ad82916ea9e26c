#pragma once
// The device link's datagrams as the server reads them: one message per datagram, an
// upper-case keyword, then device numbers and pairs of integer texts. Reading is kept
// apart from acting so that every number is checked before anything is touched: a
// datagram that does not read whole is ignored whole.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovo::devlink {

// Keywords in the order the server tests them; the first that matches decides.
enum class Keyword {
  EA,          // "EA:<dev>:" n,v; ...   analog inputs of a lent card
  PONG,        // "PONG<dev>:" or "PONG<dev>:<token>:"
  PING,        // "PING<rest>": a card's ping "PING<card>:<token>", or a monitor's "PING<token>"
  VIRTUALKOVO, // a slave announces itself
  SD,          // "SD:<dev>:" output,value; ...
  ED,          // "ED:<dev>:" input,value; ...   digital inputs of a lent card
  DDP,         // "DDP:<dev>:" position,code; ...
  DDN,         // "DDN:<dev>:" position,number; ...
  SR,          // "SR:<dev>:" relay,value; ...
  SST,         // "SST:<dev>:" motor,angle; ...
  SDC,         // "SDC:<dev>:" motor,value; ...
  SSR,         // "SSR:<dev>:" servo,position; ...
  CST,         // "CST:<dev>:" motor,half,speed,max,steps; ...
  DEVICES,     // "DEVICES:<card line>": the number after the last "="
  DEVICE_INFO, // "DEVICE_INFO:<dev>:<type>:..."
  RELOAD,
  EMPTY,
  QUIT,
  INFO,
  LISTDEVICES,
  LINKDEVICE,  // "LINKDEVICE <n>"
  STOPDEVICE,  // "STOPDEVICE <dev>:"
  CDEVICES,    // "CDEVICES:<version>": the start of a card list
  DEVICE,      // "DEVICE:IDX = ...": the emulated card's line of a card list, never lent
};

// One stepper configuration group of "CST:".
struct StepperGroup {
  int32_t motor = 0;
  int32_t half_step = 0;
  int32_t speed = 0;
  int32_t max_step = 0;
  int32_t steps_rev = 0;
};

struct Message {
  Keyword keyword = Keyword::PING;
  // The device number of the card-addressed messages; n of LINKDEVICE and DEVICES;
  // the lender's number of DEVICE_INFO.
  int32_t dev = 0;
  int32_t type = 0;  // DEVICE_INFO: the model type
  std::vector<std::array<int32_t, 2>> pairs;
  std::vector<StepperGroup> groups;
  std::string rest;  // PING: the text after the keyword
  // PONG: the text between the device number's ':' and the last ':'; a card's PING: the
  // text after the card number's ':'.
  std::string token;
  // A PING whose rest is a card number, ':' and a token (in `dev` and `token`): a
  // subscription's ping. Without the ':' it is a monitor's question to a presence line.
  bool card_ping = false;
};

// The longest rest of a PING that is answered: a card number, ':' and a token fit
// ("PING-9:" and 16 characters), and so does a monitor's "PING<token>". Peers rely on it.
inline constexpr size_t kMaxPingRest = 32;
// An integer text: leading blanks, an optional minus sign, decimal digits, nothing
// else; nothing when it does not read or does not fit 32 bits.
std::optional<int32_t> ParseLinkNumber(std::string_view text);

// The word of a keyword as the peers write it ("INFO", "DEVICES").
std::string_view KeywordWord(Keyword keyword);

// The message of one datagram's text; nothing when it matches no keyword or does not
// read whole.
std::optional<Message> ParseMessage(std::string_view text);

}  // namespace kovo::devlink
