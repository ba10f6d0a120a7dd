/*
 * Formats a media error as a single log line.
 */
#include "platform/media/MediaError.h"

namespace tdl {

std::string MediaError::description() const {
    return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription + "\"";
}

}  // namespace tdl
