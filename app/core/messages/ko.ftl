# Korean: the same ids in the same order with the same variable names as en.ftl.

app-bench-out-needs-file = --bench-out 뒤에 파일 경로가 필요합니다
app-velkview-already-running-not = VelkView가 이미 실행 중이지만 응답하지 않습니다
archive-checksum-mismatch = 압축 파일 안의 파일이 손상되었습니다 (체크섬 불일치)
archive-damaged = 압축 파일이 손상되었습니다
archive-missing-volume = 압축 파일의 분할 파일이 없습니다: { $name }
archive-password-protected = 암호로 보호된 압축 파일입니다
archive-too-large = 압축 파일 안의 파일이 너무 커서 열 수 없습니다
archive-unsupported-archive-format = 지원하지 않는 압축 파일 형식입니다
archive-unsupported-method = 지원하지 않는 압축 방식입니다 ({ $what })
archive-wrong-password = 암호가 틀렸습니다
assoc-camera-raw = 카메라 RAW
assoc-comic-book-archives = 만화책 압축 파일
assoc-comic-books-archives = 만화책과 압축 파일
assoc-used-phones-cameras-web = 휴대폰, 카메라, 웹에서 쓰는 형식
assoc-create-key = 키 만들기
assoc-delete-key = 키 삭제
assoc-delete-value = 값 삭제
assoc-used-design-hdr-games = 디자인, HDR 이미지, 게임 개발에 쓰는 형식
assoc-graphics-work-hdr-game-2 = 디자인, HDR, 게임 텍스처 형식
assoc-image-comic-book-viewer = 이미지 및 만화책 뷰어
assoc-images-windows-cannot-make = Windows가 미리 보지 못하는 이미지
assoc-velkview-comic-book = VelkView 만화책
assoc-velkview-image = VelkView 이미지
assoc-velkview-thumbnails = VelkView 미리 보기
assoc-not-found = { $value }이(가) 없습니다 ({ $e })
assoc-opened-as-books = 책으로 열어 한 페이지씩 읽는 형식
assoc-ordinary-archives = 기타 압축 파일
assoc-photos-common-images = 사진과 일반 이미지
assoc-professional-formats = 전문가용 형식
assoc-registry = 레지스트리 ({ $what }): { $value }
assoc-cameras-unprocessed-images = 카메라가 가공하지 않은 이미지에 쓰는 형식
assoc-shows-first-page-archives = 이미지가 든 압축 파일은 첫 페이지를 보여 주고, 나머지는 원래 아이콘을 유지합니다
assoc-shows-first-page-cover = 첫 페이지를 표지로 보여 줍니다
assoc-write-value = 값 쓰기
bar-one = 한 페이지
bar-two = 두 페이지
bar-webtoon = 웹툰
book-no-images = { $value }: 이미지가 없습니다
bookmark-added = { $page }페이지에 책갈피를 추가했습니다
bookmark-bookmarked-page-not-book = 책갈피한 페이지가 이 책에 더 이상 없습니다
bookmark-cannot-open = 파일을 열 수 없습니다
bookmark-could-not-copy-bookmarks = 책갈피를 새 폴더로 복사하지 못했습니다
bookmark-could-not-save-bookmark = 책갈피를 저장하지 못했습니다
bookmark-removed = { $page }페이지의 책갈피를 삭제했습니다
command-always-on-top = 항상 위에 표시
command-always-on-top-words = 항상 위 고정 맨 위
command-back-button-side = 뒤로 버튼 (측면)
command-bookmark = 책갈피 추가/삭제
command-bookmark-words = 책갈피 표시 저장 즐겨찾기
command-bookmarks = 책갈피
command-bookmarks-words = 책갈피 목록 저장한
command-click-image = 이미지를 클릭하기
command-command-palette = 명령 팔레트
command-console = 콘솔
command-console-dock = 콘솔 도킹/분리
command-console-dock-words = 콘솔 로그 도킹 분리 패널
command-console-words = 콘솔 로그 메시지 오류
command-copy-file = 파일 복사
command-copy-file-words = 파일 복사 클립보드
command-copy-image = 이미지 복사
command-copy-image-words = 이미지 그림 복사 클립보드
command-copy-path = 파일 경로 복사
command-copy-path-words = 경로 위치 복사 클립보드
command-copy-to-favorites = 즐겨찾기 폴더로 복사
command-copy-to-favorites-words = 즐겨찾기 복사 저장 보관
command-copy-to-favorites2 = 두 번째 즐겨찾기 폴더로 복사
command-copy-to-favorites2-words = 즐겨찾기 복사 저장 보관 두 번째
command-copy-view = 보이는 그대로 복사
command-copy-view-words = 화면 캡처 보이는 그대로 복사 클립보드
command-cover = 표지 따로 보기
command-cover-words = 표지 첫 페이지 단독 펼침
command-delete = 완전히 삭제
command-delete-words = 삭제 지우기 영구
command-double-click-image-edges = 이미지를 더블클릭하기 (페이지 넘김 가장자리 제외)
command-escape = 전체 화면 종료 또는 창 닫기
command-exit = 끝내기
command-exit-words = 끝내기 종료 닫기
command-restart = VelkView 다시 시작
command-restart-words = 다시 시작 재시작 재실행
command-image-info = 이미지 정보
command-image-info-words = 정보 속성 EXIF 세부 정보
command-exit-full-screen-close = 전체 화면 종료 또는 창 닫기
command-first = 첫 페이지
command-first-frame = 첫 프레임
command-first-frame-words = 애니메이션 프레임 처음
command-first-words = 첫 페이지 처음 시작
command-fit-height = 높이에 맞춤
command-fit-height-words = 높이 맞춤 세로
command-fit-width = 너비에 맞춤
command-fit-width-words = 너비 맞춤 가로
command-fit-window = 창에 맞춤
command-fit-window-words = 창 화면 맞춤 전체
command-lock-zoom = 배율 고정
command-lock-zoom-words = 배율 고정 유지 확대
command-lock-position = 스크롤 위치 고정
command-lock-position-words = 스크롤 위치 고정 유지
command-flip = 상하 뒤집기
command-flip-words = 상하 뒤집기 세로 반전
command-forward-button-side = 앞으로 버튼 (측면)
command-fullscreen = 전체 화면
command-fullscreen-words = 전체 화면 풀스크린
command-group-animation = 애니메이션
command-group-files = 파일
command-group-rotate = 회전
command-group-turning = 탐색
command-group-view = 보기
command-group-window = 창
command-group-zoom = 확대/축소
command-help = 단축키
command-help-words = 도움말 단축키 키보드
command-jump-back = 10페이지 뒤로
command-jump-forward = 10페이지 앞으로
command-last = 마지막 페이지
command-last-frame = 마지막 프레임
command-last-frame-words = 애니메이션 프레임 마지막 끝
command-last-read = 읽던 곳부터 이어 읽기
command-last-read-words = 이어 읽기 계속 기록
command-last-words = 마지막 페이지 끝
command-left-double-click = 더블클릭
command-lower-thumb-button-browser = 엄지 아래쪽 버튼 (브라우저 뒤로)
command-maximize = 창 최대화
command-maximize-words = 최대화 크게 창 확대
command-mice-whose-wheel-tilts = 휠을 좌우로 기울일 수 있는 마우스
command-middle-button-wheel-click = 가운데 버튼 (휠 클릭)
command-mirror = 좌우 뒤집기
command-mirror-words = 좌우 뒤집기 거울 반전
command-mouse-wheel = mouse:휠
command-mouse-wheel-down = mouse:휠 아래로
command-mouse-wheel-up = mouse:휠 위로
command-next = 다음 페이지 (끝에서는 다음 책)
command-next-book = 다음 책
command-next-frame = 다음 프레임
command-next-frame-words = 애니메이션 프레임 한 장 앞으로
command-next-words = 앞으로 넘기기 페이지
command-normal-speed = 보통 속도
command-normal-speed-words = 애니메이션 재생 속도 보통 초기화
command-one-screen-time-slight = 한 화면씩 (조금 겹치게)
command-open-file = 파일 열기…
command-open-file-words = 파일 열기 찾아보기
command-open-folder = 폴더 열기…
command-open-folder-words = 폴더 열기 찾아보기
command-open-in-editor = 외부 편집기로 열기
command-open-in-editor-words = 편집 편집기 외부 프로그램
command-open-menu = 메뉴 열기
command-open-menu-words = 메뉴 상황
command-original = 원래 크기
command-original-or-fit = 원래 크기 / 창에 맞춤 전환
command-original-or-fit-words = 원래 크기 맞춤 전환 100%
command-original-view = 원래 크기로 한 페이지
command-original-view-words = 원래 크기 한 페이지 100%
command-original-words = 원래 크기 실제 크기 100%
command-palette = 명령 팔레트
command-pan-down = 아래로 스크롤, 끝에서는 다음 페이지
command-pan-left = 왼쪽으로 스크롤, 끝에서는 이전 페이지
command-pan-right = 오른쪽으로 스크롤, 끝에서는 다음 페이지
command-pan-up = 위로 스크롤, 끝에서는 이전 페이지
command-paste = 붙여넣기
command-paste-words = 붙여넣기 클립보드 열기
command-play-faster = 빠르게 재생
command-play-faster-words = 애니메이션 재생 속도 빠르게
command-play-pause = 재생/일시 정지
command-play-pause-words = 애니메이션 재생 일시 정지 멈춤
command-play-slower = 느리게 재생
command-play-slower-words = 애니메이션 재생 속도 느리게
command-press-wheel-click = 휠을 아래로 누르기
command-prev = 이전 페이지 (처음에서는 이전 책)
command-prev-book = 이전 책
command-prev-frame = 이전 프레임
command-prev-frame-words = 애니메이션 프레임 한 장 뒤로
command-prev-words = 뒤로 넘기기 페이지
command-random-page = 무작위 페이지
command-random-page-words = 무작위 랜덤 섞기 페이지
command-reset-rotation = 회전과 뒤집기 초기화
command-reset-rotation-words = 초기화 회전 뒤집기 방향
command-reveal-file = 파일 위치 열기
command-reveal-file-words = 탐색기 폴더 위치 보기
command-right-button = 오른쪽 버튼
command-rotate-ccw = 왼쪽으로 회전
command-rotate-ccw-words = 회전 왼쪽 반시계 방향
command-rotate-cw = 오른쪽으로 회전
command-rotate-cw-words = 회전 오른쪽 시계 방향
command-scroll-little = 조금씩 스크롤
command-scroll-zoomed-image-next = 확대한 이미지 스크롤, 끝에서는 다음 페이지
command-scroll-zoomed-image-previous = 확대한 이미지 스크롤, 끝에서는 이전 페이지
command-set-wallpaper =
    { PLATFORM() ->
        [macos] 배경화면으로 설정
       *[other] 바탕 화면 배경으로 설정
    }
