// A separate process for the settings crash loop: writes settings in rounds until
// it is killed, and prints the number of each round once all its writes are done.
//   product_settings_crash_writer DB
// Round i: the leak count i, the administrator phone "phone-i", a device record
// with the disk id "disk-i", and every tenth round the password "pw-i". It starts
// with the round the store's leak count names (which a kill may have cut short),
// writing it whole again.
#include <cstdio>
#include <string>

#include "foundation/string_util.h"
#include "product/settings/settings.h"
#include "sdk/settings_interface.h"

using kysettings::Settings;
using kysettings::Status;

int main(int argc, char** argv) {
    if (argc != 2) {
        return 64;
    }
    try {
        Settings settings(kystore::Store::Open(argv[1]));
        int32_t last = 0;
        if (settings.GetInt(KY_SETTING_BASIC_LEAK_COUNT, last) != Status::Ok) {
            return 3;
        }
        for (int32_t i = last > 0 ? last : 1;; ++i) {
            const std::string n = std::to_string(i);
            const std::u16string disk = KY::FromUtf8("disk-" + n);
            const std::u16string record = u"1||||||4||||||sdb1||||||" + disk;
            if (settings.SetInt(KY_SETTING_BASIC_LEAK_COUNT, i) != Status::Ok ||
                settings.SetText(KY_SETTING_BASIC_ADMININFO_PHONE, KY::FromUtf8("phone-" + n)) !=
                    Status::Ok ||
                settings.SetText(KY_SETTING_UPDATE_USBINFO, record) != Status::Ok ||
                (i % 10 == 0 && settings.SetPassword(KY::FromUtf8("pw-" + n)) != Status::Ok)) {
                std::fprintf(stderr, "round %d failed\n", i);
                return 3;
            }
            std::printf("%d\n", i);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 4;
    }
}
