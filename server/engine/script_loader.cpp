#include "script_loader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <span>
#include <system_error>
#include <vector>

#include "card_link.h"
#include "compiled_file.h"
#include "enciphered_export.h"
#include "integer_text.h"
#include "lexer.h"
#include "replace_file.h"

namespace kovo {

namespace {

constexpr int kMinVersion = 5;

std::string upper_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& ch : ext) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return ext;
}

std::string full_path(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

// The general number format of a warning: up to 15 significant digits.
std::string general_number(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15G", v);
  return buf;
}

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// An encoder's type text read as an integer: decimal with an optional sign, or "$" and
// hexadecimal digits.
std::optional<int32_t> type_integer(const std::string& text) {
  const auto r = ReadIntegerText(text, {"$"});
  if (!r || r->magnitude > 0x80000000ull) return std::nullopt;
  const int64_t v = r->negative ? -int64_t(r->magnitude) : int64_t(r->magnitude);
  if (v > INT32_MAX) return std::nullopt;
  return int32_t(v);
}

// The card list that a variable of this link is bound to; nullopt: no card.
std::optional<CardKind> card_kind(int32_t link) {
  switch (link) {
    case LINK_VARDO_SW:
    case LINK_VARDO_ENCODER:
    case LINK_VARDO_ANALOGIC:
    case LINK_VARDO_OUT:
    case LINK_VARDO_DISPLAY:
    case LINK_VARDO_SERVO:
    case LINK_VARDO_MOTOR:
    case LINK_VARDO_CONFIG:
    case LINK_VARDO_KEYS: return CardKind::Panel;
    case LINK_USB_PUSHPAD: return CardKind::Keys;
    case LINK_USB_GAUGEDRIVE: return CardKind::Stepper;
    case LINK_USB_TILTARM: return CardKind::Servo;
    case LINK_USB_CLICKBOX: return CardKind::Relay;
    case LINK_USB_ANALOGIC: return CardKind::AnalogBlock;
    case LINK_USB_SPINWHEEL: return CardKind::DcMotor;
    default: return std::nullopt;
  }
}

// The error that ends a load part-way (the loader reports it and stops).
struct LoadStopped {
  std::string message;
};

// An encoder's type text that is no integer stops the load, card or not.
void check_encoder_type(const c_var& c) {
  if (!c.tipo.empty() && !type_integer(c.tipo))
    throw LoadStopped{"'" + c.tipo + "' is not a valid integer value (type of Var " +
                      std::to_string(c.nvar) + ")"};
}

}  // namespace

ScriptLoader::ScriptLoader(ScriptEngine& engine, UserDialogs& dialogs, CardRegistry* cards)
    : engine_(engine), dialogs_(dialogs), cards_(cards) {}

LoadResult ScriptLoader::ResetAndLoadScript(const LoadRequest& request) {
  engine_.reset();
  warnings_ = 0;
  cards_bound_ = false;
  if (request.empty_script) {
    engine_.log("Running -Empty Script-");
    return {};
  }
  std::string path = request.script_path;
  const std::string ext = upper_extension(path);
  if ((ext == ".TXT" || ext == ".LST") && request.compile_source) {
    std::optional<std::string> compiled = request.compile_source(path);
    if (!compiled) return {};
    path = *compiled;
  }
  LoadResult result = LoadScriptFile(path, request.vardo_disable);
  if (result.completed) AssignInitialValues();
  return result;
}

