#pragma once
// The pictures of the script tree, by the image index that each node carries (0 to 24):
// the kind of link of a variable, the kind of a command line, and the two placeholders.
#include <QIcon>

namespace kovo {

inline constexpr int kTreeImageCount = 25;
// The picture of one index; an empty icon outside 0..24.
QIcon tree_image(int index);

}  // namespace kovo
