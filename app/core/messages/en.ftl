# English is the primary language: this text defines the message ids, in order.
# ko.ftl has the same ids in the same order with the same variable names.

app-bench-out-needs-file = --bench-out needs a file path
app-velkview-already-running-not = VelkView is already running but isn't responding
archive-checksum-mismatch = A file in the archive is damaged (checksum mismatch)
archive-damaged = The archive is damaged
archive-missing-volume = A volume of this archive is missing: { $name }
archive-password-protected = This archive is password protected
archive-too-large = A file in the archive is too large to open
archive-unsupported-archive-format = Unsupported archive format
archive-unsupported-method = Unsupported compression method ({ $what })
archive-wrong-password = Incorrect password
assoc-camera-raw = Camera RAW
assoc-comic-book-archives = Comic book archives
assoc-comic-books-archives = Comic books and archives
assoc-used-phones-cameras-web = Formats used on phones, cameras and the web
assoc-create-key = create key
assoc-delete-key = delete key
assoc-delete-value = delete value
assoc-used-design-hdr-games = Formats used in design, HDR imaging and game development
assoc-graphics-work-hdr-game-2 = Design, HDR and game texture formats
assoc-image-comic-book-viewer = Image and comic book viewer
assoc-images-windows-cannot-make = Images Windows can't preview
assoc-velkview-comic-book = VelkView Comic Book
assoc-velkview-image = VelkView Image
assoc-velkview-thumbnails = VelkView Thumbnails
assoc-not-found = { $value } is missing ({ $e })
assoc-opened-as-books = Formats opened as books and read page by page
assoc-ordinary-archives = Other archives
assoc-photos-common-images = Photos and everyday images
assoc-professional-formats = Professional formats
assoc-registry = Registry ({ $what }): { $value }
assoc-cameras-unprocessed-images = Formats cameras use for unprocessed images
assoc-shows-first-page-archives = Archives with images show their first page; others keep their usual icon
assoc-shows-first-page-cover = Shows the first page as the cover
assoc-write-value = write value
bar-one = Single page
bar-two = Two pages
bar-webtoon = Webtoon
book-no-images = { $value }: no images found
bookmark-added = Bookmark added to page { $page }
bookmark-bookmarked-page-not-book = The bookmarked page isn't in this book anymore
bookmark-cannot-open = Can't open the file
bookmark-could-not-copy-bookmarks = Couldn't copy your bookmarks to the new folder
bookmark-could-not-save-bookmark = Couldn't save the bookmark
bookmark-removed = Bookmark removed from page { $page }
command-always-on-top = Always on top
command-always-on-top-words = topmost pin float above
command-back-button-side = Back button (side)
command-bookmark = Add/remove bookmark
command-bookmark-words = bookmark mark save favorite
command-bookmarks = Bookmarks
command-bookmarks-words = bookmarks list saved marks
command-click-image = Click on the image
command-command-palette = Command palette
command-console = Console
command-console-dock = Dock or float the console
command-console-dock-words = console log dock float panel
command-console-words = console log messages errors
command-copy-file = Copy file
command-copy-file-words = copy file clipboard
command-copy-image = Copy image
command-copy-image-words = copy image picture clipboard
command-copy-path = Copy file path
command-copy-path-words = copy path location clipboard
command-copy-to-favorites = Copy to Favorites folder
command-copy-to-favorites-words = favorites copy save keep
command-copy-to-favorites2 = Copy to second Favorites folder
command-copy-to-favorites2-words = favorites copy save keep second
command-copy-view = Copy as displayed
command-copy-view-words = copy screenshot displayed view clipboard
command-cover = Show cover separately
command-cover-words = cover first page alone spread
command-delete = Delete permanently
command-delete-words = delete erase permanently shift
command-double-click-image-edges = Double-click on the image (not on page-turning edges)
command-escape = Exit full screen or close window
command-exit = Exit
command-exit-words = exit quit close
command-restart = Restart VelkView
command-restart-words = restart reload relaunch
command-image-info = Image info
command-image-info-words = info information exif details properties
command-exit-full-screen-close = Exit full screen or close window
command-first = First page
command-first-frame = First frame
command-first-frame-words = animation frame first start
command-first-words = first page start beginning home
command-fit-height = Fit to height
command-fit-height-words = fit height vertical
command-fit-width = Fit to width
command-fit-width-words = fit width horizontal
command-fit-window = Fit to window
command-fit-window-words = fit window screen whole
command-lock-zoom = Lock zoom
command-lock-zoom-words = lock keep zoom level
command-lock-position = Lock scroll position
command-lock-position-words = lock scroll position keep
command-flip = Flip vertical
command-flip-words = flip vertical upside down
command-forward-button-side = Forward button (side)
command-fullscreen = Full screen
command-fullscreen-words = full screen fullscreen
command-group-animation = Animation
command-group-files = File
command-group-rotate = Rotate
command-group-turning = Navigation
command-group-view = View
command-group-window = Window
command-group-zoom = Zoom
command-help = Keyboard shortcuts
command-help-words = help shortcuts keys keyboard
command-jump-back = Back 10 pages
command-jump-forward = Forward 10 pages
command-last = Last page
command-last-frame = Last frame
command-last-frame-words = animation frame last end
command-last-read = Resume where you left off
command-last-read-words = resume continue last read history
command-last-words = last page end
command-left-double-click = Double-click
command-lower-thumb-button-browser = Lower thumb button (browser Back)
command-maximize = Maximize window
command-maximize-words = maximize enlarge window zoom
command-mice-whose-wheel-tilts = Mice with a tilting wheel
command-middle-button-wheel-click = Middle button (wheel click)
command-mirror = Flip horizontal
command-mirror-words = mirror flip horizontal
command-mouse-wheel = mouse:Wheel
command-mouse-wheel-down = mouse:Wheel down
command-mouse-wheel-up = mouse:Wheel up
command-next = Next page (next book at the end)
command-next-book = Next book
command-next-frame = Next frame
command-next-frame-words = animation frame step forward
command-next-words = forward turn page
command-normal-speed = Normal speed
command-normal-speed-words = animation playback speed normal reset
command-one-screen-time-slight = One screen at a time (with slight overlap)
command-open-file = Open file…
command-open-file-words = open file browse
command-open-folder = Open folder…
command-open-folder-words = open folder directory browse
command-open-in-editor = Open in external editor
command-open-in-editor-words = edit editor external program
command-open-menu = Open menu
command-open-menu-words = menu context
command-original = Actual size
command-original-or-fit = Toggle actual size / fit to window
command-original-or-fit-words = actual size fit toggle 100%
command-original-view = Actual size, single page
command-original-view-words = actual size single page 100%
command-original-words = actual size original 100% one to one
command-palette = Command palette
command-pan-down = Scroll down, or next page at the edge
command-pan-left = Scroll left, or previous page at the edge
command-pan-right = Scroll right, or next page at the edge
command-pan-up = Scroll up, or previous page at the edge
command-paste = Paste
command-paste-words = paste clipboard open
command-play-faster = Play faster
command-play-faster-words = animation playback speed faster
command-play-pause = Play/pause
command-play-pause-words = animation play pause stop
command-play-slower = Play slower
command-play-slower-words = animation playback speed slower
command-press-wheel-click = Press the wheel down
command-prev = Previous page (previous book at the start)
command-prev-book = Previous book
command-prev-frame = Previous frame
command-prev-frame-words = animation frame step back
command-prev-words = previous back turn page
command-random-page = Random page
command-random-page-words = random shuffle page
command-reset-rotation = Reset rotation and flip
command-reset-rotation-words = reset rotation flip mirror orientation
command-reveal-file = Open file location
command-reveal-file-words = explorer folder location reveal show
command-right-button = Right button
command-rotate-ccw = Rotate left
command-rotate-ccw-words = rotate left counterclockwise turn
command-rotate-cw = Rotate right
command-rotate-cw-words = rotate right clockwise turn
command-scroll-little = Scroll a little
command-scroll-zoomed-image-next = Scroll a zoomed image, or next page at the edge
command-scroll-zoomed-image-previous = Scroll a zoomed image, or previous page at the edge
command-set-wallpaper =
    { PLATFORM() ->
        [macos] Set as wallpaper
       *[other] Set as desktop background
    }
