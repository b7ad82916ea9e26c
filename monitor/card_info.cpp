#include "card_info.h"

#include "device_link_text.h"

namespace kovo::monitor {

std::optional<tdev> ReadDeviceInfo(std::string_view after_keyword) {
  FieldReader r(after_keyword);
  tdev d;
  for (int32_t* field : {&d.device, &d.type, &d.n_diginputs, &d.n_digoutputs, &d.n_digoutini,
                         &d.n_anainputs, &d.n_servos, &d.n_dcmotors, &d.n_stpmotors,
                         &d.n_digits, &d.n_keys, &d.n_relays, &d.ncards}) {
    const auto v = r.number();
    if (!v) return std::nullopt;
    *field = *v;
  }
  return d;
}

std::string ModelCaption(int32_t type) {
  switch (type) {
    case 0: return "Gantry Shadow";
    case 4: return "Branchbox";
    case 6: return "Glowbank";
    case 14: return "Gearpack";
    case 17: return "Lumetta";
    case 24: return "SENSEBANK";
    case 90: return "Gaugedrive";
    case 91: return "Pushpad";
    case 92: return "Tiltarm";
    case 93: return "Clickbox";
    case 94: return "Spinwheel";
    default: break;
  }
  if (type >= 5 && type <= 23) return "TZ" + std::string(type < 10 ? "0" : "") + std::to_string(type);
  return "UNKNOW";
}

}  // namespace kovo::monitor