command-set-wallpaper-words = 배경화면 바탕 화면 배경
command-settings = 설정
command-settings-words = 설정 옵션 환경 설정
command-shift-back = 펼침면을 한 페이지 뒤로 밀기
command-shift-back-words = 펼침면 짝 홀수 짝수 뒤로
command-shift-forward = 펼침면을 한 페이지 앞으로 밀기
command-shift-forward-words = 펼침면 짝 홀수 짝수 앞으로
command-double = 두 페이지
command-double-words = 두 페이지 펼침면 책
command-right-to-left = 오른쪽에서 왼쪽으로 읽기
command-right-to-left-words = 만화 오른쪽에서 왼쪽 방향
command-single = 한 페이지
command-single-words = 한 페이지 단면
command-top-bottom-book-beyond = 책의 맨 위 또는 맨 아래 (그다음은 이전 책 또는 다음 책)
command-top-next-page = 다음 페이지의 맨 위
command-top-previous-page = 이전 페이지의 맨 위
command-trash =
    { PLATFORM() ->
        [macos] 휴지통으로 이동
       *[other] 휴지통으로 이동
    }
command-trash-words = 휴지통 삭제 버리기 지우기
command-turning = 탐색
command-upper-thumb-button-browser = 엄지 위쪽 버튼 (브라우저 앞으로)
command-webtoon = 웹툰 모드
command-webtoon-words = 웹툰 세로 스크롤 긴 이미지
command-wheel-tilt-left = 휠 왼쪽 기울이기
command-wheel-tilt-right = 휠 오른쪽 기울이기
command-window = 창
command-zoom = 확대/축소
command-zoom-around-mouse-position = 포인터 위치에서 확대/축소
command-zoom-in = 확대
command-zoom-in-words = 확대 크게 키우기
command-zoom-out = 축소
command-zoom-out-words = 축소 작게 줄이기
confirm-archive-inside = 보고 있는 이미지는 압축 파일 안에 있습니다.
confirm-archive-pages =
    { $count ->
       *[other] { $count }페이지
    }
confirm-archive-whole =
    { PLATFORM() ->
        [macos] 압축 파일 전체가 휴지통으로 이동합니다.
       *[other] 압축 파일 전체가 휴지통으로 이동합니다.
    }
confirm-cancel = 취소
confirm-delete = 삭제
confirm-delete-permanently = 이 파일을 완전히 삭제할까요?
confirm-deleted-files-cannot-restored = 되돌릴 수 없습니다.
confirm-deletes-right-away-without =
    { PLATFORM() ->
        [macos] 파일이 휴지통을 거치지 않고 바로 삭제됩니다.
       *[other] 파일이 휴지통을 거치지 않고 바로 삭제됩니다.
    }
confirm-don-t-ask-again = 다시 묻지 않기
confirm-move-archive-recycle-bin =
    { PLATFORM() ->
        [macos] 이 압축 파일을 휴지통으로 옮길까요?
       *[other] 이 압축 파일을 휴지통으로 옮길까요?
    }
confirm-move-recycle-bin =
    { PLATFORM() ->
        [macos] 이 파일을 휴지통으로 옮길까요?
       *[other] 이 파일을 휴지통으로 옮길까요?
    }
confirm-move-recycle-bin-2 =
    { PLATFORM() ->
        [macos] 휴지통으로 이동
       *[other] 휴지통으로 이동
    }
confirm-no-recycle-bin =
    { PLATFORM() ->
        [macos] 이 파일은 휴지통으로 옮길 수 없습니다.
       *[other] 이 파일은 휴지통으로 옮길 수 없습니다.
    }
confirm-undo = 실행 취소
console-all = 전체
console-close = 닫기
console-coming-soon = 준비 중
console-command = 명령 입력
console-copy-all = 모두 복사
console-save-as = 다른 이름으로 저장…
console-save-title = 콘솔 내용 저장
console-save-kind = 텍스트 파일
console-save-failed = 콘솔 내용을 저장하지 못했습니다: { $why }
console-clear-all = 콘솔 지우기
console-dock = 아래에 도킹
console-drop-here = 놓으면 도킹합니다
console-error = 오류
console-float = 별도 창으로 분리
console-info = 정보
console-notice = 알림
console-open-folder = 로그 폴더 열기
console-filter = 필터
console-more = 추가 작업
console-category-all = 모든 분류
console-category-app = 앱
console-category-archive = 압축 파일
console-category-book = 책
console-category-notice = 알림
console-category-page = 페이지
console-category-settings = 설정
console-title = 콘솔 - VelkView
console-warning = 경고
drop-archive = 압축 파일: { $name }
drop-folder = 폴더: { $name }
drop-images =
    { $count ->
       *[other] 이미지 { $count }개
    }
