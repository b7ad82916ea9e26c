#pragma once
// `c_exp`: the controller of one panel card (model types 0 and 4 to 29). It keeps the
// card's input state, output and display state, output report buffers, the Branchbox
// command ring and the script's input objects, routes every write to the model's map,
// decodes input reports and, at each tick, detects input changes and sends the
// modified output reports through the card's transport.
//
// Every number that comes in (output, digit, input, channel, servo, motor, board) is
// range-checked here; a number outside the card's tables is ignored.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "card_link.h"
#include "command_ring.h"
#include "key_ring.h"
#include "panel_decoders.h"
#include "panel_objects.h"

namespace kovo {

class c_device;
class CardTransport;

// What a card is made with.
struct PanelCardSetup {
  int32_t tipo = 0;            // model type 0 or 4..29
  int32_t idx = -1;            // IDX of the configured card line, -1 when none
  uint16_t device = 0;         // device number
  uint16_t ncards = 1;         // boards behind a base card (types 0 to 4)
  bool virtualkovo = false;    // lent over UDP: outputs become notices
  c_device* cdev = nullptr;    // the card record; its subscribers get the notices
  CardTransport* transport = nullptr;  // where output reports go; none: not sent
};

class c_exp : public CardLink {
 public:
  static constexpr int kBlocks = 32;
  static constexpr int kInputs = 288;
  static constexpr int kOutputs = 1512;
  static constexpr int kDigits = 256;
  static constexpr int kAnalogChannels = 16;  // channels 1..16
  static constexpr int kConfigChannels = 32;  // channels 1..32 (data bytes of Buf0)
  static constexpr int kObjects = 500;        // script objects 1..500 of each kind
  static constexpr int kMaxBoards = 4;        // 64 digits each
  static constexpr int kReportBytes = 33;     // report id + 32 data bytes

  using Report = std::array<uint8_t, kReportBytes>;

  // One input's last processed state and the switch (k) and encoder (1000 + k) objects
  // bound to it; 0 marks an empty slot.
  struct InputLink {
    uint8_t estado = 0;
    std::array<int32_t, 8> refs{};
  };
  // One analog channel: the value the analog processing last handled and its objects.
  struct AnalogChannel {
    uint16_t last = 0;
    std::vector<tobj_in*> objetos;
  };
  // One module of a Branchbox map transfer.
  struct MapModule {
    uint8_t kind = 0;     // 0 base module, 1..3 extension modules
    uint8_t nblocks = 0;  // 0..8
    std::array<uint8_t, 8> blocks{};   // block numbers 0..7
    std::array<int32_t, 8> values{};   // block values (9 bits used)
  };

  // crea_cexp: stores the setup, presets the buffers and, unless the card is virtual,
  // runs the model's initializer and the start (displays blanked).
  explicit c_exp(const PanelCardSetup& setup);
  ~c_exp() override = default;
  c_exp(const c_exp&) = delete;
  c_exp& operator=(const c_exp&) = delete;

  // ---- writes from the engine, the device link and the monitor ----
  void vardo_write(int32_t n, bool value);
  void display_write(int32_t d, uint8_t code);
  void display_numero(int32_t first, int32_t count, int32_t value);
  void display_especial(int32_t first, int32_t count, uint8_t code);
  void display_apaga(int32_t first, int32_t count);
  void display_inicializa();
  void display_write_all(uint8_t code);
  void vardo_write_all(bool value);
  void servo_write(int32_t n, int32_t position);
  void motor_write(int32_t n, int32_t second, int32_t value);
  void config_write(int32_t channel, int32_t value);

  // Once per 10 ms tick: input change detection, then the model's sender.
  void vardo_timer();

  // Inputs of a virtual card ("ED:" and "EA:" messages).
  void vardo_input(int32_t n, bool value);
  void vardo_inputa(int32_t channel, int32_t value);

  // Appends to the command ring; false when the ring is full (the entry is dropped).
  bool put_comando(uint8_t command, uint8_t data, uint8_t flag);

  // An input report's data bytes (without the report id; a CAN frame's 8 bytes).
  // Bytes beyond 32 are not kept; a decoder reads only the bytes that arrived.
  void receive_report(PanelDecoder decoder, std::span<const uint8_t> data);
  void usb_report(int32_t product_id, std::span<const uint8_t> data) {
    receive_report(panel_decoder_for_usb(product_id), data);
  }
  void can_frame(int32_t node_kind, std::span<const uint8_t> data) {
    receive_report(panel_decoder_for_can(node_kind), data);
  }

  // ---- state (read by the loader, the input processing and the monitor) ----
  int32_t ind = -1;
  int32_t tipo = 0;
  c_device* cdev = nullptr;
  CardTransport* transport = nullptr;
  uint16_t device = 0;
  bool virtualkovo = false;

  Report Buf{};                    // last input report
  int32_t buf_len = 0;             // data bytes of the last input report
  Report Buf0{}, Buf1{}, Buf2{};   // output report buffers (byte 0 the report id)
  bool modificado0 = false, modificado1 = false, modificado2 = false;
  uint8_t brillo = 126;
  uint8_t tipob = 0;

  // Branchbox map transfer.
  uint8_t siguemapa = 1;
  uint8_t pmapa = 0;   // modules in the map
  uint8_t ppmapa = 1;  // transfer position: module 1..pmapa
  uint8_t ppblk = 1;   // transfer position: block 1..8 of that module
  int32_t tblk = 0;
  int32_t ttblk = 0;
  std::array<MapModule, 5> mapa{};  // modules 1..4
  CommandRing cola;

