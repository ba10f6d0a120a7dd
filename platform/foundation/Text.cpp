#include "platform/foundation/Text.h"

#include <glib.h>

namespace tdl {

std::string validUTF8(std::string_view text) {
    if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::string(text);
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(fixed ? fixed : "");
    g_free(fixed);
    return out;
}

}  // namespace tdl
