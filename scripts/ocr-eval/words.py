# What the generated screens say: names, messages, UI labels, prose, code and terminal sessions in
# English and Korean, and the small generators (times, prices, file names) that vary them.

EN_NAMES = ["Mina Park", "John Reed", "Ana Silva", "Omar Haddad", "Lea Roth", "Sam Ortiz", "Priya Nair",
            "Tom Baker", "Eva Novak", "Leo Chen", "Nora Berg", "Ravi Shah", "Kate Wilson", "Hugo Martin",
            "Sara Lopez", "Ben Carter", "Yuki Sato", "Ines Costa", "Paul Meyer", "Alex Kim"]
KO_NAMES = ["김지훈", "이서연", "박민준", "최유나", "정하은", "강도윤", "윤서준", "한지민", "오세훈", "임수빈",
            "조예린", "신동현", "배수지", "홍길동", "서지우", "문채원"]

EN_CHAT = [
    "Are we still meeting at three?", "Yes, room 4B on the second floor", "Great, I will bring the slides",
    "Could you send the capture from yesterday?", "Sure, sending it now", "The build is green again",
    "Did the stitcher fix land?", "Merged it last night", "Lunch at noon?", "I am running ten minutes late",
    "Can you review my pull request?", "Looks good to me, approved", "Where did you save the report?",
    "It is in the shared folder", "The client moved the call to Friday", "Thanks for the quick reply",
    "Let me check and get back to you", "Happy birthday! Have a great day", "The train is delayed again",
    "Please print two copies for the meeting", "What time does the shop close?", "See you at the station",
    "I sent the invoice this morning", "Do we need a new screenshot for the docs?", "Sounds good to me",
    "The tickets are booked for Saturday", "Can you call me when you are free?", "Just landed, heading home",
    "Who is on call this weekend?", "The printer on floor two is broken", "Nice work on the demo today",
    "Let's push the release to Monday", "I will be out of office tomorrow", "Did you water the plants?",
    "Dinner is ready in twenty minutes", "Can we talk about the budget later?", "The password was reset",
    "Send me the address please", "Traffic is terrible today", "All tests passed on the second run",
]
KO_CHAT = [
    "오늘 회의 몇 시에 시작하나요?", "세 시에 2층 회의실에서 봬요", "발표 자료는 제가 준비할게요",
    "어제 캡처한 화면 좀 보내 주세요", "지금 바로 보낼게요", "점심 같이 드실래요?", "십 분 정도 늦을 것 같아요",
    "보고서는 공유 폴더에 올려 두었어요", "고객 미팅이 금요일로 바뀌었습니다", "빠른 답변 감사합니다",
    "확인하고 다시 연락드릴게요", "생일 축하해요! 좋은 하루 보내세요", "기차가 또 지연됐어요", "회의용으로 두 부 출력해 주세요",
    "가게는 몇 시에 문을 닫나요?", "역에서 만나요", "오늘 아침에 청구서를 보냈습니다", "좋아요, 그렇게 해요",
    "토요일 표를 예매했어요", "시간 될 때 전화 주세요", "방금 도착했어요, 집에 가는 중이에요", "이번 주말 당직은 누구예요?",
    "2층 프린터가 고장 났어요", "오늘 시연 정말 잘했어요", "출시는 월요일로 미룹시다", "내일은 휴가라 자리에 없어요",
    "화분에 물 줬어요?", "저녁 이십 분 뒤에 준비돼요", "예산 얘기는 나중에 할까요?", "주소 좀 보내 주세요",
    "오늘 길이 정말 막히네요", "두 번째 실행에서 테스트가 모두 통과했어요", "내일 회의도 같은 시간인가요?", "고마워요",
    "사진 잘 받았습니다", "주말 잘 보내세요", "택배가 아직 안 왔어요", "비밀번호를 다시 설정했어요",
]
MIXED_CHAT = [
    "PR 리뷰 부탁드려요", "Slack에 링크 올려 주세요", "오늘 demo 몇 시예요?", "Figma 파일 업데이트했어요",
    "iOS 빌드가 실패했어요", "3시 meeting 괜찮아요?", "Jira 티켓 만들어 둘게요", "README 수정했습니다",
    "Zoom 링크 보내 드릴게요", "v2.4 릴리스 노트 확인해 주세요", "CPU 사용률이 90%까지 올라갔어요",
    "Google Drive에 올렸어요", "OK, 지금 확인할게요", "Thanks! 고마워요", "API 키를 새로 발급했어요",
]