command-set-wallpaper-words = wallpaper desktop background
command-settings = Settings
command-settings-words = settings options preferences
command-shift-back = Shift spread back one page
command-shift-back-words = spread pairing odd even back
command-shift-forward = Shift spread forward one page
command-shift-forward-words = spread pairing odd even forward
command-double = Two pages
command-double-words = two pages double spread book
command-right-to-left = Read right to left
command-right-to-left-words = manga right to left direction rtl
command-single = Single page
command-single-words = single one page
command-top-bottom-book-beyond = Top or bottom of the book (then the previous or next book)
command-top-next-page = Top of the next page
command-top-previous-page = Top of the previous page
command-trash =
    { PLATFORM() ->
        [macos] Move to Trash
       *[other] Move to Recycle Bin
    }
command-trash-words = trash recycle bin delete remove
command-turning = Navigation
command-upper-thumb-button-browser = Upper thumb button (browser Forward)
command-webtoon = Webtoon mode
command-webtoon-words = webtoon strip vertical scroll long
command-wheel-tilt-left = Wheel tilt left
command-wheel-tilt-right = Wheel tilt right
command-window = Window
command-zoom = Zoom
command-zoom-around-mouse-position = Zoom in or out at the pointer
command-zoom-in = Zoom in
command-zoom-in-words = zoom enlarge magnify bigger
command-zoom-out = Zoom out
command-zoom-out-words = zoom shrink smaller
confirm-archive-inside = The image you are viewing is inside an archive.
confirm-archive-pages =
    { $count ->
        [one] 1 page
       *[other] { $count } pages
    }
confirm-archive-whole =
    { PLATFORM() ->
        [macos] The whole archive moves to the Trash.
       *[other] The whole archive moves to the Recycle Bin.
    }
confirm-cancel = Cancel
confirm-delete = Delete
confirm-delete-permanently = Permanently delete this file?
confirm-deleted-files-cannot-restored = This can't be undone.
confirm-deletes-right-away-without =
    { PLATFORM() ->
        [macos] The file is deleted right away, bypassing the Trash.
       *[other] The file is deleted right away, bypassing the Recycle Bin.
    }
confirm-don-t-ask-again = Don't ask me again
confirm-move-archive-recycle-bin =
    { PLATFORM() ->
        [macos] Move this archive to the Trash?
       *[other] Move this archive to the Recycle Bin?
    }
confirm-move-recycle-bin =
    { PLATFORM() ->
        [macos] Move this file to the Trash?
       *[other] Move this file to the Recycle Bin?
    }
confirm-move-recycle-bin-2 =
    { PLATFORM() ->
        [macos] Move to Trash
       *[other] Move to Recycle Bin
    }
confirm-no-recycle-bin =
    { PLATFORM() ->
        [macos] This file can't go to the Trash.
       *[other] This file can't go to the Recycle Bin.
    }
confirm-undo = Undo
console-all = All
console-close = Close
console-coming-soon = Coming soon
console-command = Type a command
console-copy-all = Copy all
console-save-as = Save as…
console-save-title = Save console output
console-save-kind = Text files
console-save-failed = Couldn't save the console output: { $why }
console-clear-all = Clear console
console-dock = Dock to bottom
console-drop-here = Release to dock
console-error = Error
console-float = Undock into separate window
console-info = Info
console-notice = Notice
console-open-folder = Open log folder
console-filter = Filter
console-more = More actions
console-category-all = All categories
console-category-app = App
console-category-archive = Archives
console-category-book = Books
console-category-notice = Notices
console-category-page = Pages
console-category-settings = Settings
console-title = Console - VelkView
console-warning = Warning
drop-archive = Archive: { $name }
drop-folder = Folder: { $name }
drop-images =
    { $count ->
        [one] { $count } image
       *[other] { $count } images
    }
