/*
 * Builds the virus page's one-button notice box and makes tool-tip text display literally.
 * Make_Notice returns a box that is not yet shown and deletes itself when closed. Plain_Tip turns
 * any string into markup that is drawn exactly as written.
 */
#include "client/widgets/virusscan/virushooks.h"

#include <QWidget>

#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"

namespace VirusPage {

CInfoMessageBox* Make_Notice(int textId, QWidget* window, bool startRefused) {
    constexpr int kTextTitle = 690;
    constexpr int kTextButton = 687;
    constexpr int kIconWarning = 1;
    auto* box = new CInfoMessageBox(CInfoMessageBox::MODE_NOTICE, CControlSetting::Get_Text(textId),
                                    QString(), window);
    // The title is only replaced when the text is not the title text itself. For example, a
    // refused start whose text id is 690 keeps the box's own title rather than repeating the same
    // words twice.
    if (startRefused && textId != kTextTitle) {
        box->Set_Title_Text(CControlSetting::Get_Text(kTextTitle));
    }
    box->Set_Confirm_Button(CControlSetting::Get_Text(kTextButton), true);
    box->Hide_Cancel_Button();
    box->Set_Icon_Kind(kIconWarning);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A hidden or null window leaves the box wherever it opens by default.
    if (window != nullptr && window->isVisible()) {
        box->Move_To_Center(window);
    }
    return box;
}

// Empty text is returned unchanged, which leaves no tip. Anything else is HTML-escaped and kept in
// whitespace-preserving markup, so "a<b>" is shown as typed.
QString Plain_Tip(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

}  // namespace VirusPage