drop-open = 놓으면 엽니다
drop-refused = 이 파일은 열 수 없습니다
files-all-files = 모든 파일
files-another-program-using-clipboard = 다른 앱이 클립보드를 사용 중입니다
files-archives = 압축 파일
files-choose-one-settings-files = 설정 › 파일 › 즐겨찾기 폴더에서 지정하세요
files-choose-one-settings-files-2 = 설정 › 파일 › 두 번째 즐겨찾기 폴더에서 지정하세요
files-choose-one-settings-files-3 = 설정 › 파일 › 외부 편집기에서 지정하세요
files-copied = { $folder }에 복사했습니다
files-could-not-copy-favorites = 즐겨찾기 폴더로 복사하지 못했습니다
files-could-not-copy-clipboard = 클립보드에 복사하지 못했습니다
files-could-not-copy-image = 이미지를 복사하지 못했습니다
files-could-not-delete = 파일을 삭제하지 못했습니다
files-could-not-open-editor = 외부 편집기를 열지 못했습니다
files-could-not-open-explorer = 파일 탐색기를 열지 못했습니다
files-could-not-restore = 파일을 복원하지 못했습니다
files-could-not-set-wallpaper =
    { PLATFORM() ->
        [macos] 배경화면을 설정하지 못했습니다
       *[other] 바탕 화면 배경을 설정하지 못했습니다
    }
files-deleted = 삭제했습니다
files-file-copied = 파일을 복사했습니다
files-file-path-copied = 파일 경로를 복사했습니다
files-image-copied = 이미지를 복사했습니다
files-image-not-file = 이 이미지는 파일로 저장되어 있지 않습니다
files-images = 이미지
files-images-archives = 이미지와 압축 파일
files-moved-recycle-bin =
    { PLATFORM() ->
        [macos] 휴지통으로 옮겼습니다: { $name }
       *[other] 휴지통으로 옮겼습니다: { $name }
    }
files-no-favorites-folder = 즐겨찾기 폴더가 지정되지 않았습니다
files-no-editor = 외부 편집기가 지정되지 않았습니다
files-no-second-favorites-folder = 두 번째 즐겨찾기 폴더가 지정되지 않았습니다
files-open-file = 파일 열기
files-open-folder = 폴더 열기
files-pages-inside-archive-cannot = 압축 파일 안의 페이지는 파일로 복사할 수 없습니다
files-pages-inside-archive-cannot-2 = 압축 파일 안의 페이지는 삭제할 수 없습니다
files-pages-inside-archive-cannot-3 =
    { PLATFORM() ->
        [macos] 압축 파일 안의 페이지는 휴지통으로 옮길 수 없습니다
       *[other] 압축 파일 안의 페이지는 휴지통으로 옮길 수 없습니다
    }
files-restored = 복원했습니다
files-use-copy-image-copy = 대신 "이미지 복사"나 "즐겨찾기 폴더로 복사"를 사용하세요
files-wallpaper-set =
    { PLATFORM() ->
        [macos] 배경화면으로 설정했습니다
       *[other] 바탕 화면 배경으로 설정했습니다
    }
folders-create = 만들기
folders-velkview = 폴더 만들기 - VelkView
folders-more =
    { $count ->
       *[other] 폴더 { $count }개 더
    }
folders-skip = 만들지 않음
folders-text = 가져온 설정의 일부 폴더가 이 컴퓨터에 없습니다. 만들지 않은 폴더는 지금 설정을 그대로 씁니다.
folders-title = 없는 폴더를 만들까요?
help-again = {" "}또는{" "}
help-all-commands-command-palette = 모든 명령은 명령 팔레트에서 찾을 수 있습니다
help-close = {" "}닫기
help-shortcuts = 단축키
help-webtoon = 웹툰 모드
info-animation = 애니메이션
info-bytes =
    { $count ->
       *[other] { $bytes }바이트
    }
info-hdr = HDR
info-hdr-adobe-gain-map = Adobe
info-hdr-apple-gain-map = Apple
info-hdr-linear = 선형
info-hdr-hlg = HLG
info-hdr-iso-gain-map = ISO 21496-1
info-hdr-pq = PQ
info-hdr-ultra-hdr = Ultra HDR
info-camera-raw = 카메라 RAW
info-copy-all = 모두 복사
info-date-modified = 수정한 날짜
info-duration = 재생 시간
info-files = 파일
info-frames = 프레임
info-format = 형식
info-image-has-no-shooting = 이 이미지에는 촬영 정보(EXIF)가 없습니다
info-location = 위치
info-loop = 반복
info-loop-forever = 무한 반복
info-month-day =
    { $m ->
        [1] 1월
        [2] 2월
        [3] 3월
        [4] 4월
        [5] 5월
        [6] 6월
        [7] 7월
        [8] 8월
        [9] 9월
        [10] 10월
        [11] 11월
       *[12] 12월
    } { $d }일
info-name = 이름
info-image-info = 이미지 정보
info-plays =
    { $count ->
        [1] 한 번
       *[other] { $count }번
    }
info-reading-info = 정보를 읽는 중…
info-resolution = 크기(픽셀)
info-seconds = { $seconds }초
info-show-map = 지도에서 보기
info-size = 파일 크기
info-system-format = 이미지
info-today = 오늘 { $hour }:{ $minute }
info-year-month-day =
    { $m ->
        [1] { $y }년 1월
        [2] { $y }년 2월
        [3] { $y }년 3월
        [4] { $y }년 4월
        [5] { $y }년 5월
        [6] { $y }년 6월
        [7] { $y }년 7월
        [8] { $y }년 8월
        [9] { $y }년 9월
        [10] { $y }년 10월
        [11] { $y }년 11월
       *[12] { $y }년 12월
    } { $d }일
info-yesterday = 어제 { $hour }:{ $minute }
log-opened = 열었습니다: { $path }
menu-bookmark-add = 책갈피 추가
menu-bookmark-remove = 책갈피 삭제
menu-copy = 복사
menu-go = 이동
menu-menu = 메뉴
menu-next = 다음 페이지
menu-prev = 이전 페이지
menu-view = 페이지 배치
notice-reads-left-to-right = 왼쪽에서 오른쪽으로 읽기
notice-reads-right-to-left = 오른쪽에서 왼쪽으로 읽기
notice-always-top = 항상 위에 표시: 켬
notice-zoom-locked = 배율 고정: 켬
notice-zoom-unlocked = 배율 고정: 끔
notice-position-locked = 스크롤 위치 고정: 켬
notice-position-unlocked = 스크롤 위치 고정: 끔
notice-another-program-using-clipboard = 다른 앱이 클립보드를 사용 중입니다
notice-cannot-open-2 = 파일을 열 수 없습니다
notice-cannot-open-reason = 파일을 열 수 없습니다: { $reason }
notice-shown-in-part = 일부 레이어 효과나 조정이 표시되지 않습니다: { $name }
notice-shown-in-part-why = 모두 보려면 Photoshop에서 "PSD 및 PSB 파일 호환성 최대화"를 켜고 저장하세요
notice-could-not-copy-clipboard = 클립보드에 복사하지 못했습니다
notice-first-page = 첫 페이지
notice-fit-height = 높이에 맞춤
notice-fit-height-2 = 높이에 맞춤 ({ $percent })
notice-fit-width = 너비에 맞춤
notice-fit-width-2 = 너비에 맞춤 ({ $percent })
notice-fit-window = 창에 맞춤
notice-fit-window-2 = 창에 맞춤 ({ $percent })
notice-flipped = {" "}상하 뒤집힘
notice-frame = { $frame }번째 프레임, { $delay }ms
notice-last-page = 마지막 페이지
notice-last-read-folder-p = 이 폴더에서 마지막으로 읽은 책: { $name }, { $number }페이지 (L 키)
notice-last-run-ended = 지난번에 VelkView가 제대로 종료되지 않았습니다.
notice-last-run-in-log = 자세한 내용은 velkview.log를 보세요.
notice-mirrored = {" "}좌우 뒤집힘
notice-mirrored-2 = {" "}{ $degrees }°, 좌우 뒤집힘
notice-new-images =
    { $count ->
       *[other] 새 이미지 { $count }개
    }
