#include "config_devices.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "card_models.h"
#include "loaded_script.h"
#include "records.h"
#include "settings.h"
#include "text_rewrite.h"
#include "win1252.h"

namespace kovo {

namespace {

constexpr std::array<std::string_view, 7> kKindNames = {
    "Gantry", "Gaugedrive", "Pushpad", "Tiltarm", "Clickbox", "Spinwheel", "Analogic"};

struct CardLinkRule {
  int32_t link;
  std::string_view keyword;
  int32_t kind;
};

constexpr CardLinkRule kCardLinks[] = {
    {LINK_VARDO_SW, "VARDO_SW", 0},         {LINK_VARDO_OUT, "VARDO_OUT", 0},
    {LINK_VARDO_DISPLAY, "VARDO_DISPLAY", 0}, {LINK_VARDO_ENCODER, "VARDO_ENCODER", 0},
    {LINK_VARDO_ANALOGIC, "VARDO_ANALOGIC", 0}, {LINK_VARDO_SERVO, "VARDO_SERVO", 0},
    {LINK_VARDO_MOTOR, "VARDO_MOTOR", 0},   {LINK_USB_PUSHPAD, "USB_PUSHPAD", 2},
    {LINK_USB_GAUGEDRIVE, "USB_GAUGEDRIVE", 1}, {LINK_USB_TILTARM, "USB_TILTARM", 3},
    {LINK_USB_CLICKBOX, "USB_CLICKBOX", 4}, {LINK_USB_ANALOGIC, "USB_ANALOGIC", 6},
    {LINK_USB_SPINWHEEL, "USB_SPINWHEEL", 5}, {LINK_VARDO_KEYS, "VARDO_KEYS", 0},
    {LINK_VARDO_CONFIG, "VARDO_CONFIG", 0},
};

// Cards a variable needs; the numbers come from a file, so 64-bit sums and truncation
// toward zero as the division rule says.
int32_t cards_needed(const c_var& v) {
  auto clamp32 = [](int64_t x) {
    return int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
  };
  switch (v.link) {
    case LINK_VARDO_SW:
    case LINK_VARDO_ENCODER: return clamp32(int64_t(v.entrada) / 72 + 1);
    case LINK_VARDO_OUT: return clamp32(int64_t(v.entrada) / 64 + 1);
    case LINK_VARDO_DISPLAY: return clamp32((int64_t(v.digito1) + v.cifras - 1) / 64 + 1);
    default: return 1;
  }
}

std::string card_key_part(std::string_view line) {
  const std::string norm = NormaliseSettingLine(line);
  const size_t eq = norm.find('=');
  return eq == std::string::npos ? std::string() : norm.substr(0, eq);
}

}  // namespace

int32_t CardKindCode(const ConnectedCard& e) {
  if (e.ana) return 6;
  if (e.tipo < 90) return 0;
  if (e.tipo > 95) return -1;  // no kind: matches no definition and is not written
  return int32_t(e.tipo) - 89;
}

std::string_view KindName(int32_t kind) {
  if (kind < 0 || kind >= int32_t(kKindNames.size())) return "";
  return kKindNames[size_t(kind)];
}

void DefinitionTable::Build(const tlnodo& tree) {
  records_.clear();
  variable_lines_.clear();
  overflow_ = false;
  for (const Tnodo* n = tree.primer; n; n = n->level) {
    if (n->tipo != 0) continue;
    const c_var& v = n->v;
    const CardLinkRule* rule = nullptr;
    for (const auto& r : kCardLinks)
      if (r.link == v.link) rule = &r;
    if (!rule) continue;
    const int32_t idx = v.device;
    std::string desc = v.desc.empty() ? "-no description-" : AnsiToUtf8(v.desc);
    if (desc.rfind("#SC#", 0) == 0) desc = FitChars(std::string_view(desc).substr(4), 14);
    const std::string second = std::string(rule->keyword) + " " + std::to_string(v.entrada) +
                               " " + AnsiToUtf8(v.nombre) + " //" + desc;
    variable_lines_.push_back("IDX(" + std::to_string(idx) + ")  " + CutChars(second, 60));

    const int32_t needed = cards_needed(v);
    auto found = std::find_if(records_.begin(), records_.end(), [&](const DeviceDefinition& d) {
      return d.n0 == rule->kind && d.n1 == idx;
    });
    if (found != records_.end()) {
      found->n2 = std::max(found->n2, needed);
    } else if (records_.size() < kMaxRecords) {
      records_.push_back({rule->kind, idx, needed, desc});
    } else {
      overflow_ = true;
    }
  }
}

std::string DefinitionLinkStatus(const DeviceDefinition& d,
                                 const std::vector<ConnectedCard>& cards) {
  int count = 0;
  bool too_few = false;
  for (const auto& c : cards) {
    if (CardKindCode(c) != d.n0 || c.idx != d.n1) continue;
    ++count;
    if (int32_t(c.ncards) < d.n2) too_few = true;
  }
  if (count > 1) return "Duplicate";
  if (count == 1) return too_few ? "<>Ncards" : "*LINKED*";
  return "Not Linked";
}

std::string DefinitionLine(const DeviceDefinition& d, const std::vector<ConnectedCard>& cards) {
  return PadChars(CutChars(KindName(d.n0), 6), 8) + PadChars("    " + std::to_string(d.n1), 10) +
         PadChars(" " + std::to_string(d.n2), 5) + DefinitionLinkStatus(d, cards) + "  " + d.s;
}

namespace {

std::string usb_name(uint16_t tipo) { return std::string(model_name_usb(tipo)); }

std::string listed_name(const ConnectedCard& e) {
  switch (e.reach) {
    case CardReach::Hid: return e.product;
    case CardReach::Can: return e.ana ? usb_name(e.tipo) : std::string(model_name_can(e.tipo));
    case CardReach::Virtual:
    case CardReach::None: return usb_name(e.tipo);
  }
  return {};
}

}  // namespace

std::string ConnectedLine(const ConnectedCard& e) {
  if (e.tipo == MODEL_GANTRY_SHADOW && !e.ana) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%03X", unsigned(e.device));
    return FitChars("Gantry Shadow", 18) + PadChars(std::string("     $") + hex, 16) +
           "Gantry" + PadChars("    " + std::to_string(e.idx), 10) +
           PadChars(" " + std::to_string(e.ncards), 10);
  }
  const std::string name =
      e.ana ? CutChars(listed_name(e), 13) + "(A)" : CutChars(listed_name(e), 16);
  const std::string type = e.ana ? "Analogic" : e.tipo < 90 ? "Gantry" : std::string(KindName(e.tipo - 89));
  const std::string idx = e.idx == -1 ? " ???" : "    " + std::to_string(e.idx);
  return PadChars(name, 18) + PadChars("     " + std::to_string(e.device), 16) +
         FitChars(type, 6) + PadChars(idx, 10) + PadChars(" " + std::to_string(e.ncards), 10);
}

