/*
 * Supplies the panel's wording, each call choosing between English and Korean through `prefs`, so
 * nothing is cached here.
 */
#include "capture/scroll/texts.h"

#include "prefs/prefs.h"

namespace capture::scroll::texts {

std::string title() { return prefs::text("Scrolling Capture", "스크롤 캡처"); }
std::string start() { return prefs::text("Start", "시작"); }
std::string done() { return prefs::text("Done", "완료"); }
std::string cancel() { return prefs::text("Cancel", "취소"); }

// `automatic` wins; the setting only separates a wish that could not be met, such as no window
// under the point, from one never made.
Mode mode(bool setting_on, bool automatic) {
  if (automatic) return Mode::Automatic;
  return setting_on ? Mode::AutomaticUnavailable : Mode::Manual;
}

std::string mode_text(Mode mode) {
  switch (mode) {
  case Mode::Automatic:
    return prefs::text("The selected window will scroll automatically.", "자동으로 스크롤합니다.");
  case Mode::AutomaticUnavailable:
    return prefs::text("Auto input unavailable. Scroll the page manually.", "자동 입력을 사용할 수 없어 직접 스크롤합니다.");
  case Mode::Manual:
    break;
  }
  return prefs::text("Start, then scroll the selected area.", "시작한 후 선택한 영역을 직접 스크롤하세요.");
}

// Both sentences quote the label from `done()`, which the start button carries during a run;
// change them together.
std::string progress(uint64_t frames) {
  const std::string n = std::to_string(frames);
  return prefs::ko() ? n + "개 화면 · 완료를 눌러 마치기" : n + " frames · Select Done to finish";
}

} // namespace capture::scroll::texts
