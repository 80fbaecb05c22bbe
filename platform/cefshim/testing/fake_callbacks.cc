/*
 * Accepts or refuses custom scheme names and records the accepted ones in order with their
 * options.
 */
#include "testing/fake_callbacks.h"

#include <cctype>

namespace cefshim {
namespace fakes {

bool FakeSchemeRegistrar::AddCustomScheme(const CefString& scheme_name, int options) {
  std::string name = scheme_name.ToString();
  if (name.empty() || !std::islower(static_cast<unsigned char>(name[0])))
    return false;
  for (char c : name) {
    if (!std::islower(static_cast<unsigned char>(c)) &&
        !std::isdigit(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
  }
  // A repeated name is refused and the first options stay; names compare exactly, as uppercase was
  // turned away above.
  for (const auto& s : schemes) {
    if (s.first == name)
      return false;
  }
  schemes.emplace_back(name, options);
  return true;
}

}  // namespace fakes
}  // namespace cefshim