LoadResult ScriptLoader::LoadScriptFile(const std::string& path, bool vardo_disable) {
  LoadResult result;
  result.path = path;
  warnings_ = 0;
  cards_bound_ = false;
  engine_.log("Loading KOVO Script :");
  engine_.log(path);

  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    engine_.log("File not found: " + path);
    return result;
  }
  std::string error;
  std::optional<uint8_t> version;
  if (std::filesystem::is_directory(path, ec))
    error = path + " is a folder";
  else
    version = read_version_byte(path, &error);
  if (!version) {
    engine_.log("File I/O error: " + error);
    // Without a display the box would only be written to the log again.
    if (dialogs_.shows_boxes())
      dialogs_.message_box("Error", "File I/O error.\r\n" + path + "\r\n" + error,
                           BoxIcon::Error, BoxButtons::Ok, BoxAnswer::Ok);
    return result;
  }
  if (*version < kMinVersion) {
    if (*version == 0) {
      // No box, as before; but a script that silently loads nothing would puzzle a user.
      const bool empty = std::filesystem::file_size(path, ec) == 0 && !ec;
      engine_.log("Script file " + path +
                  (empty ? " is empty" : " holds no script (its first byte is 0)") +
                  ": the server runs with an empty script");
    } else {
      const std::string full = full_path(path);
      const std::string v = std::to_string(*version);
      dialogs_.message_box("Warning // Aviso",
                           "File Version INVALID // Version invalida de fichero\r\n\r\n" + full +
                               "\r\nFile version: " + v + "   KOVO expects: 5 or higher",
                           BoxIcon::Error, BoxButtons::Ok, BoxAnswer::Ok);
      engine_.log("Invalid script file version " + v + " (expected 5): " + full);
    }
    return result;
  }
  if (upper_extension(path) == ".VXS") {
    result.kind = ScriptFileKind::Compiled;
    result.colour = {0x0E, 0x14, 0x1D};
  } else {
    result.kind = ScriptFileKind::Export;
    result.colour = {0x5A, 0x1A, 0x18};
  }

  try {
    if (!build_tree(path, result.kind)) return result;
    bind_all(vardo_disable);
    ValidateScript();
  } catch (const LoadStopped& stop) {
    engine_.log("Script load stopped: " + stop.message);
    result.warnings = warnings_;
    return result;
  } catch (const std::bad_alloc&) {
    // Whatever was built goes, so that the server runs on with an empty script.
    engine_.reset();
    cards_bound_ = false;
    engine_.log("Script load stopped: not enough memory to load " + path +
                ": the server runs with an empty script");
    result.warnings = warnings_;
    return result;
  }
  if (warnings_ > 0) engine_.log("SCRIPT: " + std::to_string(warnings_) + " warning(s), see above");
  if (!vardo_disable && cards_) cards_->send_stepper_start_reports();
  result.completed = true;
  result.warnings = warnings_;
  return result;
}

bool ScriptLoader::build_tree(const std::string& path, ScriptFileKind kind) {
  tlnodo& tree = engine_.tree();
  const auto add = [&tree](const ScriptRecord& r) {
    if (r.is_variable) {
      c_var v = r.var;
      if (v.nvar < 0 && v.nvar != INT32_MIN) v.nvar = -v.nvar;  // a static variable
      // Files written before the compiler stored the Type letter upper-case may hold
      // "x" for "X"; the letter means the same whatever its case.
      v.tipo = upper_ascii(v.tipo);
      v.padre = r.index;
      tree.add_variable(v, r.index);
    } else {
      tree.add_line(r.lin, r.index);
    }
  };
  // Record by record into the tree: the largest script costs its tree, not the file and
  // a copy of every record besides. A malformed length stops before any record.
  const ScriptFileContents contents =
      kind == ScriptFileKind::Compiled
          ? stream_compiled_script(path, add)
          : stream_encoded_export(path, export_key_base(), [&add](ScriptRecord&& r) { add(r); });
  if (!contents.ok()) {
    if (tree.empty()) throw LoadStopped{contents.error};
    engine_.log("File I/O error: " + contents.error);
    return false;
  }
  // Lines the reader could not hang anywhere: counted as warnings, not made variables.
  for (const std::string& m : contents.messages) {
    ++warnings_;
    if (warnings_ <= kMaxWarningsShown)
      engine_.log("SCRIPT WARNING: " + m);
    else if (warnings_ == kMaxWarningsShown + 1)
      engine_.log("SCRIPT WARNING: more warnings not shown");
  }
  return true;
}

void ScriptLoader::bind_all(bool vardo_disable) {
  if (cards_) cards_->forget_arrived_cards();
  cards_bound_ = !vardo_disable && cards_ != nullptr;
  for (Tnodo* n = engine_.tree().primer; n; n = n->level)
    if (n->tipo == 0) bind(*n, vardo_disable);
}

