#pragma once
// Base of every card object that a script variable can be bound to (`TVariable.usb`).
// The card layer's classes derive from it; the engine only passes it back to LinkOutputs.

namespace kovo {

class CardLink {
 public:
  virtual ~CardLink() = default;
};

}  // namespace kovo
