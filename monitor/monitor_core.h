#pragma once
// The monitor's main logic, without widgets: the servers heard on the network with their
// cards (listed once they echo a token from their own address), the protocol client that reads
// every datagram, the information window's fields and the one linked card, whose window
// (I/O map or special panel) it opens and closes.
// Time comes in from the caller (milliseconds of a steady clock), sends go out through
// a function, and the windows follow through a MonitorView.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "card_info.h"
#include "io_map.h"
#include "question_budget.h"
#include "repeated_line_limiter.h"
#include "special_panel.h"

namespace kovo::monitor {

struct Endpoint {
  std::string ip;
  uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
  auto operator<=>(const Endpoint&) const = default;
};

// A presence line names a number that only the server knows is true; a token the monitor
// chose, echoed from the line's address ("PING<token>" answered "PONG<token>:"), shows that
// the address receives, which a sender forging its address cannot show.
struct NewInstance {
  std::string line;
  int64_t instance = 0;
  int64_t heard_ms = 0;   // its first line
  int64_t asked_ms = 0;   // its last "PING"
  std::string token;
  bool echoed = false;
};

// One discovered server, listed once it has echoed a token from its own address.
struct okovo {
  int id = 0;                       // stable while the server is listed
  std::string text;                 // presence line + " - IP=" + ip + ":" + port
  Endpoint address;
  int64_t instance = 0;             // the number after "#" in its presence line
  int64_t last_heard_ms = 0;
  int64_t period_ms = 0;            // time between its presence lines, 0 while unknown
  int64_t asked_ms = -1;            // its last "LISTDEVICES"
  std::vector<std::string> cards;   // card lines without "DEVICES:"
  // Another number said from its address: taken once the address echoed its token and no
  // line of the listed number came for a whole period after it, as a forger's line in
  // the server's name is followed by the server's own.
  std::optional<NewInstance> next;
};

// A sender of presence lines that has not echoed its token from its own address yet:
// anyone can send a presence line, from any address, so it is not listed before then.
struct Candidate {
  Endpoint address;
  std::string line;                 // its latest presence line
  int64_t instance = 0;
  int64_t last_heard_ms = 0;
  int64_t period_ms = 0;            // 0 until it was heard twice a period apart
  int64_t asked_ms = -1;            // its "PING", which awaits its echo; -1 before it
  int failures = 0;                 // earlier stays that ended without its echo
  std::string token;                // what its "PING" carries
};

enum class CardWindow { None, IoMap, SpecialPanel };

// What the windows do when the monitor's state changes.
class MonitorView {
 public:
  virtual ~MonitorView() = default;
  // The tree follows row by row: a server's node, its card nodes (appended in order, so
  // a card's index stays its place in `okovo::cards`), or all its card nodes.
  virtual void server_added(const okovo& server) = 0;
  virtual void server_removed(int server_id) = 0;
  virtual void card_added(const okovo& server, size_t index) = 0;
  virtual void cards_cleared(const okovo& server) = 0;
  virtual void console_line(const std::string& text) = 0;
  virtual void info_changed() = 0;
  virtual void show_info_window() = 0;
  // The selected server was dropped: the information window closes when it is active.
  virtual void close_info_window_if_active() = 0;
  // A card window opened (the main window is disabled) or closed (enabled again).
  virtual void card_window_changed(CardWindow shown) = 0;
};

class MonitorCore {
 public:
  static constexpr int kInfoFields = 12;  // "INFO1" .. "INFOC"
  static constexpr int64_t kMinimumSilenceMs = 6000;
  static constexpr int64_t kDefaultPeriodMs = 2000;
  // What a sender can make the monitor keep. A home network has a few servers with at
  // most a few hundred cards each, and a server's lines are well under 200 bytes; what
  // is refused beyond these is counted and logged at most once a second.
  static constexpr size_t kMaxServers = 16;
  static constexpr size_t kMaxCardsPerServer = 512;
  static constexpr size_t kMaxLineBytes = 512;  // presence, card and information lines
  // A learned presence period is at most this: a sender that speaks with ever longer gaps
  // cannot stretch how long it stays listed while silent.
  static constexpr int64_t kLongestPeriodMs = 30000;
  // A listed server that has missed its presence line by this much may give way at the cap.
  static constexpr int64_t kLateMs = 1000;
  // Senders waiting for an answer: four times the servers listed, so that the squatters of
  // a full list and a real server all fit.
  static constexpr size_t kMaxCandidates = 4 * kMaxServers;
  // One host holds more than its fair share of a full list above a quarter of it; only
  // then its servers give way to those of other hosts.
  static constexpr size_t kFairShareServers = kMaxServers / 4;
  // "PING<token>" to senders not listed: at most 16 a second (48 at once) in total and 4 a
  // second to one host, so the monitor never answers a flood with more than a trickle. A
  // new sender is asked at once while more than the reserve is left; the reserve goes at
  // the next tick to those held back, host by host, so that a flood from some hosts
  // cannot take every question. Senders heard twice about a period apart (a server repeats
  // its line, a forger from random addresses does not) are kept and asked first while
  // they hold at most half the waiting list: a flood of senders that all repeat their
  // line is told apart from a server by nothing, and its newest sender is kept longest.
  static constexpr int64_t kQuestionsPerSecond = 16;
  static constexpr int64_t kQuestionBurst = 48;
  static constexpr int64_t kQuestionReserve = 16;
  static constexpr int64_t kHostQuestionsPerSecond = 4;
  static constexpr int64_t kHostQuestionBurst = 4;
  // A question waits this long for its answer; its sender does not give way to a newcomer
  // meanwhile.
  static constexpr int64_t kAnswerWaitMs = 1000;
  // A sender that leaves its question unanswered is set aside: its next line puts it back
  // among the senders waiting, behind every sender that has not failed (and those that
  // failed less), for a place and for a question at a tick. A forger that repeats its line
  // as a server does is so never asked before a real server, and a real server whose
  // address a forger used (or whose echoes a flood held back) is asked again as soon as
  // the questions have room: it waits for the flood, not for a penalty.
  static constexpr int kMostFailuresCounted = 1000;
  // How often a listed server is asked about another number it names.
  static constexpr int64_t kAskAgainMs = 2000;
  // Senders of presence lines remembered, so that one heard again is known to repeat its
  // line, or to have left a question unanswered, even when a flood pushed it out of the
  // waiting list meanwhile; at the cap the host that holds the most forgets its oldest.
  static constexpr size_t kRememberedSenders = 4096;