drop-open = Drop to open
drop-refused = Can't open this file
files-all-files = All files
files-another-program-using-clipboard = Another app is using the clipboard
files-archives = Archives
files-choose-one-settings-files = Choose one in Settings › Files › Favorites folder
files-choose-one-settings-files-2 = Choose one in Settings › Files › Second Favorites folder
files-choose-one-settings-files-3 = Choose one in Settings › Files › External editor
files-copied = Copied to { $folder }
files-could-not-copy-favorites = Couldn't copy to the Favorites folder
files-could-not-copy-clipboard = Couldn't copy to the clipboard
files-could-not-copy-image = Couldn't copy the image
files-could-not-delete = Couldn't delete the file
files-could-not-open-editor = Couldn't open the external editor
files-could-not-open-explorer = Couldn't open File Explorer
files-could-not-restore = Couldn't restore the file
files-could-not-set-wallpaper =
    { PLATFORM() ->
        [macos] Couldn't set the wallpaper
       *[other] Couldn't set the desktop background
    }
files-deleted = Deleted
files-file-copied = File copied
files-file-path-copied = File path copied
files-image-copied = Image copied
files-image-not-file = This image isn't saved as a file
files-images = Images
files-images-archives = Images and archives
files-moved-recycle-bin =
    { PLATFORM() ->
        [macos] Moved to the Trash: { $name }
       *[other] Moved to the Recycle Bin: { $name }
    }
files-no-favorites-folder = No Favorites folder set
files-no-editor = No external editor set
files-no-second-favorites-folder = No second Favorites folder set
files-open-file = Open File
files-open-folder = Open Folder
files-pages-inside-archive-cannot = Pages inside an archive can't be copied as files
files-pages-inside-archive-cannot-2 = Pages inside an archive can't be deleted
files-pages-inside-archive-cannot-3 =
    { PLATFORM() ->
        [macos] Pages inside an archive can't be moved to the Trash
       *[other] Pages inside an archive can't be moved to the Recycle Bin
    }
files-restored = Restored
files-use-copy-image-copy = Use "Copy image" or "Copy to Favorites folder" instead
files-wallpaper-set =
    { PLATFORM() ->
        [macos] Set as the wallpaper
       *[other] Set as the desktop background
    }
folders-create = Create
folders-velkview = Create Folders - VelkView
folders-more =
    { $count ->
        [one] 1 more folder
       *[other] { $count } more folders
    }
folders-skip = Don't create
folders-text = Some folders in the imported settings aren't on this computer. Those you don't create keep their current setting.
folders-title = Create the missing folders?
help-again = {" "}or{" "}
help-all-commands-command-palette = Find every command in the command palette
help-close = {" "}to close
help-shortcuts = Keyboard shortcuts
help-webtoon = Webtoon mode
info-animation = Animation
info-bytes =
    { $count ->
        [one] { $bytes } byte
       *[other] { $bytes } bytes
    }
info-hdr = HDR
info-hdr-adobe-gain-map = Adobe
info-hdr-apple-gain-map = Apple
info-hdr-linear = Linear
info-hdr-hlg = HLG
info-hdr-iso-gain-map = ISO 21496-1
info-hdr-pq = PQ
info-hdr-ultra-hdr = Ultra HDR
info-camera-raw = Camera RAW
info-copy-all = Copy all
info-date-modified = Date modified
info-duration = Duration
info-files = File
info-frames = Frames
info-format = Format
info-image-has-no-shooting = This image has no camera data (EXIF)
info-location = Location
info-loop = Loop
info-loop-forever = Forever
info-month-day =
    { $m ->
        [1] Jan
        [2] Feb
        [3] Mar
        [4] Apr
        [5] May
        [6] Jun
        [7] Jul
        [8] Aug
        [9] Sep
        [10] Oct
        [11] Nov
       *[12] Dec
    } { $d }
info-name = Name
info-image-info = Image info
info-plays =
    { $count ->
        [one] Once
       *[other] { $count } times
    }
info-reading-info = Reading info…
info-resolution = Dimensions
info-seconds = { $seconds } s
info-show-map = Show on map
info-size = Size
info-system-format = Image
info-today = Today { $hour }:{ $minute }
info-year-month-day =
    { $m ->
        [1] Jan
        [2] Feb
        [3] Mar
        [4] Apr
        [5] May
        [6] Jun
        [7] Jul
        [8] Aug
        [9] Sep
        [10] Oct
        [11] Nov
       *[12] Dec
    } { $d }, { $y }
info-yesterday = Yesterday { $hour }:{ $minute }
log-opened = Opened { $path }
menu-bookmark-add = Add bookmark
menu-bookmark-remove = Remove bookmark
menu-copy = Copy
menu-go = Go to
menu-menu = Menu
menu-next = Next page
menu-prev = Previous page
menu-view = Page layout
notice-reads-left-to-right = Reading left to right
notice-reads-right-to-left = Reading right to left
notice-always-top = Always on top: on
notice-zoom-locked = Lock zoom: on
notice-zoom-unlocked = Lock zoom: off
notice-position-locked = Lock scroll position: on
notice-position-unlocked = Lock scroll position: off
notice-another-program-using-clipboard = Another app is using the clipboard
notice-cannot-open-2 = Can't open the file
notice-cannot-open-reason = Can't open the file: { $reason }
notice-shown-in-part = Some layer effects or adjustments aren't shown: { $name }
notice-shown-in-part-why = To see everything, save the file in Photoshop with "Maximize PSD and PSB File Compatibility" turned on
notice-could-not-copy-clipboard = Couldn't copy to the clipboard
notice-first-page = First page
notice-fit-height = Fit to height
notice-fit-height-2 = Fit to height ({ $percent })
notice-fit-width = Fit to width
notice-fit-width-2 = Fit to width ({ $percent })
notice-fit-window = Fit to window
notice-fit-window-2 = Fit to window ({ $percent })
notice-flipped = {" "}Flipped vertically
notice-frame = Frame { $frame }, { $delay } ms
notice-last-page = Last page
notice-last-read-folder-p = You last read { $name }, page { $number }, in this folder (press L)
notice-last-run-ended = VelkView didn't close properly last time.
notice-last-run-in-log = See velkview.log for details.
notice-mirrored = {" "}Flipped horizontally
notice-mirrored-2 = {" "}{ $degrees }°, flipped horizontally
notice-new-images =
    { $count ->
        [one] 1 new image
       *[other] { $count } new images
    }