EN_PROSE = (
    "Every capture mode can be started from a global shortcut. Open Settings and choose the Shortcuts tab to "
    "change them. A shortcut that another program already uses is shown in red and cannot be saved until it is "
    "changed. Captures are saved as PNG files in the folder you choose, and each file is named after the time it "
    "was taken. The editor opens after an area capture when you ask it to, so you can add arrows, labels and "
    "blurred boxes before you share the image. Text recognition reads the words in a capture and copies them "
    "to the clipboard. It works with English and Korean and keeps the lines in reading order. Scrolling capture "
    "joins several frames of a long page into one tall image without visible seams. Pinned images stay on top "
    "of all windows while you work, and a double click closes them again. The history keeps your recent "
    "captures for thirty days unless you pin them. You can change the delay before a capture, turn the shutter "
    "sound on or off and decide whether the pointer is included. Updates are checked once a day in the "
    "background and never installed without asking. If a capture fails, a short notice explains why and the "
    "previous file is left untouched. The weather will be mild this weekend with a chance of rain on Sunday "
    "afternoon. Local markets open early and close before sunset during the winter months. The library has "
    "extended its hours for the exam season and offers quiet rooms on the third floor. Trains between the two "
    "cities run every twenty minutes and the journey takes a little under an hour."
)
KO_PROSE = (
    "모든 캡처 방식은 전역 단축키로 시작할 수 있습니다. 설정을 열고 단축키 탭에서 바꿀 수 있습니다. 다른 프로그램이 "
    "이미 쓰고 있는 단축키는 빨간색으로 표시되며 바꾸기 전까지 저장되지 않습니다. 캡처한 화면은 선택한 폴더에 PNG "
    "파일로 저장되고 파일 이름에는 찍은 시각이 들어갑니다. 편집기에서는 화살표와 글자를 넣거나 일부를 흐리게 가린 뒤 "
    "이미지를 공유할 수 있습니다. 텍스트 인식은 캡처 속 글자를 읽어 클립보드로 복사합니다. 한국어와 영어를 지원하며 "
    "읽는 순서대로 줄을 유지합니다. 스크롤 캡처는 긴 페이지의 여러 화면을 이어 붙여 하나의 긴 이미지로 만듭니다. "
    "고정한 이미지는 다른 창 위에 계속 떠 있으며 두 번 누르면 닫힙니다. 최근 캡처 기록은 고정하지 않으면 삼십 일 동안 "
    "보관됩니다. 캡처 전 대기 시간과 셔터 소리, 마우스 포인터 포함 여부를 정할 수 있습니다. 업데이트는 하루에 한 번 "
    "확인하며 묻지 않고 설치하지 않습니다. 이번 주말은 대체로 포근하겠고 일요일 오후에는 비가 올 가능성이 있습니다. "
    "시장은 겨울철에 일찍 문을 열고 해가 지기 전에 닫습니다. 도서관은 시험 기간 동안 운영 시간을 늘리고 3층에 조용한 "
    "열람실을 마련했습니다. 두 도시를 잇는 기차는 이십 분마다 다니며 한 시간이 조금 안 걸립니다."
)

EN_HEADLINES = ["Summer sale ends tonight", "New arrivals are here", "Capture anything", "Winter collection",
                "Flash deal of the day", "Black Friday starts now", "Free trial for 30 days", "Back to school",
                "Big savings this weekend", "Limited edition", "Grand opening", "Spring cleaning sale"]
KO_HEADLINES = ["여름 세일 오늘 마감", "신상품 입고", "주말 특가 할인", "겨울 시즌 오프", "오늘의 특가",
                "첫 구매 고객 혜택", "한정 수량 판매", "새 학기 준비 세일", "봄맞이 대청소 세일", "회원 전용 할인"]
EN_OFFERS = ["Save up to 40 percent on every plan", "Buy one, get one half price", "Extra 15% off with code WINTER",
             "All shoes from $29.99", "Up to 70% off selected items", "Two months free on yearly plans",
             "Members save an extra 10 percent"]
KO_OFFERS = ["전 품목 최대 40% 할인", "하나 사면 하나 더 반값", "쿠폰 사용 시 15% 추가 할인", "신발 전 품목 29,900원부터",
             "선택 상품 최대 70% 할인", "연간 결제 시 두 달 무료", "회원은 10% 추가 할인"]
EN_SHIPPING = ["Free shipping on orders over $50", "Offer valid until December 31", "Delivered within two days",
               "While stocks last", "Terms and conditions apply", "Free returns for 30 days"]
KO_SHIPPING = ["5만 원 이상 구매 시 무료 배송", "12월 31일까지 진행합니다", "이틀 안에 배송됩니다", "재고 소진 시 종료",
               "일부 상품 제외", "30일 무료 반품"]
EN_CTA = ["Shop now", "Learn more", "Get started", "Sign up free", "Download", "Order today", "See offers"]
KO_CTA = ["지금 구매하기", "자세히 보기", "시작하기", "무료로 가입", "다운로드", "바로 주문", "혜택 보기"]