void ScriptLoader::bind(Tnodo& node, bool vardo_disable) {
  const c_var& c = node.v;
  TVariable* var = engine_.find(c.nvar);
  if (!var) {
    ScriptWarning(c, "number outside 0..9999, variable ignored");
    return;
  }
  var->script = &node;
  var->datos = &c;
  var->activa = true;

  ScriptLists& lists = engine_.lists();
  switch (c.link) {
    case LINK_FSUIPC_OUT: lists.fsuipc_write.push_back(var); return;
    case LINK_FSUIPC_IN: lists.fsuipc_read.push_back(var); return;
    case LINK_FSUIPC_INOUT:
      lists.fsuipc_write.push_back(var);
      lists.fsuipc_read.push_back(var);
      return;
    case LINK_KOVP: lists.kovp_client[c.device == 0 ? 0 : 1].push_back(var); return;
    case LINK_SUBRUTINE: var->subrutina = true; return;
    default: break;
  }
  if (!vardo_disable) bind_card(*var, c, [](const CardLink*) { return true; });
}

void ScriptLoader::bind_card(TVariable& var, const c_var& c,
                             const std::function<bool(const CardLink*)>& take) {
  const std::optional<CardKind> kind = card_kind(c.link);
  if (!kind) return;
  // The type decides how many inputs the encoder takes, card or not.
  int32_t encoder_inputs = 0;
  if (c.link == LINK_VARDO_ENCODER) {
    check_encoder_type(c);
    encoder_inputs = c.tipo.empty() || type_integer(c.tipo) == 0 ? 3 : 2;
  }
  CardLink* const card = cards_ ? cards_->FindCardByIdx(*kind, c.device) : nullptr;
  if (!take(card)) return;
  // Of two records with one number, the later one's card is the variable's; the card
  // objects of both stay.
  const bool owner = var.datos == &c;
  if (owner) var.usb = card;
  if (!card) return;
  const std::string device = std::to_string(c.device);
  const std::string entrada = std::to_string(c.entrada);
  switch (c.link) {
    case LINK_VARDO_SW:
      switch (cards_->bind_switch(*card, var, c.entrada, c.tipo)) {
        case InputBind::ObjectsFull:
          ScriptWarning(c, "too many VARDO_SW variables on device " + device + ", input not used");
          break;
        case InputBind::InputsRefused:
          ScriptWarning(c, "input " + entrada +
                               " outside 0..287 or with more than 8 variables, input not used");
          break;
        case InputBind::Bound: break;
      }
      return;
    case LINK_VARDO_ENCODER: {
      const int32_t nentradas = c.tipo.empty() ? 3 : 2;
      const int32_t tipo = c.tipo.empty() ? 0 : int32_t(uint8_t(*type_integer(c.tipo)));
      switch (cards_->bind_encoder(*card, var, c.entrada, encoder_inputs, nentradas, tipo,
                                   c.aceleracion)) {
        case InputBind::ObjectsFull:
          ScriptWarning(c, "too many VARDO_ENCODER variables on device " + device +
                               ", encoder not used");
          break;
        case InputBind::InputsRefused:
          ScriptWarning(c, "inputs " + entrada + ".." +
                               std::to_string(int64_t(c.entrada) + encoder_inputs - 1) +
                               " outside 0..287 or with more than 8 variables, encoder not used");
          break;
        case InputBind::Bound: break;
      }
      return;
    }
    case LINK_VARDO_ANALOGIC:
      if (cards_->bind_analog(*card, var, c.entrada, c.posi, c.posc, c.posd) ==
          InputBind::ObjectsFull)
        ScriptWarning(c, "too many VARDO_ANALOGIC variables on device " + device +
                             ", input not used");
      return;
    case LINK_VARDO_KEYS: cards_->bind_panel_keys(*card, var); return;
    case LINK_USB_PUSHPAD: cards_->bind_pushpad(*card, var); return;
    case LINK_USB_GAUGEDRIVE:
      if (c.entrada < 1 || c.entrada > 3) {
        ScriptWarning(c, "stepper motor " + entrada + " outside 1..3, output not used");
        if (owner) var.usb = nullptr;
        return;
      }
      cards_->bind_stepper_motor(*card, c.entrada, c.tipo == "H", c.posi, c.posc, c.posd);
      return;
    case LINK_USB_ANALOGIC:
      if (c.entrada < 1 || c.entrada > 8) {
        ScriptWarning(c, "analog input " + entrada + " outside 1..8, input not used");
        if (owner) var.usb = nullptr;
        return;
      }
      cards_->bind_usb_analog(*card, var, c.entrada);
      return;
    default: return;  // outputs: the card alone
  }
}

