#include "client/zul_main/zul_main.h"

#include "base_ui/tools/uiresources.h"
#include "base_ui/utils/commonutils.h"
#include "foundation/log.h"

int loadZULXml(QString& css) {
    return CKyUiResources::Load_Client_Xml(css, CommonUtils::GetXmlPath());
}