notice-next-book = 다음 책
notice-no-book = { $way }이 없습니다
notice-no-longer-always-top = 항상 위에 표시: 끔
notice-image-info-copied = 이미지 정보를 복사했습니다
notice-value-copied = { $label }을(를) 복사했습니다
notice-preview-done = 작업 확인 알림이 여기에 표시됩니다
notice-preview-frame = 프레임 번호가 여기에 표시됩니다
notice-preview-hint = 이어 읽기 제안이 여기에 표시됩니다
notice-preview-indicator = 페이지와 배율이 여기에 표시됩니다
notice-previous-book = 이전 책
notice-speed = 재생 속도 ×{ $speed }
notice-tall-image = 긴 이미지입니다: 웹툰 모드로 보세요 ({ $key } 키)
notice-turn-once-more-go = 한 번 더 넘기면 { $way }을 엽니다: { $name }
notice-turn-once-more-go-2 = 한 번 더 넘기면 { $way }을 엽니다
palette-all-commands = 모든 명령
palette-archives = 압축 파일
palette-bookmark-page = { $number }페이지
palette-bookmarks-newest-first = 책갈피 (최근 순)
palette-books = 책
palette-coming-soon = 준비 중
palette-command-palette = 명령 팔레트
palette-commands-work = 명령 { $listed }개 중 { $ready }개 사용 가능
palette-current = 현재
palette-folder = 폴더
palette-go-to-page = { $page }페이지로 이동 (현재 { $pages }페이지 중 { $now }페이지)
palette-no-bookmarks-press-ctrl = 아직 책갈피가 없습니다. 페이지에서 Ctrl+B를 눌러 추가하세요.
palette-no-image-open = 열린 이미지가 없습니다
palette-no-matching-bookmarks = 일치하는 책갈피가 없습니다
palette-no-results = 결과 없음
palette-page-number-1 = 1에서 { $pages } 사이의 페이지 번호를 입력하세요
palette-prefixes = @ 책, # 책갈피, % 배율
palette-recently-used = 최근 사용
palette-search-commands-or-page = 명령을 검색하거나 페이지 번호를 입력하세요
palette-search-results = 결과
palette-view-now = { $percent }%로 확대/축소 (현재 { $zoom })
palette-zoom = 확대/축소
palette-zoom-2 = 확대/축소
palette-zoom-range = { $min }에서 { $max } 사이의 배율을 입력하세요 (현재 { $zoom })
palette-keys-select = {" "}선택
palette-keys-run = {" "}실행
palette-keys-open = {" "}두 번 눌러 열기
password-cancel = 취소
password-label = 암호
password-open = 열기
password-password-velkview = 암호 입력 - VelkView
password-placeholder = 암호를 입력하세요
password-title = 암호로 보호된 압축 파일입니다
password-wrong = 암호가 틀렸습니다. 다시 입력하세요.
paste-clipboard-image = 클립보드 이미지
paste-nothing = 클립보드에 열 수 있는 이미지나 파일이 없습니다
recycle-could-not-move-recycle = 파일을 휴지통으로 옮기지 못했습니다 ({ $value })
recycle-drive-missing = 드라이브를 찾을 수 없습니다
recycle-not-found-recycle-bin = 휴지통에서 파일을 찾을 수 없습니다
settings-all = 전체
settings-app-name = VelkView
settings-app-name-desc = 이미지 및 만화책 뷰어
settings-assoc-already-shown = 이미 목록에 있습니다: { $names }
settings-assoc-not-added = 추가하지 못했습니다: { $names }
settings-favorites = 즐겨찾기 폴더
settings-favorites-desc = "즐겨찾기 폴더로 복사"가 지금 이미지를 저장하는 곳
settings-favorites2 = 두 번째 즐겨찾기 폴더
settings-favorites2-desc = "두 번째 즐겨찾기 폴더로 복사"가 지금 이미지를 저장하는 곳
settings-arrows-pan-only = 화살표 키로 스크롤만
settings-arrows-pan-only-desc = 화살표 키로 페이지를 넘기지 않습니다
settings-arrows-follow-rtl = 화살표 키가 읽는 방향을 따름
settings-arrows-follow-rtl-desc = 두 페이지를 오른쪽에서 왼쪽으로 읽을 때 컨트롤 바 버튼처럼 ←는 다음 페이지, →는 이전 페이지로 넘깁니다
settings-assoc = 파일 연결
settings-assoc-add = 추가
settings-assoc-added-extensions = 추가한 확장자
settings-assoc-all-explorer-thumbnails-removed = 모든 형식의 탐색기 미리 보기를 껐습니다
settings-assoc-all-file-associations-removed = 모든 파일 연결을 제거했습니다
settings-assoc-applied-takes-effect-current = 적용했습니다. 지금 폴더부터 반영됩니다.
settings-assoc-apply = 적용
settings-assoc-clear-all = 모두 해제
settings-assoc-could-not-register = 등록하지 못했습니다: { $error }
settings-assoc-could-not-set-default = VelkView를 기본 앱으로 지정하지 못했습니다: { $error }
settings-assoc-default-count =
    { $count ->
       *[other] 확장자 { $count }개를 VelkView로 엽니다
    }
settings-assoc-default-done =
    { $count ->
       *[other] 완료했습니다. 확장자 { $count }개를 VelkView로 엽니다.
    }
settings-assoc-default-done-kept =
    { $count ->
       *[other] 확장자 { $count }개를 VelkView로 엽니다.
    } { $kept ->
       *[other] 파일 형식 { $kept }개는 원래 앱을 유지했습니다.
    }
settings-assoc-default-other-copy = 이 형식 중 일부는 다른 위치의 VelkView가 기본 앱입니다
settings-assoc-default-pending =
    { $count ->
       *[other] 확장자 { $count }개를 VelkView로 엽니다
    }, { $pending ->
       *[other] 적용하지 않은 변경 { $pending }개
    }
settings-assoc-desc = 파일 탐색기에서 이 형식의 파일을 VelkView로 엽니다
settings-assoc-desc-mac = Finder에서 이 형식의 파일을 VelkView로 엽니다
settings-assoc-enter-extension-1-10 = 영문자나 숫자 1~10자의 확장자를 입력하세요 (예: jpg_large)
settings-assoc-explorer-thumbnails = 탐색기 미리 보기
settings-assoc-extension-e-g-jpg = 확장자 (예: jpg_large)
settings-assoc-extensions-shown-added =
    { $shown ->
       *[other] 확장자 { $shown }개 표시
    }, { $added }개 추가
settings-assoc-extensions-pending =
    { $shown ->
       *[other] 확장자 { $shown }개 표시
    }, { $pending ->
       *[other] 적용하지 않은 변경 { $pending }개
    }
settings-assoc-file-associations = 파일 연결
settings-assoc-image-extensions = 이미지 확장자
settings-assoc-makes-default-finder = 적용하면 Finder에서도 VelkView가 기본 앱이 됩니다
settings-assoc-velkview-makes-explorer-thumbnails = 선택한 형식의 파일 탐색기 미리 보기를 VelkView가 만듭니다. 이 항목을 꺼도 다른 앱의 미리 보기 처리기는 그대로 둡니다.
settings-assoc-open-windows-default-apps = Windows 기본 앱 열기
settings-assoc-opened-detecting-format-content = 파일 내용으로 형식을 알아내어 엽니다. ✕로 목록에서 뺄 수 있습니다.
settings-assoc-registered-choose-default =
    { $count ->
       *[other] 파일 형식 { $count }개를 등록했습니다.
    } Windows 기본 앱에서 VelkView를 기본 앱으로 지정하세요.
