/*
 * Wraps the FileBrowser shared library behind CNewFileBrowserInterface. Init loads the library
 * with KY::Library, resolves every export it needs into function pointers and creates one browser
 * object. Configure, Move_To_Center, Run and Close then call through those pointers on that
 * object, and the destructor destroys it. Each of them checks m_browser first, so after a failed
 * Init they do nothing. Run blocks inside the library and returns the chosen paths, decoded from a
 * block the library allocates and this class hands back; m_running marks that span so that Close
 * only acts on an open chooser.
 */
#include "base_ui/utils/filebrowserfront.h"

#include <QWidget>

#include "base_ui/tools/controlsetting.h"
#include "base_ui/utils/commonutils.h"
#include "foundation/library.h"
#include "foundation/log.h"

namespace {

// The chooser's texts in the string pool.
const struct {
    // A KY_FB_TEXT_* id from the library header.
    uint32_t id;
    // The key passed to CControlSetting::Get_Text.
    int textId;
} kTexts[] = {
    {KY_FB_TEXT_TITLE, 417},     {KY_FB_TEXT_ACCEPT, 6000},     {KY_FB_TEXT_CANCEL, 5005},
    {KY_FB_TEXT_UP, 6002},       {KY_FB_TEXT_HOME, 6003},       {KY_FB_TEXT_CHOSEN, 6004},
    {KY_FB_TEXT_REMOVE, 6005},   {KY_FB_TEXT_COL_NAME, 6006},   {KY_FB_TEXT_COL_SIZE, 6007},
    {KY_FB_TEXT_COL_TIME, 6008}, {KY_FB_TEXT_UNREADABLE, 6009}, {KY_FB_TEXT_LOCATION, 6010},
    {KY_FB_TEXT_HINT, 6011},
};

// Casts the untyped symbol to the exact pointer type of out; false when the export is missing.
template <class Fn>
bool Resolve(KY::Library& library, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(library.Resolve(name));
    return out != nullptr;
}

}  // namespace

CNewFileBrowserInterface::CNewFileBrowserInterface() = default;

CNewFileBrowserInterface::~CNewFileBrowserInterface() {
    // Only a browser created through a fully resolved library is destroyed. m_library is a member,
    // so it is released after this body and the library is still loaded while m_destroy runs.
    if (m_browser != nullptr && m_destroy != nullptr) {
        m_destroy(m_browser);
    }
}

int CNewFileBrowserInterface::Init(const QString& libraryPath, QWidget* parent) {
    PFN_FileBrowser_Create create = nullptr;
    try {
        // A KY::Error thrown while making or loading the library is caught below and ends Init
        // with -1.
        m_library = std::make_unique<KY::Library>(CommonUtils::ToAString(libraryPath).c_str());
        if (!m_library->Load()) {
            KYLOG_ERROR << "FileBrowser library load failed:" << m_library->GetSystemErrorText();
            return -1;
        }
        // Create goes into a local because it is used once. All eight exports must exist, or Init
        // fails before anything is created.
        if (!Resolve(*m_library, "FileBrowser_Create", create) ||
            !Resolve(*m_library, "FileBrowser_SetText", m_setText) ||
            !Resolve(*m_library, "FileBrowser_Move", m_move) ||
            !Resolve(*m_library, "FileBrowser_GetSize", m_getSize) ||
            !Resolve(*m_library, "FileBrowser_Run", m_run) ||
            !Resolve(*m_library, "FileBrowser_FreePaths", m_freePaths) ||
            !Resolve(*m_library, "FileBrowser_Close", m_close) ||
            !Resolve(*m_library, "FileBrowser_Destroy", m_destroy)) {
            KYLOG_ERROR << "FileBrowser library lacks an export.";
            return -1;
        }
    } catch (const KY::Error& e) {
        KYLOG_ERROR << "FileBrowser library load failed:" << e;
        return -1;
    }
    // A negative result and a null handle both count as failure. m_browser is cleared so that the
    // destructor and later calls skip it.
    if (create(parent, &m_browser) < 0 || m_browser == nullptr) {
        KYLOG_ERROR << "FileBrowser create failed.";
        m_browser = nullptr;
        return -1;
    }
    return 0;
}

QString CNewFileBrowserInterface::Pool_Text(uint32_t id) {
    // Linear search of the small table; an id that is not in it gives an empty text.
    for (const auto& entry : kTexts) {
        if (entry.id == id) {
            return CControlSetting::Get_Text(entry.textId);
        }
    }
    return QString();
}

void CNewFileBrowserInterface::Configure() {
    if (m_browser == nullptr) {
        return;
    }
    // Every id from 0 to KY_FB_TEXT_COUNT - 1 is offered; empty texts are not sent.
    for (uint32_t id = 0; id < KY_FB_TEXT_COUNT; ++id) {
        const QString text = Pool_Text(id);
        if (!text.isEmpty()) {
            // The pointer points into text's UTF-16 data, which lives only until text goes out of
            // scope.
            m_setText(m_browser, id, reinterpret_cast<const char16_t*>(text.utf16()));
        }
    }
}

void CNewFileBrowserInterface::Move_To_Center(QWidget* window) {
    if (m_browser == nullptr || window == nullptr) {
        return;
    }
    int32_t width = 0;
    int32_t height = 0;
    // With an 800×600 window at (100, 50) and a 400×300 chooser, the chooser goes to (100 + 200,
    // 50 + 150) = (300, 200).
    m_getSize(m_browser, &width, &height);
    const QRect frame = window->geometry();
    m_move(m_browser, frame.x() + (frame.width() - width) / 2,
           frame.y() + (frame.height() - height) / 2);
}

QStringList CNewFileBrowserInterface::Run() {
    QStringList out;
    if (m_browser == nullptr) {
        return out;
    }
    char16_t* block = nullptr;
    uint32_t count = 0;
    // m_running is true only while m_run blocks, and that is what Close checks.
    m_running = true;
    const int32_t rc = m_run(m_browser, &block, &count);
    m_running = false;
    // On a choice, the block holds count NUL-terminated UTF-16 strings back to back: "/a\0/bc\0"
    // with count 2 gives "/a", then "/bc".
    if (rc == KY_FB_CHOSEN && block != nullptr) {
        const char16_t* p = block;
        for (uint32_t i = 0; i < count; ++i) {
            int n = 0;
            while (p[n] != 0) {
                ++n;
            }
            // Units as they came: lone surrogates name a path's undecodable bytes.
            out.append(QString(reinterpret_cast<const QChar*>(p), n));
            // Steps past the string and its terminator to the next one.
            p += n + 1;
        }
    }
    // The block is handed back to the library even when the result was not a choice.
    if (block != nullptr) {
        m_freePaths(block);
    }
    return out;
}

void CNewFileBrowserInterface::Close() {
    if (m_browser != nullptr && m_running) {
        m_close(m_browser);
    }
}