notice-next-book = the next book
notice-no-book = There's no { $way }
notice-no-longer-always-top = Always on top: off
notice-image-info-copied = Image info copied
notice-value-copied = { $label } copied
notice-preview-done = Action confirmations will appear here
notice-preview-frame = Frame numbers will appear here
notice-preview-hint = Resume suggestions will appear here
notice-preview-indicator = Page and zoom will appear here
notice-previous-book = the previous book
notice-speed = Playback speed ×{ $speed }
notice-tall-image = Long image: try Webtoon mode (press { $key })
notice-turn-once-more-go = Turn the page again to open { $way }: { $name }
notice-turn-once-more-go-2 = Turn the page again to open { $way }
palette-all-commands = All commands
palette-archives = Archive
palette-bookmark-page = Page { $number }
palette-bookmarks-newest-first = Bookmarks (most recent first)
palette-books = Books
palette-coming-soon = Coming soon
palette-command-palette = Command palette
palette-commands-work = { $ready } of { $listed } commands available
palette-current = Current
palette-folder = Folder
palette-go-to-page = Go to page { $page } (now on { $now } of { $pages })
palette-no-bookmarks-press-ctrl = No bookmarks yet. Press Ctrl+B on a page to add one.
palette-no-image-open = No image is open
palette-no-matching-bookmarks = No matching bookmarks
palette-no-results = No results
palette-page-number-1 = Enter a page number from 1 to { $pages }
palette-prefixes = Type @ for books, # for bookmarks, % for zoom
palette-recently-used = Recently used
palette-search-commands-or-page = Search commands or type a page number
palette-search-results = Results
palette-view-now = Zoom to { $percent }% (currently { $zoom })
palette-zoom = Zoom
palette-zoom-2 = Zoom
palette-zoom-range = Enter a zoom level from { $min } to { $max } (currently { $zoom })
palette-keys-select = {" "}to select
palette-keys-run = {" "}to run
palette-keys-open = {" "}twice to open
password-cancel = Cancel
password-label = Password
password-open = Open
password-password-velkview = Enter Password - VelkView
password-placeholder = Enter password
password-title = This archive is password protected
password-wrong = Incorrect password. Please try again.
paste-clipboard-image = Clipboard image
paste-nothing = The clipboard has no image or file to open
recycle-could-not-move-recycle = Couldn't move the file to the Recycle Bin ({ $value })
recycle-drive-missing = The drive wasn't found
recycle-not-found-recycle-bin = The file wasn't found in the Recycle Bin
settings-all = All
settings-app-name = VelkView
settings-app-name-desc = Image and comic book viewer
settings-assoc-already-shown = Already shown: { $names }
settings-assoc-not-added = Couldn't add: { $names }
settings-favorites = Favorites folder
settings-favorites-desc = Where "Copy to Favorites folder" saves the current image
settings-favorites2 = Second Favorites folder
settings-favorites2-desc = Where "Copy to second Favorites folder" saves the current image
settings-arrows-pan-only = Arrow keys only scroll
settings-arrows-pan-only-desc = Arrow keys never turn the page
settings-arrows-follow-rtl = Arrow keys follow reading direction
settings-arrows-follow-rtl-desc = Reading two pages right to left, ← turns to the next page and → to the previous one, like the control bar's buttons
settings-assoc = File associations
settings-assoc-add = Add
settings-assoc-added-extensions = Added extensions
settings-assoc-all-explorer-thumbnails-removed = Explorer thumbnails turned off for all types
settings-assoc-all-file-associations-removed = All file associations removed
settings-assoc-applied-takes-effect-current = Applied. Takes effect starting with the current folder.
settings-assoc-apply = Apply
settings-assoc-clear-all = Clear all
settings-assoc-could-not-register = Couldn't register: { $error }
settings-assoc-could-not-set-default = Couldn't make VelkView the default app: { $error }
settings-assoc-default-count =
    { $count ->
        [one] 1 extension opens in VelkView
       *[other] { $count } extensions open in VelkView
    }
settings-assoc-default-done =
    { $count ->
        [one] Done. 1 extension opens in VelkView.
       *[other] Done. { $count } extensions open in VelkView.
    }
settings-assoc-default-done-kept =
    { $count ->
        [one] 1 extension opens in VelkView.
       *[other] { $count } extensions open in VelkView.
    } { $kept ->
        [one] 1 file type kept its app.
       *[other] { $kept } file types kept their apps.
    }
settings-assoc-default-other-copy = Another copy of VelkView is the default app for some of these types
settings-assoc-default-pending =
    { $count ->
        [one] 1 extension opens in VelkView
       *[other] { $count } extensions open in VelkView
    }, { $pending ->
        [one] 1 change not applied
       *[other] { $pending } changes not applied
    }
settings-assoc-desc = Open these file types in VelkView from File Explorer
settings-assoc-desc-mac = Open these file types in VelkView from Finder
settings-assoc-enter-extension-1-10 = Enter an extension of 1 to 10 letters or digits (for example, jpg_large)
settings-assoc-explorer-thumbnails = Explorer thumbnails
settings-assoc-extension-e-g-jpg = Extension (e.g. jpg_large)
settings-assoc-extensions-shown-added =
    { $shown ->
        [one] 1 extension shown
       *[other] { $shown } extensions shown
    }, { $added } added
settings-assoc-extensions-pending =
    { $shown ->
        [one] 1 extension shown
       *[other] { $shown } extensions shown
    }, { $pending ->
        [one] 1 change not applied
       *[other] { $pending } changes not applied
    }
settings-assoc-file-associations = File associations
settings-assoc-image-extensions = Image extensions
settings-assoc-makes-default-finder = Applying also makes VelkView the default app in Finder
settings-assoc-velkview-makes-explorer-thumbnails = VelkView creates File Explorer thumbnails for the selected types. Thumbnail handlers from other apps are left untouched when you turn these off.
settings-assoc-open-windows-default-apps = Open Windows Default Apps
settings-assoc-opened-detecting-format-content = Opened by detecting the format from the file contents. Remove one from the list with ✕.
settings-assoc-registered-choose-default =
    { $count ->
        [one] Registered 1 file type.
       *[other] Registered { $count } file types.
    } Set VelkView as the default app in Windows Default Apps.