settings-assoc-registered-count = { $registered }개 등록됨
settings-assoc-registered-pending =
    { $registered }개 등록됨, { $pending ->
       *[other] 적용하지 않은 변경 { $pending }개
    }
settings-assoc-registered-program-location-differs = 등록한 뒤에 VelkView의 위치가 바뀌었습니다. 적용을 눌러 갱신하세요.
settings-assoc-registered-thumbnails =
    { $count ->
       *[other] 파일 형식 { $count }개를 등록했습니다.
    } 기존 미리 보기는 파일이 바뀌거나 미리 보기 캐시를 지우면 갱신됩니다.
settings-assoc-registers-velkview-chosen-extensions = 선택한 형식에 대해 파일 탐색기의 "연결 프로그램"에 VelkView를 추가합니다. 기본 앱은 Windows 설정에서 고르세요.
settings-assoc-restored-added-off =
    { $count ->
       *[other] 기본 확장자를 선택하고, 추가한 { $count }개는 선택을 해제했습니다. 적용을 눌러 반영하세요.
    }
settings-assoc-select-all = 모두 선택
settings-assoc-setting-default = VelkView를 기본 앱으로 지정하는 중…
settings-assoc-show-format-corner = 미리 보기에 파일 형식 표시
settings-assoc-unchecked-extensions-skipped = 선택을 해제한 확장자의 파일은 폴더와 압축 파일을 볼 때 건너뜁니다. 목록에 없는 확장자도 추가할 수 있습니다.
settings-background = 배경색
settings-background-desc = 이미지 주변의 색
settings-bars-bottom-clicked = 클릭하면 표시
settings-bars-don-t-show = 표시 안 함
settings-bars-mouse-moves-bottom = 마우스를 올리면 표시
settings-book-end = 책의 끝에서
settings-book-end-desc = 마지막 페이지나 첫 페이지를 지나 넘길 때 할 일
settings-book-ends-ask = 묻기
settings-book-ends-go-back-start = 처음으로 돌아가기
settings-book-ends-go-neighboring-book = 다음 책 열기
settings-book-ends-stop = 멈추기
settings-bookmarks = 책갈피 폴더
settings-bookmarks-desc = 책갈피를 저장하는 곳입니다. 바꾸면 책갈피를 새 폴더로 복사합니다
settings-border = 창 테두리
settings-border-desc = 창 둘레의 얇은 윤곽선
settings-bottom-bar = 컨트롤 바
settings-bottom-bar-desc = 페이지 슬라이더와 탐색, 확대/축소 버튼을 표시할 때
settings-button-choose-extensions = 확장자 선택
settings-button-choose-folder = 찾아보기
settings-button-choose-formats = 형식 선택
settings-button-choose-program = 찾아보기
settings-button-clear-history = 모두 지우기
settings-button-clear-layouts = 모두 지우기
settings-button-delete-passwords = 모두 지우기
settings-button-edit-rules = 규칙 편집
settings-button-edit-shortcuts = 단축키 편집
settings-button-export = 내보내기
settings-button-import = 가져오기
settings-button-reset = 초기화
settings-button-set-up-buttons = 사용자 지정
settings-button-view = 보기
settings-cache = 캐시 크기
settings-cache-desc = 미리 읽은 이미지에 쓰는 메모리
settings-caches-1gb = 1GB
settings-caches-2gb = 2GB
settings-caches-512mb = 512MB
settings-caches-auto = 자동
settings-keys-esc-cancels = Esc로 취소
settings-path-clear = 지우기
settings-path-copy = 경로 복사
settings-path-open-folder = 폴더 열기
settings-title-bar = 제목 표시줄
settings-title-bar-desc = 제목 표시줄을 항상 표시하거나, 창 위쪽을 가리킬 때만 표시합니다
settings-title-bar-icon = 제목 표시줄 아이콘
settings-title-bar-icon-desc = 제목 표시줄 왼쪽의 앱 아이콘입니다. 클릭하면 창 메뉴가 열립니다
settings-title-bars-always-show = 항상 표시
settings-title-bars-mouse-moves-top = 마우스를 올리면 표시
settings-choose-favorites-folder = 즐겨찾기 폴더 선택
settings-choose-bookmarks-folder = 책갈피 폴더 선택
settings-choose-editor = 외부 편집기 선택
settings-choose-second-favorites-folder = 두 번째 즐겨찾기 폴더 선택
settings-import-menu = 가져오기…
settings-export-menu = 내보내기…
settings-more-actions = 추가 작업
settings-import-keys = 단축키 가져오기
settings-import-mouse = 마우스 버튼 가져오기
settings-export-keys = 단축키 내보내기
settings-export-mouse = 마우스 버튼 내보내기
settings-keys-other-platform =
    { $platform ->
        [windows] Windows
        [macos] macOS
        [linux] Linux
       *[other] 다른 운영 체제
    }에서 만든 단축키라서 가져오지 않았습니다. 운영 체제마다 쓰는 키가 다릅니다.
settings-choose-temporary-folder = 임시 폴더 선택
settings-clear-again-click-again-delete = 한 번 더 누르면 지웁니다
settings-clear-history = 읽은 기록 지우기
settings-clear-history-desc = 이어 읽을 위치와 최근에 읽은 책을 모두 지웁니다
settings-clear-passwords = 저장한 암호 지우기
settings-clear-passwords-desc = 저장한 압축 파일 암호를 모두 지웁니다
settings-click-again-delete = 한 번 더 누르면 지웁니다
settings-confirm-delete = 삭제하기 전에 확인
settings-confirm-delete-desc =
    { PLATFORM() ->
        [macos] 파일을 휴지통으로 옮기기 전에 묻습니다
       *[other] 파일을 휴지통으로 옮기기 전에 묻습니다
    }
settings-deleted = 지웠습니다
settings-edge-click = 가장자리를 클릭해 페이지 넘기기
settings-edge-click-desc = 창의 왼쪽이나 오른쪽 가장자리를 클릭하면 페이지를 넘깁니다
settings-editor = 외부 편집기
settings-editor-desc = "외부 편집기로 열기"에 쓰는 앱
settings-esc-close = Esc로 창 닫기
settings-esc-close-desc = 전체 화면이 아니면 Esc로 VelkView를 닫습니다
settings-exif = 사진 자동 회전
settings-exif-desc = 카메라가 저장한 방향 정보(EXIF)에 따라 사진을 회전합니다
settings-export = 설정 내보내기
settings-export-desc = 설정을 파일로 저장합니다
settings-export-failed = 내보내지 못했습니다
settings-exported = 내보냈습니다
settings-exts = 이미지 파일 형식
settings-exts-desc = 폴더와 압축 파일에서 이미지로 열 확장자
settings-file-name = 파일 이름 표시
settings-file-name-desc = 지금 페이지의 파일 이름을 왼쪽 위에 표시합니다
settings-fit-window = 이미지에 맞춰 창 크기 조절
settings-fit-window-desc = 페이지마다 또는 파일을 열 때만 창 크기를 조절합니다
settings-fits-always = 항상
settings-fits-don-t-change = 안 함
settings-fits-only-first-opened = 파일을 열 때
settings-folders-not-created = 일부 폴더를 만들지 못했습니다
settings-gap-labels-16px = 16px
settings-gap-labels-4px = 4px
settings-gap-labels-8px = 8px
settings-gap-labels-none = 없음
settings-hdr = HDR 출력
settings-hdr-desc =
    { PLATFORM() ->
        [macos] HDR을 표시할 수 있는 디스플레이에서 HDR 이미지를 HDR로 보여 줍니다
       *[other] Windows HDR이 켜져 있으면 HDR 이미지를 HDR로 보여 줍니다
    }