EN_NAV = ["Home", "Products", "Pricing", "Docs", "Blog", "About", "Support", "Careers", "Contact"]
KO_NAV = ["홈", "제품", "요금", "문서", "블로그", "소개", "고객 지원", "채용", "문의"]

EN_MENU = ["Dashboard", "Projects", "Reports", "Messages", "Calendar", "Settings", "Team", "Billing",
           "Analytics", "Files", "Inbox", "Archive", "Help"]
KO_MENU = ["대시보드", "프로젝트", "보고서", "메시지", "캘린더", "설정", "팀", "결제", "분석", "파일",
           "받은편지함", "보관함", "도움말"]

EN_METRICS = ["Active users", "Revenue", "Open tickets", "Error rate", "Captures today", "Storage used",
              "New signups", "Page views", "Avg. response", "Conversion", "Orders", "Refunds"]
KO_METRICS = ["활성 사용자", "매출", "미해결 문의", "오류율", "오늘 캡처", "사용 용량", "신규 가입",
              "페이지 조회수", "평균 응답", "전환율", "주문", "환불"]
EN_TRENDS = ["since last week", "since yesterday", "this month", "vs. last quarter", "below target"]
KO_TRENDS = ["지난주 대비", "어제 대비", "이번 달", "지난 분기 대비", "목표 미달"]

EN_FORM = [("Full name", None), ("Email", "email"), ("Phone", "phone"), ("Company", "company"),
           ("Capture folder", "path"), ("File name", "file"), ("Image format", ["PNG", "JPEG", "WebP"]),
           ("Delay before capture", ["0 seconds", "3 seconds", "5 seconds"]), ("Language", ["English", "Korean"]),
           ("Time zone", ["Asia/Seoul", "Europe/Berlin", "UTC"]), ("Password", "placeholder"),
           ("Address", "address"), ("City", ["Seoul", "Busan", "Berlin", "Lisbon"])]
KO_FORM = [("이름", None), ("이메일", "email"), ("전화번호", "phone"), ("회사", "company"), ("저장 폴더", "path"),
           ("파일 이름", "file"), ("이미지 형식", ["PNG", "JPEG", "WebP"]), ("캡처 전 대기", ["없음", "3초", "5초"]),
           ("언어", ["한국어", "영어"]), ("시간대", ["서울", "도쿄", "런던"]), ("비밀번호", "placeholder"),
           ("주소", "address"), ("도시", ["서울", "부산", "대구", "광주"])]
EN_TOGGLES = ["Check for updates automatically", "Play a sound after capture", "Include the mouse pointer",
              "Show in the tray at start", "Copy to clipboard after capture", "Open the editor after capture",
              "Remember the last area", "Show a notification when saved", "Use dark mode"]
KO_TOGGLES = ["자동으로 업데이트 확인", "캡처 후 소리 재생", "마우스 포인터 포함", "시작할 때 트레이에 표시",
              "캡처 후 클립보드에 복사", "캡처 후 편집기 열기", "마지막 영역 기억", "저장하면 알림 표시", "다크 모드 사용"]
EN_BUTTONS = ["Save", "Cancel", "Apply", "OK", "Delete", "Share", "Retry", "Submit", "Next", "Back", "Done", "Export"]
KO_BUTTONS = ["저장", "취소", "적용", "확인", "삭제", "공유", "다시 시도", "제출", "다음", "이전", "완료", "내보내기"]

EN_NOTES = [("Capture saved", "Saved to Pictures/Captures"), ("Update available", "Version 2.4 is ready to install"),
            ("Battery low", "12% remaining, plug in soon"), ("New message", "Mina: are you coming tonight?"),
            ("Download complete", "report-final.pdf (2.1 MB)"), ("Meeting in 5 minutes", "Design review, room 4B"),
            ("Backup finished", "1,204 files copied"), ("Wi-Fi connected", "Office-5G"),
            ("Calendar", "Dentist at 16:30"), ("Build failed", "unit_tests: 2 failures")]
KO_NOTES = [("캡처를 저장했습니다", "사진/캡처 폴더에 저장됨"), ("업데이트 가능", "2.4 버전을 설치할 수 있습니다"),
            ("배터리 부족", "12% 남음, 충전기를 연결하세요"), ("새 메시지", "지훈: 오늘 저녁에 와요?"),
            ("다운로드 완료", "보고서-최종.pdf (2.1MB)"), ("5분 뒤 회의", "디자인 검토, 4B 회의실"),
            ("백업 완료", "파일 1,204개 복사됨"), ("캘린더", "오후 4시 30분 치과 예약"), ("클립보드에 복사했습니다", "붙여 넣을 수 있습니다")]

