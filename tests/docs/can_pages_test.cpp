// Wirewatch's pages against the card layer: the table of CAN node kinds (the card each
// kind makes and the frames a node gets when it connects), the worked examples of data
// frames decoded by the real codecs, and the log line quoted for a kind that makes no card.
// Rows are <tr id="node-kind-N">; an example is a <p class="example"> whose spans name the
// kind, the frames sent (<code class="frame">) and what they give (inputs at 1, analog
// channels, key codes, steps per revolution).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "c_exp.h"
#include "card_models.h"
#include "device_registry.h"
#include "single_cards.h"

namespace kovo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLanguages[] = {"en", "es"};

std::string read_page(const char* language) {
  std::ifstream in(fs::path(KOVO_SOURCE_DIR) / "docs" / "help" / language / "Wirewatch.html",
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::optional<std::string> row_text(const std::string& page, const std::string& id) {
  const std::string open = "<tr id=\"" + id + "\">";
  const size_t row = page.find(open);
  if (row == std::string::npos) return std::nullopt;
  return page.substr(row, page.find("</tr>", row) - row);
}

// "3, 7", "0–287" (every number of the range) or "1 = 16, 2 = 32" as numbers and pairs.
std::vector<int64_t> numbers_in(const std::string& text) {
  std::vector<int64_t> out;
  const std::regex number("([0-9]+)(–([0-9]+))?");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number);
       it != std::sregex_iterator(); ++it) {
    const int64_t first = std::stoll((*it)[1].str());
    const int64_t last = (*it)[3].matched ? std::stoll((*it)[3].str()) : first;
    for (int64_t n = first; n <= last; ++n) out.push_back(n);
  }
  return out;
}

std::map<int64_t, int64_t> pairs_in(const std::string& text) {
  std::map<int64_t, int64_t> out;
  const std::vector<int64_t> n = numbers_in(text);
  for (size_t i = 0; i + 1 < n.size(); i += 2) out[n[i]] = n[i + 1];
  return out;
}

struct RecordingSocket : CanSocket {
  std::vector<std::vector<uint8_t>> sent;
  bool active() const override { return true; }
  void send_datagram(std::span<const uint8_t> bytes) override {
    sent.emplace_back(bytes.begin(), bytes.end());
  }
};

// A registry with one node, driven as the server's ticks drive it.
class NodeBench {
 public:
  static constexpr const char* kGateway = "192.168.1.50";
  static constexpr uint16_t kNode = 12;

  explicit NodeBench(uint8_t kind, uint16_t boards = 0) : kind_(kind), reg_(nullptr, socket_) {
    if (boards > 0) {
      const auto type = can_model_type(kind);
      reg_.set_card_lines({{0, uint16_t(stored_model_type(type.value_or(0))), 0, boards}});
    }
    reg_.create_device_lists();
    reg_.start_devices();
    reg_.can().configure(5, 10, kGateway);
    frame(1, {0, 10});  // the announcement
  }

  void frame(uint8_t frame_kind, const std::array<uint8_t, 8>& data) {
    reg_.can().receive(build_can_frame(frame_kind, uint32_t(kNode) << 8 | kind_, 8, data),
                       kGateway);
  }
  // Ticks enough for any card's first frames; the count sent so far.
  size_t settle() {
    for (int i = 0; i < 300; ++i) {
      for (c_exp* e : reg_.panel_cards()) e->vardo_timer();
      reg_.write_card_outputs();
      reg_.send_relays();
    }
    return socket_.sent.size();
  }
  c_exp* panel() const { return reg_.panel_cards().empty() ? nullptr : reg_.panel_cards()[0]; }
  DeviceRegistry& registry() { return reg_; }

 private:
  uint8_t kind_;
  RecordingSocket socket_;
  DeviceRegistry reg_;
};

