/*
 * Start-up helpers used beside main: loading the client's resource pools and style sheet, and the
 * notice shown when an instance already runs in another logon session.
 */
#include "client/zul_main/zul_main.h"

#include "base_ui/dialogs/climittimemessagebox.h"
#include "base_ui/tools/uiresources.h"
#include "base_ui/utils/commonutils.h"
#include "base_ui/utils/singleapplication.h"
#include "base_ui/utils/systemhooks.h"
#include "foundation/log.h"

namespace {

constexpr int kNoticeCountdown = 7;

}  // namespace

int loadZULXml(QString& css) {
    return CKyUiResources::Load_Client_Xml(css, CommonUtils::GetXmlPath());
}

// Any failure to register or load the base resources returns without showing anything; otherwise
// the notice runs modally through the hooks.
void showOtherSessionNotice(SingleApplication& app, SystemHooks& hooks) {
    CommonUtils::SetTextCodec("UTF-8");
    if (!CKyUiResources::Register_Resource_Files()) {
        return;
    }
    QString css;
    if (app.loadBaseUIXml(css) < 0) {
        return;
    }
    app.setStyleSheet(css);
    CLimitTimeMessageBox box(nullptr);
    // The countdown after which the notice closes itself.
    box.setLimitTime(kNoticeCountdown);
    hooks.Exec_Modal(box);
}