EN_MAIL = [("Design review moved to Friday", "The review is now at 10:00 in room 4B."),
           ("Your build passed", "All 412 tests green on main."), ("Invoice #4471", "Payment received, thank you."),
           ("Weekly report", "Numbers for the second week of December."), ("Team lunch", "Pizza on Thursday?"),
           ("Password changed", "Your password was changed today."), ("Welcome aboard", "Here is how to get started.")]
KO_MAIL = [("디자인 검토 금요일로 변경", "오전 10시 4B 회의실에서 진행합니다."), ("빌드 성공", "main 브랜치 테스트 412개 통과"),
           ("청구서 4471", "결제가 완료되었습니다. 감사합니다."), ("주간 보고서", "12월 둘째 주 수치입니다."),
           ("팀 점심", "목요일에 피자 어때요?"), ("비밀번호 변경 안내", "오늘 비밀번호가 변경되었습니다.")]

PRODUCTS_EN = ["Wireless keyboard", "Gaming mouse", "27-inch monitor", "Laptop stand", "USB-C hub", "Desk lamp",
               "Noise cancelling headphones", "Webcam 1080p", "Mechanical keyboard", "Phone charger"]
PRODUCTS_KO = ["무선 키보드", "게이밍 마우스", "27인치 모니터", "노트북 거치대", "USB-C 허브", "책상 조명",
               "노이즈 캔슬링 헤드폰", "웹캠 1080p", "기계식 키보드", "휴대폰 충전기"]

DESKTOP_ICONS_EN = ["Documents", "Downloads", "Pictures", "Music", "Trash", "Projects", "notes.txt", "budget.xlsx",
                    "Screenshots", "Home"]
DESKTOP_ICONS_KO = ["문서", "다운로드", "사진", "음악", "휴지통", "프로젝트", "메모.txt", "예산.xlsx", "스크린샷", "홈"]

CODE = {
    "python": """import os
from pathlib import Path

def capture_folder(home: Path) -> Path:
    folder = home / "Pictures" / "Captures"
    folder.mkdir(parents=True, exist_ok=True)
    return folder

class Recorder:
    def __init__(self, limit=20):
        self.limit = limit
        self.items = []

    def add(self, path):
        self.items.insert(0, path)
        del self.items[self.limit:]

    def latest(self):
        return self.items[0] if self.items else None

if __name__ == "__main__":
    rec = Recorder(limit=5)
    for n in range(8):
        rec.add(f"capture-{n:03d}.png")
    print(rec.latest(), len(rec.items))""",
    "js": """import { readFile } from "node:fs/promises";

export async function loadSettings(path) {
  const text = await readFile(path, "utf8");
  const data = JSON.parse(text);
  return { delay: data.delay ?? 0, format: data.format || "png" };
}

function formatSize(bytes) {
  if (bytes < 1024) return `${bytes} B`;
  const units = ["KB", "MB", "GB"];
  let i = -1;
  do { bytes /= 1024; i++; } while (bytes >= 1024 && i < 2);
  return bytes.toFixed(1) + " " + units[i];
}

const files = ["a.png", "b.png", "c.png"];
files.forEach((name, index) => {
  console.log(index, name, formatSize(2048 * (index + 1)));
});""",
    "cpp": """#include <filesystem>
#include <string>
#include <vector>

namespace history {

struct Entry {
  std::string path;
  long long taken_at = 0;
  bool pinned = false;
};

std::vector<Entry> recent(const std::vector<Entry> &all, size_t limit) {
  std::vector<Entry> out;
  for (const Entry &e : all) {
    if (out.size() >= limit) break;
    if (std::filesystem::exists(e.path)) out.push_back(e);
  }
  return out;
}

int count_pinned(const std::vector<Entry> &all) {
  int n = 0;
  for (const auto &e : all) n += e.pinned ? 1 : 0;
  return n;
}

} // namespace history""",
    "rust": """use std::fs;
use std::path::PathBuf;

#[derive(Debug, Clone)]
pub struct Capture {
    pub path: PathBuf,
    pub width: u32,
    pub height: u32,
}

impl Capture {
    pub fn area(&self) -> u64 {
        self.width as u64 * self.height as u64
    }
}

fn main() -> std::io::Result<()> {
    let dir = PathBuf::from("captures");
    for entry in fs::read_dir(&dir)? {
        let path = entry?.path();
        println!("{}", path.display());
    }
    Ok(())
}""",
}

CODE_FILES = {"python": ["recorder.py", "settings.py", "main.py", "tests"], "js": ["settings.js", "format.js", "index.js", "package.json"],
              "cpp": ["history.cpp", "history.h", "main.cpp", "CMakeLists.txt"], "rust": ["main.rs", "capture.rs", "lib.rs", "Cargo.toml"]}