  std::array<int32_t, kBlocks> newdata{};
  std::array<int32_t, kBlocks> lastdata{};
  std::array<bool, kBlocks> vardo_bloque{};
  std::array<uint8_t, kInputs> vardo_in{};
  std::array<InputLink, kInputs> lentrada{};
  std::array<uint8_t, kOutputs> vardo_out{};
  std::array<uint8_t, kDigits> vardo_dis{};
  std::array<int32_t, kAnalogChannels + 1> vardo_ad{};   // 1..16
  std::array<AnalogChannel, kAnalogChannels + 1> ad{};   // 1..16

  // Pre-made script objects, 1..500 used (entry 0 unused); the loader takes them in order.
  std::vector<tobj_in> o_in;
  std::vector<tobj_sw> o_sw;
  std::vector<tobj_swr> o_swr;
  int32_t o_in_p = 0, o_sw_p = 0, o_swr_p = 0;

  KeyRing key_cola;                   // key codes of the keys model
  std::vector<TVariable*> key_vari;   // variables bound to the card's keys

  bool vardo_newinput = false;
  int32_t vardo_cards = 1;

 private:
  // Engine pieces.
  void notify_output(int32_t n, bool value);
  void notify_display(int32_t d, uint8_t code);
  void indicator_pair(int32_t n, bool value);
  void display_bus(int32_t d, uint8_t code);
  bool set_brightness(int32_t first, int32_t value);
  void emulated_scan();
  void block_rule(int32_t b, int32_t bits, int32_t stride, bool mark);
  void block_rule_8(int32_t blocks);
  void block_rule_9(int32_t blocks);
  void block_rule_nobank(int32_t blocks);
  void run_block_rule();
  void run_sender();
  void send(const Report& r, int32_t nbytes);
  void exp_inicializa();
  void usb_vardo_inicializa();

  // Output maps (after vardo_out[n] was stored).
  void output_map(int32_t n, bool v);
  void vardo_write_TZ05(int32_t n, bool v);
  void vardo_write_TZ15(int32_t n, bool v);
  void vardo_write_TZ09(int32_t n, bool v);
  void vardo_write_TZ10(int32_t n, bool v);
  void vardo_write_TZ11(int32_t n, bool v);
  void vardo_write_TZ12(int32_t n, bool v);
  void vardo_write_TZ13(int32_t n, bool v);
  void vardo_write_TZ16(int32_t n, bool v);
  void vardo_write_TZ21(int32_t n, bool v);
  void vardo_write_TZ23(int32_t n, bool v);
  void vardo_write_GEARPACK(int32_t n, bool v);
  void vardo_write_TZ18(int32_t n, bool v);
  void vardo_write_TZ19(int32_t n, bool v);
  void vardo_write_TZ26(int32_t n, bool v);
  void vardo_write_TZ27(int32_t n, bool v);
  void vardo_write_TZ28(int32_t n, bool v);
  void vardo_write_TZ29(int32_t n, bool v);
  void vardo_write_GLOWBANK(int32_t n, bool v);

  // Display packers.
  bool display_packer(int32_t d, uint8_t code);
  void usb_display_writeTZ09(int32_t d, uint8_t code, int32_t digits);
  void usb_display_writeTZ22(int32_t d, uint8_t code);
  void usb_display_writeTZ11(int32_t d, uint8_t code, int32_t digits);
  void usb_display_writeTZ05(int32_t d, uint8_t code, bool tz15);

  // Servo, motor and configuration maps.
  void servo_writeGEARPACK(int32_t s, int32_t p);
  void motor_writeGEARPACK(int32_t m, int32_t a, int32_t v);
  void motor_writeTZ16(int32_t m, int32_t a, int32_t v);
  void config_writeGEARPACK(int32_t c, int32_t v);
  void config_writeLUMETTA(int32_t c, int32_t v);
  void config_writeTZ25(int32_t c, int32_t v);
  void config_writeTZ26(int32_t c, int32_t v);

  // Decoders: read the data bytes d0.. of the last report (Buf[1..buf_len]).
  bool in_has(int32_t i) const { return i >= 0 && i < buf_len; }
  uint8_t in_byte(int32_t i) const { return Buf[size_t(i + 1)]; }
  void decode(PanelDecoder decoder);
  void usb_entradasKEYS();
  void usb_entradasBRANCHBOX();
  void usb_entradasTZ05();
  void usb_entradasTZ07();
  void usb_entradasTZ09();
  void usb_entradasTZ15();
  void usb_entradasTZ22();
  void usb_entradasTZ23();
  void usb_entradasTZ11();
  void usb_entradasTZ16();
  void usb_entradasTZ21();
  void usb_entradasTZ19();
  void usb_entradasTZ18();
  void usb_entradasANALOG5();
  void usb_entradasGEARPACK();
  void usb_entradasSENSEBANK();
  void usb_entradasTZ26();
  void usb_entradasTZ27();
  void branchbox_take_byte(uint8_t b);
  void branchbox_publish();

  // Senders.
  void usb_vardo_timerBRANCHBOX();
  void usb_vardo_timerRADIO();
  void usb_vardo_timerTZ21();
  void usb_vardo_timerBUF0(int32_t nbytes);
  void usb_vardo_timerTZ19();
  void usb_vardo_timerROUND(bool tz15);
  void usb_vardo_timerTZ12();
  void usb_vardo_timerGLOWBANK();
};

}  // namespace kovo