// Users took the card types of the settings page for node kinds: every kind that makes a
// card has its row, naming the card as the Devices list does, its card type and the
// frames a node gets on connecting; no row names a kind that makes nothing.
TEST(CanPages, TheNodeKindTableIsTheProgramsOwn) {
  for (const char* language : kLanguages) {
    const std::string page = read_page(language);
    ASSERT_FALSE(page.empty()) << language;
    for (int kind = 0; kind <= 255; ++kind) {
      const auto row = row_text(page, "node-kind-" + std::to_string(kind));
      const auto type = can_model_type(kind);
      if (!type) {
        EXPECT_FALSE(row) << language << " lists node kind " << kind << ", which makes no card";
        continue;
      }
      if (!row) {
        ADD_FAILURE() << language << " has no row for node kind " << kind;
        continue;
      }
      const int32_t stored = stored_model_type(*type);
      EXPECT_NE(row->find("<td>" + std::to_string(kind) + "</td>"), std::string::npos)
          << language << ": node kind " << kind;
      EXPECT_NE(row->find("<td>" + std::string(model_name_can(stored)) + "</td>"),
                std::string::npos)
          << language << ": node kind " << kind << " without " << model_name_can(stored);
      EXPECT_NE(row->find("settings.html#card-type-" + std::to_string(stored) + "\">" +
                          std::to_string(stored) + "</a>"),
                std::string::npos)
          << language << ": node kind " << kind << " without card type " << stored;
      NodeBench bench{uint8_t(kind)};
      EXPECT_NE(row->find("<td class=\"burst\">" + std::to_string(bench.settle()) + "</td>"),
                std::string::npos)
          << language << ": node kind " << kind << " states another count of first frames";
    }
  }
}

// A Branchbox's first frames grow with the boards of its card line.
TEST(CanPages, TheBranchboxBurstFollowsItsBoards) {
  for (const char* language : kLanguages) {
    const std::string page = read_page(language);
    for (uint16_t boards = 1; boards <= 4; ++boards) {
      const auto row = row_text(page, "branchbox-boards-" + std::to_string(boards));
      ASSERT_TRUE(row) << language << ": no row for " << boards << " boards";
      NodeBench bench(0, boards);
      EXPECT_NE(row->find("<td class=\"burst\">" + std::to_string(bench.settle()) + "</td>"),
                std::string::npos)
          << language << ": " << boards << " boards";
    }
  }
}

struct Example {
  int kind = -1;
  std::vector<std::array<uint8_t, 8>> frames;
  std::optional<std::string> inputs, analog, keys, steps;
};

std::optional<std::string> span(const std::string& text, const std::string& cls) {
  const std::regex re("class=\"" + cls + "\">([^<]*)<");
  std::smatch m;
  if (!std::regex_search(text, m, re)) return std::nullopt;
  return m[1].str();
}

std::vector<Example> examples_of(const std::string& page) {
  std::vector<Example> out;
  const std::regex para(R"re(<p class="example">([\s\S]*?)</p>)re");
  const std::regex frame(R"re(<code class="frame">([^<]*)</code>)re");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), para);
       it != std::sregex_iterator(); ++it) {
    const std::string text = (*it)[1].str();
    Example e;
    if (auto k = span(text, "kind")) e.kind = std::stoi(*k);
    for (auto f = std::sregex_iterator(text.begin(), text.end(), frame);
         f != std::sregex_iterator(); ++f) {
      std::array<uint8_t, 8> bytes{};
      std::istringstream hex((*f)[1].str());
      std::string byte;
      size_t n = 0;
      while (hex >> byte && n < 8) bytes[n++] = uint8_t(std::stoi(byte, nullptr, 16));
      EXPECT_EQ(n, 8u) << (*f)[1];
      e.frames.push_back(bytes);
    }
    e.inputs = span(text, "inputs");
    e.analog = span(text, "analog");
    e.keys = span(text, "keys");
    e.steps = span(text, "steps");
    out.push_back(e);
  }
  return out;
}

