// Fuzz target for capture names made from a hostile application name (any bytes a window may carry
// in WM_CLASS or a process name): the file name stays one name inside the capture folder, is valid
// UTF-8 and fits in 255 bytes with any number part and the extension.
#include "capture/imaging.h"
#include "support/fuzz_invariant.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using testing_support::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string application(reinterpret_cast<const char *>(data), size);
  const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1765768565123));
  for (const bool scrolling : {false, true}) {
    const std::string base = capture::imaging::capture_name_at(application, scrolling, when);
    const std::string longest = base + " - 18446744073709551615.png";
    require(longest.size() <= 255, "fits in 255 bytes with any number and the extension");
    require(base.find('/') == std::string::npos, "no folder separator");
    require(base.find('\0') == std::string::npos, "no NUL");
    require(base.rfind("Tovrane Shot", 0) == 0, "one name in the folder, never . or ..");
    require(QString::fromUtf8(base.data(), qsizetype(base.size())).toUtf8().toStdString() == base, "valid UTF-8");
  }
  return 0;
}
