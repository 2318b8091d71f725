// new/ship.h - what makes a new project one that ships: its identifier, author and licence
// (--id, --author, --license), its CI workflow with the steps it runs (ci/steps.sh, which run the
// same way on a machine of one's own), and its release script. Only new/ includes it.
#ifndef MODHOST_NEW_SHIP_H
#define MODHOST_NEW_SHIP_H

#include <string>
#include <utility>
#include <vector>

namespace modhost {

struct Shipping {
    std::string id;              // empty: the class name
    std::string author;          // empty: "The <Class> authors"
    std::string license = "MIT"; // MIT or none
};

// False, with why, for an identifier that is not a plain word of letters, digits, '_', '-' and
// '.' (at most 64), or an author's name with a control character or a double quote.
bool ShippingOk(const Shipping& ship, std::string* why);

// The files: LICENSE (unless none), .github/workflows/ci.yml, ci/steps.sh, scripts/release.sh.
std::vector<std::pair<std::string, std::string>> ShippingFiles(const Shipping& ship, const std::string& target,
                                                              const std::string& cls);

}  // namespace modhost

#endif  // MODHOST_NEW_SHIP_H
