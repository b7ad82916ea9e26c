#pragma once
// Loads a compiled script file (.vxs) or an enciphered export into a ScriptEngine:
// builds the tree, binds every variable to its list or card, validates the command
// lines, and assigns the initial values; between loads it binds the cards that come
// the same way. Problems of the script are log lines "SCRIPT WARNING: ...", at most 50
// per load; a load never throws.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "card_registry.h"
#include "records.h"
#include "script_engine.h"
#include "user_dialogs.h"

namespace kovo {

enum class ScriptFileKind { None, Compiled, Export };

struct StatusColour {
  uint8_t r = 0, g = 0, b = 0;
};

struct LoadRequest {
  std::string script_path;
  bool empty_script = false;   // EmptyScript: load nothing
  bool vardo_disable = false;  // VARDO_DISABLE: bind no cards, send no stepper reports
  // Compiles a .TXT or .LST source; returns the compiled file's path, or nullopt when
  // the compile failed (nothing is loaded then). Unset: sources are not compiled.
  std::function<std::optional<std::string>(const std::string& source)> compile_source;
};

struct LoadResult {
  ScriptFileKind kind = ScriptFileKind::None;  // None: nothing was read
  StatusColour colour;                         // the status bar colour of the kind
  bool completed = false;  // read, bound and validated to the end
  int32_t warnings = 0;
  std::string path;        // the file that was loaded (after a compile)
};

class ScriptLoader {
 public:
  static constexpr int32_t kMaxWarningsShown = 50;

  // `cards` may be null: no card is found.
  ScriptLoader(ScriptEngine& engine, UserDialogs& dialogs, CardRegistry* cards = nullptr);

  // The whole load: engine reset, compile of a source, LoadScriptFile, initial values.
  // (The runtime resets its KOVP client links' lookups itself.)
  LoadResult ResetAndLoadScript(const LoadRequest& request);

  // Reads, builds, binds, validates; logs every step as the server shows it.
  LoadResult LoadScriptFile(const std::string& path, bool vardo_disable);

  // Assigns the initial value of every bound variable of link 0, 1 or 3 that has one,
  // in file order. Script errors are reported and the next variable goes on.
  void AssignInitialValues();

  // Binds a card that got IDX `idx` after the load (`links`: the card and its analog
  // block) as the load would have bound it: the variables whose card lookup now yields one
  // of the links, in file order, with the load's rules and warnings (the warnings count on
  // from the load's). Then the card's outputs take their variables' values, and a stepper
  // card gets its start report. Nothing when the last load bound no cards.
  void BindArrivedCard(int32_t idx, const std::vector<CardLink*>& links);

  // Counts one warning and logs it while fewer than 51 were counted.
  void ScriptWarning(const c_var& c, const std::string& text);
  // Disables every variable whose lines name a variable number outside 0..9999.
  void ValidateScript();

  int32_t warnings() const { return warnings_; }

 private:
  bool build_tree(const std::string& path, ScriptFileKind kind);
  void bind_all(bool vardo_disable);
  void bind(Tnodo& node, bool vardo_disable);
  // Binds a variable of a card link to the card its lookup yields, when `take` accepts
  // that card (null when none is found); a variable `c` does not define keeps its card.
  void bind_card(TVariable& var, const c_var& c,
                 const std::function<bool(const CardLink*)>& take);

  ScriptEngine& engine_;
  UserDialogs& dialogs_;
  CardRegistry* cards_;
  int32_t warnings_ = 0;
  bool cards_bound_ = false;  // the last load bound variables to cards
};

}  // namespace kovo
