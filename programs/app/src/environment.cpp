#include "app/environment.h"

#include <cstdlib>

namespace app {

void PrepareEnvironment() {
  // The last argument 0 keeps a value the user has set.
  // Called before QApplication, while main is the only thread.
  setenv("QT_XCB_NO_MITSHM", "1", 0);  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace app
