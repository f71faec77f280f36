// Whoever keeps the port settings that the Port Setting dialog reads when it opens and writes on
// Setting: the main window, or a test.
#pragma once

#include "serial/PortSettings.h"

class PortSettingsHolder {
public:
    virtual PortSettings& HeldPortSettings() = 0;

protected:
    ~PortSettingsHolder() = default;
};