  using Send = std::function<void(const Endpoint& to, const std::string& text)>;
  MonitorCore(Send send, MonitorView* view);

  // One received datagram as 8-bit text.
  void receive(std::string_view text, const Endpoint& from, int64_t now_ms);
  // Drops every server and candidate that has been silent for three of its presence
  // periods (at least 6 s), takes the new numbers that proved true, asks the candidates
  // whose question the budget held back, and logs the refusals held back; called by a
  // timer about once a second.
  void drop_stale(int64_t now_ms);

  // Double click on a server node: it becomes the selected server, "INFO" goes to it
  // and the information window is shown.
  void open_server(int server_id);
  // Double click on a card node: asks its server for the card ("LINKDEVICE <n>", n the
  // last blank-separated word of the card line), unless a card window is shown.
  void open_card(int server_id, size_t card_index);
  // Closing the card window by any means: "STOPDEVICE <dev>:" to the linked server.
  void close_card_window();

  // Buttons of the information window: "RELOAD", "QUIT", "INFO", "EMPTY" to the
  // selected server.
  void send_to_selected(const std::string& command);

  bool console_on = false;  // "Consola ON/OFF"

  const std::vector<std::unique_ptr<okovo>>& servers() const { return servers_; }
  const std::vector<Candidate>& candidates() const { return candidates_; }
  const okovo* server(int id) const;
  const std::string& info_field(int i) const { return info_[size_t(i)]; }
  const std::string& info_heading() const { return info_heading_; }
  // Lines refused by the caps above since the start.
  int64_t refused_count() const { return refused_count_; }
  CardWindow card_window() const { return card_window_; }
  const std::string& card_heading() const { return card_heading_; }
  const Endpoint& linked() const { return linked_; }
  const tdev& linked_card() const { return tdev_; }
  IoMap& io_map() { return io_map_; }
  SpecialPanel& special_panel() { return special_panel_; }

