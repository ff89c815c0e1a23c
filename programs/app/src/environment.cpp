#include "app/environment.h"

#include <cstdlib>

namespace app {

void PrepareEnvironment() {
  // The last argument 0 keeps a value the user has set.
  setenv("QT_XCB_NO_MITSHM", "1", 0);
}

}  // namespace app
