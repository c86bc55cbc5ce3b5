#pragma once

#include <QLoggingCategory>

// Developer diagnostics (stderr or the journal), apart from the message log
// the operator reads. Enable with QT_LOGGING_RULES="pendrel.*.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcDb)
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
Q_DECLARE_LOGGING_CATEGORY(lcIntake)