 private:
  void presence(std::string_view text, const Endpoint& from, int64_t now_ms);
  void hear_candidate(std::string_view text, const Endpoint& from, int64_t instance,
                      int64_t now_ms);
  void make_room_for_candidate(const std::string& host, bool repeated, bool failed);
  bool favour_repeated() const;
  struct HeardSender;
  // Makes room among the senders remembered; the sender forgotten, if one was.
  std::optional<Endpoint> forget_heard();
  // What is remembered of `from` (null when making room forgot it) and the gap since it
  // was last heard as a candidate's period, 0 when none counts.
  struct Heard {
    HeardSender* sender;
    int64_t period_ms;
  };
  Heard remember_heard(const Endpoint& from, int64_t now_ms);
  // Every candidate whose question went unanswered for kAnswerWaitMs leaves the list, its
  // failure remembered.
  void set_aside_unanswered(int64_t now_ms);
  // "PING<token>" to `c` when the budget allows, leaving `keep` questions in the total.
  bool ask(Candidate& c, int64_t now_ms, int64_t keep);
  void ask_at_once(Candidate& c, int64_t now_ms);  // a refusal is logged
  // "PONG<token>:" from `from`: a candidate is listed, when there is room, and a listed
  // server's new number counts as echoed.
  void echoed(std::string_view text, const Endpoint& from, int64_t now_ms);
  void another_instance(size_t index, std::string_view text, int64_t instance, int64_t now_ms);
  // The server's new number, once echoed and not contradicted for a whole period.
  bool take_new_instance(size_t index, int64_t now_ms);
  bool make_room_for_server(const Endpoint& newcomer, int64_t now_ms);
  okovo& list(const Candidate& c);
  // A sender that echoed its token is listed and asked for its cards, room permitting.
  void list_echoed(Candidate c, int64_t now_ms);
  void ask_for_cards(okovo& s, int64_t now_ms);  // "LISTDEVICES" to a listed server
  void drop_server(size_t index);  // a dropped server is remembered and its windows close
  void remove_server(size_t index);
  void remember_dropped(const Endpoint& at, int64_t heard_ms);
  okovo* find(const Endpoint& at);
  void link_card(std::string_view text, const Endpoint& from);
  // The rest of a "PING" names the card of the open window: "<dev>" or "<dev>:<token>".
  bool is_linked_card_ping(std::string_view rest) const;
  void apply_notice(std::string_view text, const Endpoint& from);
  void send_linked(const std::string& text) { send_(linked_, text); }
  void refused(const std::string& kind, const std::string& text) {
    ++refused_count_;
    refusals_.line(kind, text);
  }

  Send send_;
  MonitorView* view_;
  std::vector<std::unique_ptr<okovo>> servers_;
  std::vector<Candidate> candidates_;
  QuestionBudget questions_{kQuestionsPerSecond, kQuestionBurst, kHostQuestionsPerSecond,
                            kHostQuestionBurst};
  int next_id_ = 1;
  // When a server was last heard before it was dropped: if it comes back, the gap is
  // its presence period, so a slow server is not dropped again after 6 s.
  std::map<Endpoint, int64_t> dropped_heard_;
  // When each sender of presence lines was last heard (a new streak of lines, not every
  // duplicate) and how it failed; the lines remembered of each host, oldest first; and the
  // hosts in the order they give way, the last first: (lines held, minus the oldest's
  // time, host).
  struct HeardSender {
    int64_t heard_ms = 0;
    int failures = 0;        // questions it left unanswered since its last echo
    std::string token;       // of its last question: an echo that comes late still counts
    bool echoed_late = false;  // so it receives: its next line lists it without a question
  };
  std::map<Endpoint, HeardSender> heard_;
  std::map<std::string, std::deque<std::pair<uint16_t, int64_t>>> heard_hosts_;
  std::set<std::tuple<size_t, int64_t, std::string>> heard_turns_;
  size_t heard_count_ = 0;
  int64_t now_ms_ = 0;  // the time of the latest call, for the refusal log
  RepeatedLineLimiter refusals_;
  int64_t refused_count_ = 0;

  Endpoint selected_;
  bool has_selected_ = false;
  std::array<std::string, kInfoFields> info_{};
  std::string info_heading_;

  Endpoint pending_link_;   // the server asked for a card last
  bool link_pending_ = false;
  Endpoint linked_;
  CardWindow card_window_ = CardWindow::None;
  tdev tdev_;
  std::string card_heading_;
  IoMap io_map_;
  SpecialPanel special_panel_;
};

}  // namespace kovo::monitor