settings-assoc-registered-count = { $registered } registered
settings-assoc-registered-pending =
    { $registered } registered, { $pending ->
        [one] 1 change not applied
       *[other] { $pending } changes not applied
    }
settings-assoc-registered-program-location-differs = VelkView has moved since these were registered. Click Apply to update them.
settings-assoc-registered-thumbnails =
    { $count ->
        [one] Registered 1 file type.
       *[other] Registered { $count } file types.
    } Existing thumbnails update when a file changes or the thumbnail cache is cleared.
settings-assoc-registers-velkview-chosen-extensions = Adds VelkView to "Open with" in File Explorer for the selected types. Choose your default app in Windows Settings.
settings-assoc-restored-added-off =
    { $count ->
        [one] Default extensions ticked, and the 1 you added unticked. Click Apply to use them.
       *[other] Default extensions ticked, and the { $count } you added unticked. Click Apply to use them.
    }
settings-assoc-select-all = Select all
settings-assoc-setting-default = Making VelkView the default app…
settings-assoc-show-format-corner = Show file type on thumbnails
settings-assoc-unchecked-extensions-skipped = Uncheck an extension to skip its files when viewing folders and archives. You can also add extensions that aren't listed.
settings-background = Background color
settings-background-desc = The color around the image
settings-bars-bottom-clicked = Show on click
settings-bars-don-t-show = Never
settings-bars-mouse-moves-bottom = Show on hover
settings-book-end = At the end of a book
settings-book-end-desc = What happens when you turn past the last or first page
settings-book-ends-ask = Ask
settings-book-ends-go-back-start = Loop to the start
settings-book-ends-go-neighboring-book = Open the next book
settings-book-ends-stop = Stop
settings-bookmarks = Bookmarks folder
settings-bookmarks-desc = Where your bookmarks are saved, copied to the new folder when you change it
settings-border = Window border
settings-border-desc = Thin outline around the window
settings-bottom-bar = Control bar
settings-bottom-bar-desc = When to show the page slider and the navigation and zoom buttons
settings-button-choose-extensions = Choose extensions
settings-button-choose-folder = Browse
settings-button-choose-formats = Choose types
settings-button-choose-program = Browse
settings-button-clear-history = Clear all
settings-button-clear-layouts = Clear all
settings-button-delete-passwords = Clear all
settings-button-edit-rules = Edit rules
settings-button-edit-shortcuts = Edit shortcuts
settings-button-export = Export
settings-button-import = Import
settings-button-reset = Reset
settings-button-set-up-buttons = Customize
settings-button-view = View
settings-cache = Cache size
settings-cache-desc = Memory for preloaded images
settings-caches-1gb = 1 GB
settings-caches-2gb = 2 GB
settings-caches-512mb = 512 MB
settings-caches-auto = Auto
settings-keys-esc-cancels = Esc to cancel
settings-path-clear = Clear
settings-path-copy = Copy path
settings-path-open-folder = Open folder
settings-title-bar = Title bar
settings-title-bar-desc = Always show the title bar, or only when you point at the top of the window
settings-title-bar-icon = Title bar icon
settings-title-bar-icon-desc = The app's icon at the title bar's left, which opens the window menu when clicked
settings-title-bars-always-show = Always show
settings-title-bars-mouse-moves-top = Show on hover
settings-choose-favorites-folder = Choose Favorites folder
settings-choose-bookmarks-folder = Choose bookmarks folder
settings-choose-editor = Choose external editor
settings-choose-second-favorites-folder = Choose second Favorites folder
settings-import-menu = Import…
settings-export-menu = Export…
settings-more-actions = More actions
settings-import-keys = Import shortcuts
settings-import-mouse = Import mouse buttons
settings-export-keys = Export shortcuts
settings-export-mouse = Export mouse buttons
settings-keys-other-platform =
    These shortcuts were made on { $platform ->
        [windows] Windows
        [macos] macOS
        [linux] Linux
       *[other] another operating system
    } and weren't imported. Each operating system uses its own keys.
settings-choose-temporary-folder = Choose temporary folder
settings-clear-again-click-again-delete = Click again to clear
settings-clear-history = Clear reading history
settings-clear-history-desc = Clear all resume positions and recently read books
settings-clear-passwords = Clear saved passwords
settings-clear-passwords-desc = Clear all saved archive passwords
settings-click-again-delete = Click again to clear
settings-confirm-delete = Confirm before deleting
settings-confirm-delete-desc =
    { PLATFORM() ->
        [macos] Ask before moving files to the Trash
       *[other] Ask before moving files to the Recycle Bin
    }
settings-deleted = Cleared
settings-edge-click = Click edges to turn pages
settings-edge-click-desc = Click the left or right edge of the window to turn the page
settings-editor = External editor
settings-editor-desc = App used by "Open in external editor"
settings-esc-close = Esc closes the window
settings-esc-close-desc = Unless in full screen, Esc closes VelkView
settings-exif = Auto-rotate photos
settings-exif-desc = Rotate photos using the orientation stored by the camera (EXIF)
settings-export = Export settings
settings-export-desc = Save your settings to a file
settings-export-failed = Export failed
settings-exported = Exported
settings-exts = Image file types
settings-exts-desc = Which extensions open as images in folders and archives
settings-file-name = Show file name
settings-file-name-desc = Show the current page's file name in the top-left corner
settings-fit-window = Resize window to fit image
settings-fit-window-desc = Resize the window on every page or only when opening a file
settings-fits-always = Always
settings-fits-don-t-change = Never
settings-fits-only-first-opened = When opening a file
settings-folders-not-created = Couldn't create some folders
settings-gap-labels-16px = 16 px
settings-gap-labels-4px = 4 px
settings-gap-labels-8px = 8 px
settings-gap-labels-none = None
settings-hdr = HDR output
settings-hdr-desc =
    { PLATFORM() ->
        [macos] Display HDR images in HDR on displays that can show it
       *[other] Display HDR images in HDR when Windows HDR is on
    }
