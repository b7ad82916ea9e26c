#include "device_link_list.h"

#include "card_models.h"
#include "device_registry.h"
#include "hid_card.h"

namespace kovo {

int32_t FindAnalogIdx(const std::vector<CardLine>& card_table, int32_t device) {
  int32_t idx = -1;
  for (const CardLine& l : card_table)
    if (l.tipo == kTypeAnalogic && l.device == device) idx = l.idx;
  return idx;
}

std::vector<DeviceLinkEntry> BuildDeviceLinkList(const DeviceRegistry& registry,
                                                 const std::vector<CardLine>& card_table) {
  std::vector<DeviceLinkEntry> list;
  for (const auto& card : registry.devices()) {
    const c_device& d = *card;
    DeviceLinkEntry e;
    e.ncards = d.ncards;
    e.idx = d.idx;
    e.tipo = d.tipo;
    e.device = d.device;
    e.virtualkovo = d.virtualkovo;
    if (d.hidd != nullptr) {
      e.transport = CardTransportKind::Usb;
      e.name = d.hidd->info().product;
    } else if (d.Cbusd != nullptr) {
      e.transport = CardTransportKind::Can;
      e.name = std::string(model_name_can(d.tipo));
    } else {
      e.transport = d.virtualkovo ? CardTransportKind::Virtual : CardTransportKind::Other;
      e.name = std::string(model_name_usb(d.tipo));
    }
    list.push_back(e);
    if (d.tipo >= kTypeGaugedrive && d.tipo != kTypePushpad) {
      e.analog = true;
      e.idx = FindAnalogIdx(card_table, d.device);
      list.push_back(e);
    }
  }
  return list;
}

}  // namespace kovo