// The inputs at 1, the non-zero analog channels, the key codes waiting and the steps per
// revolution reported, after the frames went through the node's real decoder.
struct Decoded {
  std::vector<int64_t> inputs, keys;
  std::map<int64_t, int64_t> analog, steps;
};

Decoded decode(const Example& e) {
  NodeBench bench{uint8_t(e.kind)};
  bench.settle();
  for (const auto& f : e.frames) bench.frame(0, f);
  Decoded d;
  if (c_exp* p = bench.panel()) {
    p->vardo_timer();  // the block rule turns block values into inputs
    for (int i = 0; i < c_exp::kInputs; ++i)
      if (p->vardo_in[size_t(i)] != 0) d.inputs.push_back(i);
    for (int c = 1; c <= c_exp::kAnalogChannels; ++c)
      if (p->vardo_ad[size_t(c)] != 0) d.analog[c] = p->vardo_ad[size_t(c)];
    while (auto k = p->key_cola.pop()) d.keys.push_back(*k);
  }
  DeviceRegistry& reg = bench.registry();
  for (c_ad* ad : reg.analog_blocks())
    for (int c = 1; c <= c_ad::kChannels; ++c)
      if (ad->ent[size_t(c)] != 0) d.analog[c] = ad->ent[size_t(c)];
  for (c_key* k : reg.key_cards())
    while (auto code = k->cola.pop()) d.keys.push_back(*code);
  for (c_stp* s : reg.stepper_cards())
    for (int m = 1; m <= 3; ++m)
      if (s->motor[size_t(m)].steps_rev != 0) d.steps[m] = s->motor[size_t(m)].steps_rev;
  return d;
}

TEST(CanPages, WorkedExamplesGiveWhatThePagesSay) {
  std::map<std::string, std::vector<std::pair<int, size_t>>> stated;
  for (const char* language : kLanguages) {
    const std::vector<Example> examples = examples_of(read_page(language));
    EXPECT_GE(examples.size(), 6u) << language;
    for (const Example& e : examples) {
      ASSERT_TRUE(can_model_type(e.kind)) << language << ": example of node kind " << e.kind;
      ASSERT_FALSE(e.frames.empty()) << language << ": example of node kind " << e.kind;
      stated[language].push_back({e.kind, e.frames.size()});
      const Decoded d = decode(e);
      const std::string where = std::string(language) + ", node kind " + std::to_string(e.kind);
      if (e.inputs) EXPECT_EQ(d.inputs, numbers_in(*e.inputs)) << where;
      if (e.analog) EXPECT_EQ(d.analog, pairs_in(*e.analog)) << where;
      if (e.keys) EXPECT_EQ(d.keys, numbers_in(*e.keys)) << where;
      if (e.steps) EXPECT_EQ(d.steps, pairs_in(*e.steps)) << where;
      EXPECT_TRUE(e.inputs || e.analog || e.keys || e.steps) << where << " states no result";
    }
  }
  EXPECT_EQ(stated["en"], stated["es"]) << "the pages show different examples";
}

// The line a user meets when a node's kind makes no card, as each page quotes it.
TEST(CanPages, TheUnknownKindLineIsQuotedAsLogged) {
  RecordingSocket socket;
  DeviceRegistry reg(nullptr, socket);
  std::vector<std::string> logged;
  reg.can().set_log([&logged](const std::string& line) { logged.push_back(line); });
  reg.can().configure(5, 10, NodeBench::kGateway);
  reg.can().receive(build_can_frame(1, uint32_t(12) << 8 | 4, 8, {0, 10}), NodeBench::kGateway);
  ASSERT_EQ(logged.size(), 1u);
  for (const char* language : kLanguages) {
    const std::string page = read_page(language);
    const size_t at = page.find("<code>CANBus: node 12 of kind 4 ");
    ASSERT_NE(at, std::string::npos) << language << " does not quote the line";
    const size_t start = at + 6;
    EXPECT_EQ(page.substr(start, page.find("</code>", start) - start), logged[0]) << language;
  }
}

}  // namespace
}  // namespace kovo