settings-hdrs-auto = Auto
settings-hdrs-off = Off
settings-image-profile = Use embedded color profiles
settings-image-profile-desc = Show images saved in Display P3, Adobe RGB and other spaces in their intended colors
settings-import = Import settings
settings-import-desc = Load settings from an exported file
settings-import-failed = Import failed
settings-imported = Imported
settings-keep-awake = Keep display on
settings-keep-awake-desc = Prevent the screen saver and display sleep while VelkView is open
settings-keep-history = Remember reading history
settings-keep-history-desc = Save resume positions and recently read books
settings-keys-add-key = Add shortcut
settings-keys-all = All
settings-keys-assign-here = Reassign
settings-keys-cancel = Cancel
settings-keys-changed = Modified
settings-keys-coming-soon = Coming soon
settings-keys-conflict = { $key } is already used by "{ $other }". Reassigning removes it from that command.
settings-keys-count =
    { $count ->
        [one] 1 key
       *[other] { $count } keys
    }
settings-keys-each-command-have-several = Each command can have several shortcuts. Your changes also appear in the shortcut overlay and the command palette.
settings-keys-no-key = None
settings-keys-no-results = No results
settings-keys-press-key-assign-esc = Press the new shortcut, or Esc to cancel
settings-keys-search-command-key-e = Search commands or shortcuts (e.g. rotate, Ctrl+R)
settings-keys-shortcuts = Keyboard shortcuts
settings-keys-waiting-key = Press a key…
settings-language = Language
settings-language-desc = Display language
settings-languages-english = English
settings-languages-follow-system = Use system setting
settings-languages-korean = 한국어
settings-layout-rules = Layout rules
settings-layout-rules-desc = Choose the page layout, reading direction and cover for books you open for the first time
settings-modes-single-page = Single page
settings-modes-two-pages = Two pages
settings-modes-webtoon = Webtoon mode
settings-monitor-profile = Use monitor color profile
settings-monitor-profile-desc =
    { PLATFORM() ->
        [macos] Correct colors with the profile macOS assigns to this display
       *[other] Correct colors with the profile Windows assigns to this display
    }
settings-mouse-assign-one-command-per = Assign one command to each button and double-click. A single left click (drag, page-turning edges) and the wheel follow their own settings.
settings-mouse-buttons = Mouse buttons
settings-mouse-buttons-desc = Assign commands to the middle, right and side buttons and wheel tilt
settings-mouse-coming-soon = Coming soon
settings-mouse-do-nothing = Do nothing
settings-mouse-hover-item-see-button = Hover an item to see which button it is
settings-mouse-mouse-buttons = Mouse buttons
settings-mouse-search-commands = Search commands
settings-mouse-side-button-items-do = Side buttons need a mouse that has them, and wheel tilt needs a mouse that supports it
settings-no-results = No matching settings
settings-not-chosen = Not set
settings-notice-done = Action confirmations
settings-notice-done-desc = Show a brief notice after actions like copying, bookmarking and toggling always on top
settings-notice-frame = Frame number
settings-notice-frame-desc = Show the frame number when stepping through an animation
settings-notice-hint = Resume suggestion
settings-notice-hint-desc = When you open a folder, show the book and page you last read there
settings-notices = Third-party licenses
settings-notices-desc = Licenses for the libraries, fonts and icons VelkView uses
settings-notices-copied = Copied
settings-notices-copy = Copy all
settings-notices-legal = Notices
settings-notices-legal-desc = Notices the licenses ask VelkView to show
settings-notices-no-results = No matches
settings-notices-search = Search by name or license
settings-osd = Page and zoom indicator
settings-osd-desc = Briefly show the page number or zoom level at the bottom
settings-page-gap = Page gap
settings-page-gap-desc = Space between pages in two-page view and Webtoon mode
settings-page-sound = Page turn sound
settings-page-sound-desc = Play a short sound when turning pages
settings-password-count = { $count }
settings-prefetch = Preload pages
settings-prefetch-desc = Load the next page and the first page of the next book ahead of time, so pages turn without a wait
settings-preview-first = Fast preview for large images
settings-preview-first-desc = Show a screen-sized version first and load full resolution when you zoom in
settings-program = Programs
settings-random = Shuffle pages
settings-random-desc = Next and Previous go in random order
settings-raw = RAW preview
settings-raw-desc = Show the JPEG preview embedded in camera RAW files instead of developing them
settings-raws-always-original = Always develop
settings-raws-always-preview = Always use preview
settings-raws-preview-if-large-enough = Preview when it's large enough
settings-remember-passwords = Remember archive passwords
settings-remember-passwords-desc =
    { PLATFORM() ->
        [macos] Save the last 10 in your login keychain, where other apps must ask you before reading them
       *[other] Save the last 10 encrypted with your Windows account, readable by other apps running as you
    }
