#pragma once
// The main window's CAN buttons: "Hubdeck" and "Wirewatch" start their tools with the
// link lent to them, "CANBus Cfg." opens the gateway's page, and "Card Tools" pops up
// the menu of card tools below its button. Installs itself on the logic's hooks.
#include <QMenu>

#include <memory>
#include <string>
#include <vector>

namespace kovo {

class CanTools;
class MainWindow;
class MainWindowLogic;

class CanToolButtons {
 public:
  struct Item {
    std::string caption;  // "&" marks the hot key
    std::string program;  // empty for the separator
    int tag;              // 1: a CAN tool (lent the link), 0: started as it is
  };
  static const std::vector<Item>& CardToolItems();

  // `window` may be null (the menu then pops up at the cursor). Everything passed must
  // outlive this object.
  CanToolButtons(MainWindowLogic& logic, CanTools& tools, MainWindow* window);
  ~CanToolButtons();

  // What a click on a Card Tools item does.
  void Choose(const Item& item);
  // The menu, made on the first click of "Card Tools"; null before.
  QMenu* menu() const { return menu_.get(); }
  // Makes the menu (if needed) and shows it below the button.
  void PopUp();

 private:
  MainWindowLogic& logic_;
  CanTools& tools_;
  MainWindow* window_;
  std::unique_ptr<QMenu> menu_;
};

}  // namespace kovo
