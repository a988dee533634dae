// The WM_APP+n and timer handlers of the page flow, opening and the decode
// results, as the message routing names them.
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/pages/decoded.h"
#include "app/ui/viewer/pages/open.h"

namespace velk::app {

void viewer_on_book_opened(ViewerCore& viewer) { viewer_on_password_answer(viewer); }
void viewer_on_settle_timer(ViewerCore& viewer) { viewer_detail_pass(viewer); }
void start_source_job(ViewerCore& viewer) { spawn_source_job(viewer); }

}  // namespace velk::app
