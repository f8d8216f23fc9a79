// What the program entry and the window tests share: application identity, fonts and the base address.
#pragma once

#include <QString>

// Names the application and maps the Windows fonts the layout asks for onto metric-compatible or
// similar fonts where they are absent.
void setUpApplication();

// The web application's root address this build was configured for.
QString configuredBaseAddress();
