#include "can_tool_buttons.h"

#include <QAction>
#include <QCursor>

#include <exception>

#include "can_tools.h"
#include "desktop.h"
#include "main_window.h"
#include "main_window_logic.h"
#include "theme.h"
#include "themed_panel.h"

namespace kovo {

namespace {
std::string without_hot_key(const std::string& caption) {
  std::string out;
  for (char c : caption)
    if (c != '&') out += c;
  return out;
}
}  // namespace

const std::vector<CanToolButtons::Item>& CanToolButtons::CardToolItems() {
  static const std::vector<Item> items{
      {"CANBus &Rotamix", "CANRotamix", 1},
      {"CANBus &Lumetta", "CANLumetta", 1},
      {"-", "", 0},
      {"USB R&otamix", "UsbRotamix", 0},
      {"USB L&umetta", "USBLumetta", 0},
  };
  return items;
}

CanToolButtons::CanToolButtons(MainWindowLogic& logic, CanTools& tools, MainWindow* window)
    : logic_(logic), tools_(tools), window_(window) {
  logic_.hooks.hubdeck = [this] { tools_.LaunchCanTool("Hubdeck", "Hubdeck"); };
  logic_.hooks.wirewatch = [this] { tools_.LaunchCanTool("Wirewatch", "Wirewatch"); };
  logic_.hooks.canbus_config = [this] {
    const std::string page = tools_.ReleaseForGatewayPage();
    if (!page.empty()) logic_.desktop().open_web_address(page);
  };
  logic_.hooks.card_tools = [this] { PopUp(); };
}

CanToolButtons::~CanToolButtons() {
  logic_.hooks.hubdeck = nullptr;
  logic_.hooks.wirewatch = nullptr;
  logic_.hooks.canbus_config = nullptr;
  logic_.hooks.card_tools = nullptr;
}

void CanToolButtons::Choose(const Item& item) {
  if (item.program.empty()) return;
  const std::string caption = without_hot_key(item.caption);
  if (item.tag == 1) {
    tools_.LaunchCanTool(item.program, caption);
  } else {
    logic_.log_line("Launch " + caption);
    logic_.launcher().LaunchAndForget(item.program, {});
  }
}

void CanToolButtons::PopUp() {
  if (!menu_) {
    menu_ = std::make_unique<QMenu>();
    for (const Item& item : CardToolItems()) {
      if (item.program.empty()) {
        menu_->addSeparator();
        continue;
      }
      QAction* a = menu_->addAction(QString::fromStdString(item.caption));
      QObject::connect(a, &QAction::triggered, menu_.get(), [this, item] {
        try {
          Choose(item);
        } catch (const std::exception& e) {
          logic_.log_line(std::string("Card Tools: ") + e.what());
        }
      });
    }
    ApplyMenuTheme(*menu_);
  }
  ThemedPanel* button = window_ ? window_->button(QStringLiteral("Card Tools")) : nullptr;
  const QPoint at = button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos();
  menu_->popup(at);
}

}  // namespace kovo