settings-hdrs-auto = 자동
settings-hdrs-off = 끔
settings-image-profile = 내장 색 프로필 사용
settings-image-profile-desc = Display P3, Adobe RGB 등으로 저장한 이미지를 의도한 색으로 보여 줍니다
settings-import = 설정 가져오기
settings-import-desc = 내보낸 파일에서 설정을 불러옵니다
settings-import-failed = 가져오지 못했습니다
settings-imported = 가져왔습니다
settings-keep-awake = 화면 켜 두기
settings-keep-awake-desc = VelkView가 열려 있는 동안 화면 보호기와 디스플레이 절전을 막습니다
settings-keep-history = 읽은 기록 기억
settings-keep-history-desc = 이어 읽을 위치와 최근에 읽은 책을 저장합니다
settings-keys-add-key = 단축키 추가
settings-keys-all = 전체
settings-keys-assign-here = 다시 지정
settings-keys-cancel = 취소
settings-keys-changed = 바꾼 항목
settings-keys-coming-soon = 준비 중
settings-keys-conflict = { $key }은(는) 이미 "{ $other }"에 쓰이고 있습니다. 다시 지정하면 그 명령에서 빠집니다.
settings-keys-count =
    { $count ->
       *[other] 키 { $count }개
    }
settings-keys-each-command-have-several = 명령마다 단축키를 여러 개 둘 수 있습니다. 바꾼 내용은 단축키 안내와 명령 팔레트에도 나타납니다.
settings-keys-no-key = 없음
settings-keys-no-results = 결과 없음
settings-keys-press-key-assign-esc = 새 단축키를 누르세요. Esc로 취소합니다
settings-keys-search-command-key-e = 명령이나 단축키 검색 (예: 회전, Ctrl+R)
settings-keys-shortcuts = 단축키
settings-keys-waiting-key = 키를 누르세요…
settings-language = 언어
settings-language-desc = 표시 언어
settings-languages-english = English
settings-languages-follow-system = 시스템 설정 따르기
settings-languages-korean = 한국어
settings-layout-rules = 배치 규칙
settings-layout-rules-desc = 처음 여는 책의 페이지 배치, 읽는 방향, 표지를 정합니다
settings-modes-single-page = 한 페이지
settings-modes-two-pages = 두 페이지
settings-modes-webtoon = 웹툰 모드
settings-monitor-profile = 모니터 색 프로필 사용
settings-monitor-profile-desc =
    { PLATFORM() ->
        [macos] macOS가 이 디스플레이에 지정한 프로필로 색을 보정합니다
       *[other] Windows가 이 디스플레이에 지정한 프로필로 색을 보정합니다
    }
settings-mouse-assign-one-command-per = 버튼과 더블클릭마다 명령을 하나씩 지정합니다. 왼쪽 클릭 한 번(끌기, 페이지 넘김 가장자리)과 휠은 각자의 설정을 따릅니다.
settings-mouse-buttons = 마우스 버튼
settings-mouse-buttons-desc = 가운데, 오른쪽, 측면 버튼과 휠 기울이기에 명령을 지정합니다
settings-mouse-coming-soon = 준비 중
settings-mouse-do-nothing = 아무것도 안 함
settings-mouse-hover-item-see-button = 항목을 가리키면 어느 버튼인지 보여 줍니다
settings-mouse-mouse-buttons = 마우스 버튼
settings-mouse-search-commands = 명령 검색
settings-mouse-side-button-items-do = 측면 버튼은 그 버튼이 있는 마우스에서, 휠 기울이기는 이를 지원하는 마우스에서만 쓸 수 있습니다
settings-no-results = 일치하는 설정이 없습니다
settings-not-chosen = 지정 안 됨
settings-notice-done = 작업 확인 알림
settings-notice-done-desc = 복사, 책갈피, 항상 위에 표시 전환 같은 작업 뒤에 짧은 알림을 보여 줍니다
settings-notice-frame = 프레임 번호
settings-notice-frame-desc = 애니메이션을 한 프레임씩 넘길 때 프레임 번호를 보여 줍니다
settings-notice-hint = 이어 읽기 제안
settings-notice-hint-desc = 폴더를 열면 그곳에서 마지막으로 읽은 책과 페이지를 보여 줍니다
settings-notices = 오픈 소스 라이선스
settings-notices-desc = VelkView가 쓰는 라이브러리, 글꼴, 아이콘의 라이선스
settings-notices-copied = 복사했습니다
settings-notices-copy = 모두 복사
settings-notices-legal = 고지 사항
settings-notices-legal-desc = 라이선스가 VelkView에 표시하도록 요구하는 고지 사항
settings-notices-no-results = 일치하는 항목이 없습니다
settings-notices-search = 이름이나 라이선스로 검색
settings-osd = 페이지와 배율 표시
settings-osd-desc = 아래쪽에 페이지 번호나 배율을 잠깐 보여 줍니다
settings-page-gap = 페이지 간격
settings-page-gap-desc = 두 페이지 보기와 웹툰 모드에서 페이지 사이의 간격
settings-page-sound = 페이지 넘김 소리
settings-page-sound-desc = 페이지를 넘길 때 짧은 소리를 냅니다
settings-password-count = { $count }
settings-prefetch = 페이지 미리 읽기
settings-prefetch-desc = 다음 페이지와 다음 책의 첫 페이지를 미리 읽어 기다리지 않고 넘깁니다
settings-preview-first = 큰 이미지 빠른 미리 보기
settings-preview-first-desc = 화면 크기로 먼저 보여 주고, 확대하면 원래 해상도로 읽습니다
settings-program = 프로그램
settings-random = 페이지 섞기
settings-random-desc = 다음과 이전이 무작위 순서로 넘어갑니다
settings-raw = RAW 미리 보기
settings-raw-desc = 카메라 RAW 파일을 현상하지 않고 내장된 JPEG 미리 보기를 보여 줍니다
settings-raws-always-original = 항상 현상
settings-raws-always-preview = 항상 미리 보기 사용
settings-raws-preview-if-large-enough = 충분히 크면 미리 보기
settings-remember-passwords = 압축 파일 암호 기억
settings-remember-passwords-desc =
    { PLATFORM() ->
        [macos] 최근 10개를 로그인 키체인에 저장합니다. 다른 앱은 읽기 전에 허락을 받아야 합니다
       *[other] 최근 10개를 Windows 계정으로 암호화해 저장합니다. 같은 계정으로 실행한 다른 앱은 읽을 수 있습니다
    }