settings-remembered-layouts = Clear remembered layouts
settings-remembered-layouts-desc = Clear all layouts remembered for each book and follow the layout rules again
settings-render = Renderer
settings-render-desc = You can change the renderer if images look wrong or your graphics driver has problems
settings-renders-gpu = GPU (Direct3D)
settings-renders-software-warp = Software (WARP)
error-no-renderer = VelkView can't draw on this computer: neither the graphics card nor software rendering (WARP) works. Updating the graphics driver may help.
settings-reset = Reset settings
settings-reset-again-click-again-reset = Click again to reset
settings-reset-desc = Restore default settings (shortcuts, mouse buttons, folders and file associations are kept)
settings-reset-done = Settings reset
settings-restore-defaults = Restore defaults
settings-restore-defaults-again = Click again to restore defaults
settings-resume = Resume reading
settings-resume-desc = Reopen archives and folders at the last page you read
settings-resumes-always = Always
settings-resumes-archives-only = Archives only
settings-resumes-folders-only = Folders only
settings-resumes-off = Off
settings-rules-add = Add rule
settings-rules-all-files = All files
settings-rules-browse = Browse
settings-rules-by = rule { $number }
settings-rules-by-default = no matching rule (default)
settings-rules-choose-book = Choose a book to try
settings-rules-cover = Cover
settings-rules-cover-keep = Cover: not set
settings-rules-cover-off = Cover paired
settings-rules-cover-on = Cover on its own
settings-rules-desc = How a book you open for the first time is shown. When you open an image, its folder is the book. The page layout, the reading direction and the cover each follow the first matching rule from the top. Drag a card to reorder it.
settings-rules-empty = No rules yet. New books open in single page.
settings-rules-direction = Reading direction
settings-rules-direction-keep = Reading direction not set
settings-rules-direction-rtl = Right to left
settings-rules-direction-ltr = Left to right
settings-rules-direction-last = As last read
settings-rules-hint-contains = e.g. 2p
settings-rules-hint-ends = e.g. _2p
settings-rules-hint-ext = e.g. cbz, cbr
settings-rules-hint-holds = e.g. .manga
settings-rules-hint-starts = e.g. [Manga]
settings-rules-hint-under = e.g. D:\Comics
settings-rules-if = If
settings-rules-kind-contains = Name contains
settings-rules-kind-ends = Name ends with
settings-rules-kind-ext = Extension is one of
settings-rules-kind-holds = Contains a file named
settings-rules-kind-starts = Name starts with
settings-rules-kind-under = Is in the folder
settings-rules-layout = Page layout
settings-rules-locked = file list encrypted
settings-rules-mode-keep = Page layout: not set
settings-rules-off = Paired
settings-rules-on = On its own
settings-rules-open-in = Open in
settings-rules-order-default = No matching rule: single page, cover on its own
settings-rules-order-remembered = Books you've opened: the layout you last used
settings-rules-order-rules = New books: these rules
settings-rules-try = Try it
settings-rules-try-hint = Path of an image or book
settings-scrollbars = Scroll bars
settings-scrollbars-desc = Always show scroll bars, or only while you scroll or point near them
settings-sdr-hdr = HDR images on SDR displays
settings-sdr-hdr-clip = Clip
settings-sdr-hdr-desc = How EXR and Radiance HDR images are shown on SDR displays
settings-sdr-hdr-tone-map = Tone map
settings-search-settings = Search settings
settings-section-about = About
settings-section-about-desc = Version and licenses
settings-section-color = Color & HDR
settings-section-color-desc = Color management and HDR displays
settings-section-display = Appearance
settings-section-display-desc = Theme, title bar, notices and on-screen controls
settings-section-files = Files
settings-section-files-desc = File associations and file management
settings-section-images = Images
settings-section-images-desc = File types, loading and RAW
settings-section-input = Keyboard & mouse
settings-section-input-desc = Shortcuts and mouse buttons
settings-section-navigation = Navigation
settings-section-navigation-desc = How pages and books are turned
settings-section-window = Window
settings-section-window-desc = Window behavior
settings-settings-file = Settings file
settings-settings-velkview = Settings - VelkView
settings-shortcuts = Keyboard shortcuts
settings-shortcuts-desc = Change or add shortcuts for any command
settings-single-window = Reuse the open window
settings-single-window-desc = Open new files in the existing VelkView window
settings-snap-edges = Snap to screen edges
settings-snap-edges-desc = Snap the window to the screen edge while dragging it
settings-start = Start position for large images
settings-start-desc = Where to start viewing an image that's larger than the window
settings-starts-center = Center
settings-starts-top-corner = Top corner
settings-temp = Temporary folder
settings-temp-desc =
    { PLATFORM() ->
        [macos] Where archive pages are extracted for the external editor
       *[other] Where archive pages are extracted for the external editor
    }
settings-theme = Theme
settings-theme-desc = Show VelkView's windows and menus in light or dark colors
settings-themes-dark = Dark
settings-themes-follow-system = Use system setting
settings-themes-light = Light
settings-thumbs = File Explorer thumbnails
settings-thumbs-desc = Show comic book covers and previews for image types Windows doesn't support
settings-title = Title bar text
settings-title-custom-row = Custom format
settings-title-desc = What the title bar shows
settings-title-format = Format
settings-title-group-image = Image
settings-title-group-names = Names
settings-title-group-other = Other
settings-title-group-pages = Pages
settings-title-group-view = View
settings-title-help-escape = To show [ ] {"{"} {"}"} as text, type them twice: [[ ]] {"{{"} {"}}"}
settings-title-help-groups = Text in [ ] disappears when every keyword in it is empty
settings-title-key-app = App name
settings-title-key-archive = Archive name
settings-title-key-book = Book name
settings-title-key-file = File name
settings-title-key-files = All files shown
settings-title-key-filesize = File size
settings-title-key-folder = Book's folder
settings-title-key-format = File format
settings-title-key-name = Name without extension
settings-title-key-page = First page
settings-title-key-pages = Pages shown
settings-title-key-path = Full path
settings-title-key-progress = Progress
settings-title-key-rotation = Rotation
settings-title-key-size = Pixel size
settings-title-key-total = Page count
settings-title-key-zoom = Zoom
settings-title-keywords = Keywords
settings-title-keywords-hint = Click one to insert it at the cursor
settings-title-presets = Built-in formats
settings-title-preview = Preview
settings-title-reset = Reset
settings-title-rotated = Rotated 90°
settings-title-sample-book = Comic 01
settings-title-sample-folder = Comics
settings-title-screen-desc = Sets the text of the title bar and the taskbar button. Pick a built-in format, or build your own from keywords.
settings-title-unknown = Unknown keyword: { $keys } (shown as typed)
settings-title-view-double = Two-page view
settings-title-view-single = Single page
settings-title-view-webtoon = Webtoon
settings-title-zoomed = Zoomed to 150%
settings-titles-book-pages = Book — page/total
settings-titles-custom = Custom…
settings-titles-file-only = File name only
settings-titles-file-page-total-velkview = File (page/total) - VelkView
settings-titles-folder-file-page-total = Folder › File (page/total)
settings-titles-path = Full path
settings-titles-photo = File - size - format
settings-titles-progress = Book (progress)
settings-topmost = Always on top
settings-topmost-desc = Keep the window above other windows
settings-transparencies-background-color = Background color
settings-transparencies-black = Black
settings-transparencies-checkerboard = Checkerboard
settings-transparencies-white = White
settings-transparency = Transparency
settings-transparency-desc = What shows behind transparent images
settings-ui-labels-100 = 100%
settings-ui-labels-125 = 125%
settings-ui-labels-150 = 150%
settings-ui-labels-175 = 175%
settings-ui-labels-200 = 200%
settings-ui-scale = Interface size
settings-ui-scale-desc = Size of text and controls in VelkView's windows and menus
settings-watch = Watch folder for changes
settings-watch-desc = Update the page list as soon as images are added to or removed from the folder
settings-wheel = Mouse wheel
settings-wheel-desc = What scrolling the wheel does
settings-wheel-pause = Pause at page edges
settings-wheel-pause-desc = When scrolling reaches the edge, wait for a moment before the wheel turns the page
settings-wheel-speed = Wheel speed
settings-wheel-speed-desc = How far one notch scrolls
settings-wheel-speeds-fast = Fast
settings-wheel-speeds-normal = Normal
settings-wheel-speeds-slow = Slow
settings-wheels-scroll-turn-edge = Scroll, then turn the page
settings-wheels-turning = Turn pages
settings-wheels-zoom = Zoom
target-ask-bookmark = Choose the page to add or remove a bookmark on.
target-ask-copy-favorites = Choose the page to copy to the Favorites folder.
target-ask-copy-favorites2 = Choose the page to copy to the second Favorites folder.
target-ask-copy-file = Choose the page whose file to copy.
target-ask-copy-image = Choose the page to copy.
target-ask-copy-path = Choose the page whose file path to copy.
target-ask-delete = Choose the page to delete permanently.
target-ask-open-in-editor = Choose the page to open in the editor.
target-ask-reveal-file = Choose the page whose file location to open.
target-ask-set-wallpaper =
    { PLATFORM() ->
        [macos] Choose the page to set as the wallpaper.
       *[other] Choose the page to set as the desktop background.
    }
