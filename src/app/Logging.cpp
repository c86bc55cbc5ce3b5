/*
 * Defines the diagnostic categories, showing only warnings and above by default.
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(lcApp, "pendrel.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDb, "pendrel.db", QtWarningMsg)
Q_LOGGING_CATEGORY(lcEngine, "pendrel.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcIntake, "pendrel.intake", QtWarningMsg)