settings-remembered-layouts = 기억한 배치 지우기
settings-remembered-layouts-desc = 책마다 기억한 배치를 모두 지우고 다시 배치 규칙을 따릅니다
settings-render = 렌더러
settings-render-desc = 이미지가 이상하게 보이거나 그래픽 드라이버에 문제가 있으면 렌더러를 바꿔 보세요
settings-renders-gpu = GPU (Direct3D)
settings-renders-software-warp = 소프트웨어 (WARP)
error-no-renderer = 이 컴퓨터에서는 VelkView가 화면을 그릴 수 없습니다: 그래픽 카드도 소프트웨어 렌더링(WARP)도 동작하지 않습니다. 그래픽 드라이버를 업데이트하면 나아질 수 있습니다.
settings-reset = 설정 초기화
settings-reset-again-click-again-reset = 한 번 더 누르면 초기화합니다
settings-reset-desc = 기본 설정으로 되돌립니다 (단축키, 마우스 버튼, 폴더, 파일 연결은 유지합니다)
settings-reset-done = 설정을 초기화했습니다
settings-restore-defaults = 기본값으로 되돌리기
settings-restore-defaults-again = 한 번 더 누르면 기본값으로 되돌립니다
settings-resume = 이어 읽기
settings-resume-desc = 압축 파일과 폴더를 마지막으로 읽은 페이지에서 다시 엽니다
settings-resumes-always = 항상
settings-resumes-archives-only = 압축 파일만
settings-resumes-folders-only = 폴더만
settings-resumes-off = 끔
settings-rules-add = 규칙 추가
settings-rules-all-files = 모든 파일
settings-rules-browse = 찾아보기
settings-rules-by = 규칙 { $number }
settings-rules-by-default = 일치하는 규칙 없음 (기본값)
settings-rules-choose-book = 시험할 책 선택
settings-rules-cover = 표지
settings-rules-cover-keep = 표지: 지정 안 함
settings-rules-cover-off = 표지 짝지어 보기
settings-rules-cover-on = 표지 따로 보기
settings-rules-desc = 처음 여는 책을 어떻게 보여 줄지 정합니다. 이미지를 열면 그 폴더가 책이 됩니다. 페이지 배치, 읽는 방향, 표지는 각각 위에서부터 처음 일치하는 규칙을 따릅니다. 카드를 끌어 순서를 바꿀 수 있습니다.
settings-rules-empty = 아직 규칙이 없습니다. 새 책은 한 페이지로 열립니다.
settings-rules-direction = 읽는 방향
settings-rules-direction-keep = 읽는 방향 지정 안 함
settings-rules-direction-rtl = 오른쪽에서 왼쪽
settings-rules-direction-ltr = 왼쪽에서 오른쪽
settings-rules-direction-last = 마지막으로 읽은 방향
settings-rules-hint-contains = 예: 2p
settings-rules-hint-ends = 예: _2p
settings-rules-hint-ext = 예: cbz, cbr
settings-rules-hint-holds = 예: .manga
settings-rules-hint-starts = 예: [Manga]
settings-rules-hint-under = 예: D:\Comics
settings-rules-if = 조건
settings-rules-kind-contains = 이름에 포함
settings-rules-kind-ends = 이름의 끝
settings-rules-kind-ext = 확장자가 다음 중 하나
settings-rules-kind-holds = 다음 이름의 파일을 포함
settings-rules-kind-starts = 이름의 시작
settings-rules-kind-under = 다음 폴더 안에 있음
settings-rules-layout = 페이지 배치
settings-rules-locked = 파일 목록 암호화됨
settings-rules-mode-keep = 페이지 배치: 지정 안 함
settings-rules-off = 짝지어 보기
settings-rules-on = 따로 보기
settings-rules-open-in = 열기 방식
settings-rules-order-default = 일치하는 규칙 없음: 한 페이지, 표지 따로 보기
settings-rules-order-remembered = 열어 본 책: 마지막으로 쓴 배치
settings-rules-order-rules = 새 책: 이 규칙
settings-rules-try = 시험해 보기
settings-rules-try-hint = 이미지나 책의 경로
settings-scrollbars = 스크롤 막대
settings-scrollbars-desc = 스크롤 막대를 항상 표시하거나, 스크롤하거나 가까이 가리킬 때만 표시합니다
settings-sdr-hdr = SDR 디스플레이의 HDR 이미지
settings-sdr-hdr-clip = 잘라내기
settings-sdr-hdr-desc = SDR 디스플레이에서 EXR과 Radiance HDR 이미지를 보여 주는 방식
settings-sdr-hdr-tone-map = 톤 매핑
settings-search-settings = 설정 검색
settings-section-about = 정보
settings-section-about-desc = 버전과 라이선스
settings-section-color = 색 및 HDR
settings-section-color-desc = 색 관리와 HDR 디스플레이
settings-section-display = 모양
settings-section-display-desc = 테마, 제목 표시줄, 알림, 화면 컨트롤
settings-section-files = 파일
settings-section-files-desc = 파일 연결과 파일 관리
settings-section-images = 이미지
settings-section-images-desc = 파일 형식, 읽기, RAW
settings-section-input = 키보드 및 마우스
settings-section-input-desc = 단축키와 마우스 버튼
settings-section-navigation = 탐색
settings-section-navigation-desc = 페이지와 책을 넘기는 방식
settings-section-window = 창
settings-section-window-desc = 창 동작
settings-settings-file = 설정 파일
settings-settings-velkview = 설정 - VelkView
settings-shortcuts = 단축키
settings-shortcuts-desc = 어떤 명령이든 단축키를 바꾸거나 추가합니다
settings-single-window = 열린 창 다시 사용
settings-single-window-desc = 새 파일을 이미 열린 VelkView 창에서 엽니다
settings-snap-edges = 화면 가장자리에 붙이기
settings-snap-edges-desc = 창을 끄는 동안 화면 가장자리에 붙입니다
settings-start = 큰 이미지의 시작 위치
settings-start-desc = 창보다 큰 이미지를 어디서부터 볼지 정합니다
settings-starts-center = 가운데
settings-starts-top-corner = 위쪽 모서리
settings-temp = 임시 폴더
settings-temp-desc =
    { PLATFORM() ->
        [macos] 외부 편집기용으로 압축 파일의 페이지를 풀어 두는 곳
       *[other] 외부 편집기용으로 압축 파일의 페이지를 풀어 두는 곳
    }
