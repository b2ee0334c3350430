/*
 * Both tools take what they need from the state before finish closes the selector, then report
 * through a toast, the barcode's coming later from finish_barcode.
 */
#include "capture/selector/reading.h"

#include "capture/imaging.h"
#include "capture/recognition.h"
#include "capture/selector/selector.h"
#include "capture/worker.h"
#include "prefs/prefs.h"
#include "toast/toast.h"

namespace capture::selector {

void copy_colour(const Ivars &s) {
  const auto pixel = pixel_under(s);
  if (!pixel) return;
  finish();
  const base::Status copied = imaging::copy_text(pixel->code);
  toast::show(copied ? pixel->code : copied.error());
}

void read_barcode(const Ivars &s) {
  const auto region = barcode_region(s);
  if (!region) return;
  const PixelRect pixels = crop_rect(*region, s.size(), s.image.width, s.image.height);
  // Cropped before finish and moved into the task, so the worker does not read `s`.
  raster::RgbaImage part = crop(s.image, pixels);
  finish();
  worker([part = std::move(part)] { return imaging::barcode(part); }, finish_barcode);
}

void finish_barcode(base::Result<std::optional<std::string>> answer) {
  if (!answer) {
    toast::show(prefs::text("Could not complete the action.", "작업을 완료하지 못했습니다.") + "\n" + answer.error());
    return;
  }
  // Reading worked but found nothing; a failed reading has already returned above.
  if (!*answer) {
    toast::show(prefs::text("No barcode found.", "코드를 찾지 못했습니다."));
    return;
  }
  const base::Status copied = imaging::copy_text(**answer);
  toast::show(copied ? prefs::text("Code copied.", "코드를 복사했습니다.") : copied.error());
}

} // namespace capture::selector
