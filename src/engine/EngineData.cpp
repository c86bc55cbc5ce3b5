/*
 * Turns a caught exception into report text, taking the engine's own Error message over what().
 */
#include "EngineData.h"

#include "app/Error.h"

namespace pendrel::engine::detail {

QString errorText(const std::exception& error)
{
    // An Error carries its message as a QString. Any other exception gives only what(), which is
    // read as text in the local 8-bit encoding.
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

} // namespace pendrel::engine::detail