settings-theme = 테마
settings-theme-desc = VelkView의 창과 메뉴를 밝은 색이나 어두운 색으로 표시합니다
settings-themes-dark = 어둡게
settings-themes-follow-system = 시스템 설정 따르기
settings-themes-light = 밝게
settings-thumbs = 파일 탐색기 미리 보기
settings-thumbs-desc = 만화책 표지와 Windows가 지원하지 않는 이미지 형식의 미리 보기를 보여 줍니다
settings-title = 제목 표시줄 텍스트
settings-title-custom-row = 사용자 지정 형식
settings-title-desc = 제목 표시줄에 표시할 내용
settings-title-format = 형식
settings-title-group-image = 이미지
settings-title-group-names = 이름
settings-title-group-other = 기타
settings-title-group-pages = 페이지
settings-title-group-view = 보기
settings-title-help-escape = [ ] {"{"} {"}"}를 글자로 쓰려면 두 번 입력하세요: [[ ]] {"{{"} {"}}"}
settings-title-help-groups = [ ] 안의 글자는 그 안의 키워드가 모두 비어 있으면 사라집니다
settings-title-key-app = 앱 이름
settings-title-key-archive = 압축 파일 이름
settings-title-key-book = 책 이름
settings-title-key-file = 파일 이름
settings-title-key-files = 표시 중인 모든 파일
settings-title-key-filesize = 파일 크기
settings-title-key-folder = 책이 있는 폴더
settings-title-key-format = 파일 형식
settings-title-key-name = 확장자 없는 이름
settings-title-key-page = 첫 페이지
settings-title-key-pages = 표시 중인 페이지
settings-title-key-path = 전체 경로
settings-title-key-progress = 진행률
settings-title-key-rotation = 회전
settings-title-key-size = 픽셀 크기
settings-title-key-total = 페이지 수
settings-title-key-zoom = 배율
settings-title-keywords = 키워드
settings-title-keywords-hint = 클릭하면 커서 위치에 넣습니다
settings-title-presets = 기본 제공 형식
settings-title-preview = 미리 보기
settings-title-reset = 초기화
settings-title-rotated = 90° 회전
settings-title-sample-book = 만화 01
settings-title-sample-folder = 만화
settings-title-screen-desc = 제목 표시줄과 작업 표시줄 단추의 텍스트를 정합니다. 기본 제공 형식을 고르거나 키워드로 직접 만드세요.
settings-title-unknown = 알 수 없는 키워드: { $keys } (입력한 그대로 표시)
settings-title-view-double = 두 페이지 보기
settings-title-view-single = 한 페이지
settings-title-view-webtoon = 웹툰
settings-title-zoomed = 150%로 확대
settings-titles-book-pages = 책 — 페이지/전체
settings-titles-custom = 사용자 지정…
settings-titles-file-only = 파일 이름만
settings-titles-file-page-total-velkview = 파일 (페이지/전체) - VelkView
settings-titles-folder-file-page-total = 폴더 › 파일 (페이지/전체)
settings-titles-path = 전체 경로
settings-titles-photo = 파일 - 크기 - 형식
settings-titles-progress = 책 (진행률)
settings-topmost = 항상 위에 표시
settings-topmost-desc = 창을 다른 창보다 위에 둡니다
settings-transparencies-background-color = 배경색
settings-transparencies-black = 검은색
settings-transparencies-checkerboard = 체크무늬
settings-transparencies-white = 흰색
settings-transparency = 투명 영역
settings-transparency-desc = 투명한 이미지 뒤에 보일 것
settings-ui-labels-100 = 100%
settings-ui-labels-125 = 125%
settings-ui-labels-150 = 150%
settings-ui-labels-175 = 175%
settings-ui-labels-200 = 200%
settings-ui-scale = 인터페이스 크기
settings-ui-scale-desc = VelkView 창과 메뉴의 글자와 컨트롤 크기
settings-watch = 폴더 변경 감시
settings-watch-desc = 폴더에 이미지가 추가되거나 삭제되면 바로 페이지 목록을 갱신합니다
settings-wheel = 마우스 휠
settings-wheel-desc = 휠을 굴렸을 때 할 일
settings-wheel-pause = 페이지 끝에서 멈춤
settings-wheel-pause-desc = 스크롤이 끝에 닿으면 잠시 기다렸다가 페이지를 넘깁니다
settings-wheel-speed = 휠 속도
settings-wheel-speed-desc = 휠 한 칸에 스크롤할 거리
settings-wheel-speeds-fast = 빠르게
settings-wheel-speeds-normal = 보통
settings-wheel-speeds-slow = 느리게
settings-wheels-scroll-turn-edge = 스크롤한 뒤 페이지 넘기기
settings-wheels-turning = 페이지 넘기기
settings-wheels-zoom = 확대/축소
target-ask-bookmark = 책갈피를 추가하거나 삭제할 페이지를 고르세요.
target-ask-copy-favorites = 즐겨찾기 폴더로 복사할 페이지를 고르세요.
target-ask-copy-favorites2 = 두 번째 즐겨찾기 폴더로 복사할 페이지를 고르세요.
target-ask-copy-file = 파일을 복사할 페이지를 고르세요.
target-ask-copy-image = 복사할 페이지를 고르세요.
target-ask-copy-path = 파일 경로를 복사할 페이지를 고르세요.
target-ask-delete = 완전히 삭제할 페이지를 고르세요.
target-ask-open-in-editor = 편집기로 열 페이지를 고르세요.
target-ask-reveal-file = 파일 위치를 열 페이지를 고르세요.
target-ask-set-wallpaper =
    { PLATFORM() ->
        [macos] 배경화면으로 설정할 페이지를 고르세요.
       *[other] 바탕 화면 배경으로 설정할 페이지를 고르세요.
    }
target-ask-trash =
    { PLATFORM() ->
        [macos] 휴지통으로 옮길 페이지를 고르세요.
       *[other] 휴지통으로 옮길 페이지를 고르세요.
    }
target-both-pages = 두 페이지 모두
target-keys-choose = {" "}고르기
target-bottom = 아래
target-left = 왼쪽
target-middle = 가운데
target-right = 오른쪽
target-tag = { $side }: { $name }
target-top = 위
thumb-archive-without-images = 이미지가 없는 압축 파일
unapplied-apply = 적용
unapplied-cancel = 취소
unapplied-changes =
    { $count ->
       *[other] 아직 적용하지 않은 변경이 { $count }개 있습니다.
    }
unapplied-discard = 적용 안 함
unapplied-lost = 적용하지 않으면 사라집니다.
unapplied-velkview = 적용하지 않은 변경 - VelkView
unapplied-title = 변경 내용을 적용할까요?
command-ui-larger = 인터페이스 크게
command-ui-larger-words = 인터페이스 크기 크게 글자
command-ui-smaller = 인터페이스 작게
command-ui-smaller-words = 인터페이스 크기 작게 글자
command-ui-reset = 인터페이스 크기 초기화
command-ui-reset-words = 인터페이스 크기 초기화 글자
notice-ui-scale = 인터페이스 크기 { $percent }
notice-unpacking = 압축 파일을 푸는 중…
settings-bar-opacity = 컨트롤 바 불투명도
settings-bar-opacity-desc = 낮을수록 페이지가 더 많이 비쳐 보입니다
settings-bar-opacities-70 = 70%
settings-bar-opacities-80 = 80%
settings-bar-opacities-90 = 90%
settings-bar-opacities-96 = 96%
settings-bar-opacities-100 = 100%
settings-scrollbar-modes-always = 항상 표시
settings-scrollbar-modes-auto = 쓰지 않으면 숨김
settings-scrollbar-modes-off = 표시 안 함
# The items of the macOS menu bar.
menu-bar-file = 파일
menu-bar-view = 보기
menu-bar-go = 이동
menu-bar-image = 이미지
menu-bar-settings = 설정…
menu-bar-open = 열기…
menu-bar-open-folder = 폴더 열기…
menu-bar-close-window = 창 닫기
menu-bar-image-info = 이미지 정보
menu-bar-show-in-finder = Finder에서 보기
menu-bar-open-in-editor = 외부 편집기로 열기
menu-bar-set-wallpaper = 배경화면으로 설정
menu-bar-move-to-trash = 휴지통으로 이동
menu-bar-copy-path = 경로 복사
menu-bar-double = 두 페이지
menu-bar-right-to-left = 오른쪽에서 왼쪽으로
menu-bar-single = 한 페이지
menu-bar-webtoon = 웹툰
menu-bar-cover = 표지 따로 보기
menu-bar-actual-size = 원래 크기
menu-bar-fit-window = 창에 맞춤
menu-bar-fit-width = 너비에 맞춤
menu-bar-fit-height = 높이에 맞춤
menu-bar-lock-zoom = 배율 고정
menu-bar-lock-position = 스크롤 위치 고정
menu-bar-zoom-in = 확대
menu-bar-zoom-out = 축소
menu-bar-palette = 명령 팔레트
menu-bar-next = 다음 페이지
menu-bar-prev = 이전 페이지
menu-bar-first = 첫 페이지
menu-bar-last = 마지막 페이지
menu-bar-next-book = 다음 책
menu-bar-prev-book = 이전 책
menu-bar-add-bookmark = 책갈피 추가
menu-bar-remove-bookmark = 책갈피 삭제
menu-bar-bookmarks = 책갈피
menu-bar-rotate-right = 오른쪽으로 회전
menu-bar-rotate-left = 왼쪽으로 회전
menu-bar-flip-horizontal = 좌우 뒤집기
menu-bar-flip-vertical = 상하 뒤집기
menu-bar-reset-rotation = 회전 초기화
menu-bar-play-pause = 재생/일시 정지
menu-bar-float-on-top = 항상 위에 띄우기
menu-bar-open-service = VelkView로 열기
menu-bar-shortcuts = 단축키
password-could-not-delete = 기억한 암호를 지우지 못했습니다
console-unavailable = 콘솔을 표시할 수 없습니다: 그리기 시스템이 시작되지 않았습니다
notice-could-not-open-map = 지도를 열 수 없습니다
archive-nested-too-deep = 압축 파일이 다른 압축 파일 안에 너무 깊이 들어 있어 열 수 없습니다
notice-first-pages-only = 이 파일은 처음 { $count }쪽만 보여 줍니다
book-tiff-page = { $number }장
notice-could-not-save-kept = { $name } 파일을 저장하지 못했습니다. 바뀐 내용은 VelkView를 닫을 때까지만 유지됩니다
