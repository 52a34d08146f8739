/*
 * Checks request tokens. check_identifier is check_token with the alphabet of ASCII letters,
 * digits, '-', '.', ':' and '_', and every rejection gives the same message.
 */
#include "identifiers.h"

#include <string>

namespace pelvorn {
namespace {

bool identifier_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
         c == '.' || c == ':' || c == '_';
}

}  // namespace

HostStatus check_identifier(std::string_view field, std::string_view text, size_t largest) {
  return check_token(field, text, largest, identifier_byte);
}

HostStatus check_token(std::string_view field, std::string_view text, size_t largest,
                       bool (*allowed)(unsigned char)) {
  // An empty text, or a 9-byte text against a limit of 8, fails before any byte is tested.
  bool good = !text.empty() && text.size() <= largest;
  for (size_t i = 0; good && i < text.size(); ++i)
    good = allowed(static_cast<unsigned char>(text[i]));
  if (!good)
    return fail(
        HostError{std::string(field) + " contains unsupported characters.", code::BAD_REQUEST});
  return ok_unit;
}

}  // namespace pelvorn
