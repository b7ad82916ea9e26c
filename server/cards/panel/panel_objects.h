#pragma once
// The script's input objects of a panel card: switches, rotary encoders and analog
// inputs. Plain records: the loader fills them, the input processing acts on them.
#include <cstdint>
#include <string>

namespace kovo {

class TVariable;

// A switch or push button on one input.
struct tobj_sw {
  uint16_t num = 0;
  uint16_t entrada = 0;
  TVariable* variable = nullptr;
  std::string tipo;           // switch kind from the script, at most 15 characters
  bool existe = false;        // push-button toggle
  bool activo = false;
  bool pulsador_on = false;   // the toggle's state
};

// A rotary encoder on two or three consecutive inputs.
struct tobj_swr {
  uint16_t num = 0;
  uint32_t ultimoevento = 0;
  uint16_t nentradas = 0;
  TVariable* variable = nullptr;
  std::string menosk;         // at most 15 characters
  std::string mask;           // at most 15 characters
  bool activo = false;
  uint32_t tiempo = 0;
  int32_t lentrada = -1;      // last state, -1 before the first event
  int32_t nentrada = 0;
  int32_t aceleracion = 0;
  uint16_t ientrada = 0;      // first input
  int32_t incremento = 0;
  uint8_t tipo = 0;           // 0 one-hot of three, 1 clock and direction, 2 quadrature
};

// An analog input channel with its calibration points.
struct tobj_in {
  uint16_t num = 0;
  int32_t entrada = 0;        // channel
  bool usb = false;
  TVariable* variable = nullptr;
  uint8_t posi = 0;           // minimum
  uint8_t posc = 0;           // centre
  uint8_t posd = 0;           // maximum
  uint32_t valor = 0;
};

}  // namespace kovo
