// Fuzz target for opening a file into an annotation document: any bytes give either a document on
// a non-empty RGBA image whose buffer matches its size, or a message; never a crash, a hang or a
// sanitizer report.
#include "editor/document.h"
#include "support/fuzz_invariant.h"

#include <QGuiApplication>
#include <QImageReader>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using testing_support::require;

namespace {
std::string file_path;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QGuiApplication application(*argc, *argv); // image plugins and fonts
  std::string pattern = (std::filesystem::temp_directory_path() / "tovrane-open-fuzz-XXXXXX").string();
  require(::mkdtemp(pattern.data()) != nullptr, "temporary folder");
  file_path = pattern + "/picture";
  // The document raises Qt's decode bound once, at its first open; a lower bound afterwards keeps
  // headers that promise huge pictures cheap to try here.
  (void)editor::document::Document::open(pattern + "/none");
  QImageReader::setAllocationLimit(64);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::ofstream(file_path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data), std::streamsize(size));
  const auto opened = editor::document::Document::open(file_path);
  if (!opened) {
    require(!opened.error().empty(), "a failure says why");
    return 0;
  }
  require(opened->image && !opened->image->empty(), "an opened document has a picture");
  require(opened->image->pixels.size() == size_t(opened->image->width) * opened->image->height * 4, "buffer matches size");
  require(opened->items.empty() && opened->undo.empty() && opened->redo.empty() && !opened->selection, "a new document");
  return 0;
}
