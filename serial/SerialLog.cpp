#include "serial/SerialLog.h"

Q_LOGGING_CATEGORY(lcSerial, "orbex.serial", QtWarningMsg)