void ScriptLoader::BindArrivedCard(int32_t idx, const std::vector<CardLink*>& links) {
  if (!cards_bound_ || cards_ == nullptr || links.empty()) return;
  const auto arrived = [&links](const CardLink* card) {
    return card != nullptr && std::find(links.begin(), links.end(), card) != links.end();
  };
  // Only the variables whose lookup yields the new card: a second card with the IDX of
  // one already bound is not found, and a variable bound to another card keeps it.
  bool whole = true;
  try {
    for (Tnodo* n = engine_.tree().primer; n; n = n->level) {
      if (n->tipo != 0) continue;
      const c_var& c = n->v;
      // Only a variable of the card's IDX can find it: the others cost no lookup, but an
      // encoder type that stopped the load stops this walk at the same place.
      if (c.device != idx) {
        if (c.link == LINK_VARDO_ENCODER) check_encoder_type(c);
        continue;
      }
      // A number out of range was warned about at the load.
      if (TVariable* var = engine_.find(c.nvar)) bind_card(*var, c, arrived);
    }
  } catch (const LoadStopped&) {
    // The load stopped at this same variable (and said so): nothing after it was bound.
    whole = false;
  }
  // The values the variables hold now. One never assigned holds none: the load leaves
  // its card alone too.
  for (Tnodo* n = engine_.tree().primer; n; n = n->level) {
    if (n->tipo != 0) continue;
    TVariable* var = engine_.find(n->v.nvar);
    if (var && var->datos == &n->v && arrived(var->usb) && var->has_had_value)
      var->drive_card();
  }
  if (whole)
    for (CardLink* link : links) cards_->send_stepper_start_report(*link);
}

void ScriptLoader::ScriptWarning(const c_var& c, const std::string& text) {
  ++warnings_;
  if (warnings_ <= kMaxWarningsShown) {
    char number[16];
    std::snprintf(number, sizeof number, "%.4d", c.nvar);
    engine_.log("SCRIPT WARNING: Var " + std::string(number) + " (" + trimmed(c.nombre) +
                "): " + text);
  } else if (warnings_ == kMaxWarningsShown + 1) {
    engine_.log("SCRIPT WARNING: more warnings not shown");
  }
}

void ScriptLoader::ValidateScript() {
  const c_var* owner = nullptr;
  for (Tnodo* n = engine_.tree().primer; n; n = n->pos) {
    if (n->tipo == 0) {
      owner = &n->v;
      continue;
    }
    if (!owner) continue;
    TVariable* var = engine_.find(owner->nvar);
    if (!var || !var->activa) continue;
    const c_lin& l = n->l;
    int k = 0;
    switch (l.tipo) {
      case LINE_ASSIGN: k = 3; break;
      case LINE_FUNCTION: k = 4; break;
      case LINE_IF: k = 2; break;
      case LINE_CALL: k = 2; break;
      default: k = 0; break;
    }
    for (int i = 0; i < k; ++i) {
      const bool tested = l.vari[size_t(i)] == OPERAND_VARIABLE || (l.tipo == LINE_CALL && i == 0);
      const double value = l.valor[size_t(i)];
      if (tested && !(value >= 0 && value < 10000)) {
        ScriptWarning(*owner, "its script uses Var " + general_number(value) +
                                  " (outside 0..9999), the script of this variable is disabled");
        var->activa = false;
        break;
      }
    }
  }
}

void ScriptLoader::AssignInitialValues() {
  for (Tnodo* n = engine_.tree().primer; n; n = n->level) {
    if (n->tipo != 0) continue;
    const c_var& c = n->v;
    TVariable* var = engine_.find(c.nvar);
    if (!var || !c.valori_b) continue;
    if (c.link != LINK_NONE && c.link != LINK_FSUIPC_OUT && c.link != LINK_KOVP) continue;
    try {
      var->asignar(c.valori, false, false, false);
    } catch (const std::exception& e) {
      engine_.ReportScriptError(e);
    }
  }
}

}  // namespace kovo