std::string EntryName(const ConnectedCard& e) {
  return CutChars(e.reach == CardReach::Hid ? e.product : usb_name(e.tipo), 16);
}

void LinkCard(ConnectedCard& card, const DeviceDefinition& d) {
  card.idx = d.n1;
  if (card.tipo == MODEL_BRANCHBOX || card.ncards == 0)
    card.ncards = uint16_t(std::clamp<int32_t>(d.n2, 0, 65535));
}

std::optional<std::string> CheckCardEdit(std::string_view idx_text, std::string_view ncards_text,
                                         int32_t* idx_out, uint16_t* ncards_out) {
  auto read = [](std::string_view t) -> std::optional<int64_t> {
    size_t b = 0, e = t.size();
    while (b < e && t[b] == ' ') ++b;
    while (e > b && t[e - 1] == ' ') --e;
    const auto v = ParseSettingInt(t.substr(b, e - b));
    if (!v) return std::nullopt;
    return *v;
  };
  const auto idx = read(idx_text);
  if (!idx || *idx < 0 || *idx > 127) return "The Script Device IDX must be a number from 0 to 127.";
  const auto n = read(ncards_text);
  if (!n || *n < 1 || *n > 65535) return "The number of cards must be a number from 1 to 65535.";
  *idx_out = int32_t(*idx);
  *ncards_out = uint16_t(*n);
  return std::nullopt;
}

void ClearAllIdx(std::vector<ConnectedCard>& cards) {
  for (auto& c : cards) {
    c.idx = -1;
    c.ncards = 1;
  }
}

std::string AutoconfigStamp(const std::tm& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1,
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::vector<std::string> DeviceLines(const std::vector<std::string>& ini_lines,
                                     const std::vector<ConnectedCard>& cards,
                                     bool default_entries, std::string_view version,
                                     std::string_view stamp) {
  static constexpr std::string_view kCardKeys[] = {"GANTRY",     "USBGAUGEDRIVE", "USBPUSHPAD",
                                                   "USBTILTARM", "USBANALOGIC",   "USBCLICKBOX",
                                                   "USBSPINWHEEL"};
  std::vector<std::string> out;
  out.reserve(ini_lines.size() + cards.size() + 10);
  for (const auto& line : ini_lines) {
    const std::string key = card_key_part(line);
    const bool card = std::find(std::begin(kCardKeys), std::end(kCardKeys), key) != std::end(kCardKeys);
    out.push_back(card ? "[" + line + "]" : line);
  }
  out.push_back("[ --- KOVO Autoconfig Devices " + std::string(version) + " ==> " +
                std::string(stamp) + " <== ----]");
  std::array<bool, 7> written{};
  for (const auto& c : cards) {
    if (c.idx < 0) continue;
    const int32_t kind = CardKindCode(c);
    if (kind < 0) continue;
    written[size_t(kind)] = true;
    const std::string idx = std::to_string(c.idx), dev = std::to_string(c.device);
    if (kind == 0)
      out.push_back("GANTRY=" + idx + "," + std::to_string(c.tipo) + "," +
                    std::to_string(c.ncards) + "," + dev);
    else
      out.push_back("USB" + std::string(KindName(kind)) + "=" + idx + "," + dev);
  }
  if (default_entries) {
    if (!written[0]) out.push_back("GANTRY=0,4,1,0");
    for (int32_t kind = 1; kind <= 6; ++kind)
      if (!written[size_t(kind)]) out.push_back("USB" + std::string(KindName(kind)) + "=0,0");
  }
  out.push_back("");
  return out;
}

FileOutcome WriteDeviceLines(const std::string& settings_path,
                             const std::vector<ConnectedCard>& cards, bool default_entries,
                             std::string_view version, std::string_view stamp) {
  std::string error;
  auto doc = ReadTextDocument(settings_path, &error);
  if (!doc) return FileOutcome::failure(error);
  doc->lines = DeviceLines(doc->lines, cards, default_entries, version, stamp);
  return RewriteTextDocument(settings_path, *doc, true);
}

}  // namespace kovo