target-ask-trash =
    { PLATFORM() ->
        [macos] Choose the page to move to the Trash.
       *[other] Choose the page to move to the Recycle Bin.
    }
target-both-pages = Both pages
target-keys-choose = {" "}to choose
target-bottom = Bottom
target-left = Left
target-middle = Middle
target-right = Right
target-tag = { $side }: { $name }
target-top = Top
thumb-archive-without-images = Archive without images
unapplied-apply = Apply
unapplied-cancel = Cancel
unapplied-changes =
    { $count ->
        [one] 1 change isn't applied yet.
       *[other] { $count } changes aren't applied yet.
    }
unapplied-discard = Don't apply
unapplied-lost = They're lost if you don't apply them.
unapplied-velkview = Unapplied Changes - VelkView
unapplied-title = Apply your changes?
command-ui-larger = Larger interface
command-ui-larger-words = interface scale larger text zoom
command-ui-smaller = Smaller interface
command-ui-smaller-words = interface scale smaller text zoom
command-ui-reset = Reset interface size
command-ui-reset-words = interface scale reset text zoom
notice-ui-scale = Interface size { $percent }
notice-unpacking = Extracting the archive…
settings-bar-opacity = Control bar opacity
settings-bar-opacity-desc = Lower values let more of the page show through
settings-bar-opacities-70 = 70%
settings-bar-opacities-80 = 80%
settings-bar-opacities-90 = 90%
settings-bar-opacities-96 = 96%
settings-bar-opacities-100 = 100%
settings-scrollbar-modes-always = Always show
settings-scrollbar-modes-auto = Hide when idle
settings-scrollbar-modes-off = Never
# The items of the macOS menu bar.
menu-bar-file = File
menu-bar-view = View
menu-bar-go = Go
menu-bar-image = Image
menu-bar-settings = Settings…
menu-bar-open = Open…
menu-bar-open-folder = Open Folder…
menu-bar-close-window = Close Window
menu-bar-image-info = Image Info
menu-bar-show-in-finder = Show in Finder
menu-bar-open-in-editor = Open in External Editor
menu-bar-set-wallpaper = Set as Wallpaper
menu-bar-move-to-trash = Move to Trash
menu-bar-copy-path = Copy Path
menu-bar-double = Two Pages
menu-bar-right-to-left = Right to Left
menu-bar-single = Single Page
menu-bar-webtoon = Webtoon
menu-bar-cover = Cover on Its Own
menu-bar-actual-size = Actual Size
menu-bar-fit-window = Fit to Window
menu-bar-fit-width = Fit to Width
menu-bar-fit-height = Fit to Height
menu-bar-lock-zoom = Lock Zoom
menu-bar-lock-position = Lock Scroll Position
menu-bar-zoom-in = Zoom In
menu-bar-zoom-out = Zoom Out
menu-bar-palette = Command Palette
menu-bar-next = Next Page
menu-bar-prev = Previous Page
menu-bar-first = First Page
menu-bar-last = Last Page
menu-bar-next-book = Next Book
menu-bar-prev-book = Previous Book
menu-bar-add-bookmark = Add Bookmark
menu-bar-remove-bookmark = Remove Bookmark
menu-bar-bookmarks = Bookmarks
menu-bar-rotate-right = Rotate Right
menu-bar-rotate-left = Rotate Left
menu-bar-flip-horizontal = Flip Horizontal
menu-bar-flip-vertical = Flip Vertical
menu-bar-reset-rotation = Reset Rotation
menu-bar-play-pause = Play/Pause
menu-bar-float-on-top = Float on Top
menu-bar-open-service = Open with VelkView
menu-bar-shortcuts = Keyboard Shortcuts
password-could-not-delete = Couldn't delete the remembered passwords
console-unavailable = Can't show the console: the drawing system didn't start
notice-could-not-open-map = Couldn't open the map
archive-nested-too-deep = The archive lies inside too many other archives to open
notice-first-pages-only = Only the first { $count } pages of this file are shown
book-tiff-page = Page { $number }
notice-could-not-save-kept = Couldn't save { $name }: changes are kept only until VelkView closes
