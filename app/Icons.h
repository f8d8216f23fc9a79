// The window's small icons, addressed by the same indices the actions and tabs use, and the program icon.
#pragma once

#include <QIcon>

#include <array>

using IconList = std::array<QIcon, 14>;

IconList makeSmallIcons();
QIcon applicationIcon();
