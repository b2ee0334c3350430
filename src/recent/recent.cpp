#include "recent/recent.h"

namespace recent {

// The list exists only to be shown in the tray panel, which is not part of this build yet.
void refresh() {}

} // namespace recent
