// The link's diagnostics ("orbex.serial"), silent unless enabled, e.g. with
// QT_LOGGING_RULES="orbex.serial.debug=true".
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSerial)
