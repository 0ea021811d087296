// ConfigInterface against the settings library's test double.
#include <QtTest>

#include "client/config_interface/config_interface.h"
#include "sdk/settings_interface.h"
#include "tests/fakes/settings/fake_settings.h"

namespace {

// Converts library UTF-16 text to QString, so QCOMPARE can compare it and print it.
QString Q(const AString& s) {
    return QString::fromStdU16String(s);
}

AString Text(const QString& s) {
    return s.toStdU16String();
}

}  // namespace

class TestConfigInterface : public QObject {
    Q_OBJECT

private:
    // Created once for the whole run. `init` resets it before each test, so call counts, stored
    // values and injected failures never carry from one test to the next.
    FakeSettingsControl* fake_ = nullptr;

    // The empty `u""` literal placed before the macro makes the narrow path a UTF-16 literal by
    // concatenation.
    static const AChar* FakePath() { return u"" KY_FAKE_SETTINGS_PATH; }

private slots:
    void initTestCase() { fake_ = new FakeSettingsControl(); }
    void cleanupTestCase() { delete fake_; }
    void init() { fake_->Reset(); }

    // In the classResult column, 1 asks for a null object, a negative value is returned as the
    // class-object code, and 0 leaves the fake answering normally.
    void testConstructionFailures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("classResult");  // 1: the object is null
        QTest::addColumn<QString>("message");
        QTest::addColumn<uint>("errNum");
        QTest::newRow("missing library")
            << "/nonexistent/ZULSettingInterface.so" << 0
            << "LoadConfigSdk::LoadConfigSdk()#Library::Load() fails. errMsg:"
               "KY::Library::Load#ErrNum:126"
            << 126u;
        QTest::newRow("no DllGetClassObject")
            << KY_FAKE_SETTINGS_NO_GET_CLASS_PATH << 0
            << "ConfigInterface::ConfigInterface()#Library::Resolve(DllGetClassObject) fails."
            << 127u;
        QTest::newRow("no ReleaseObject")
            << KY_FAKE_SETTINGS_NO_RELEASE_PATH << 0
            << "ConfigInterface::ConfigInterface()#Library::Resolve(ReleaseObject) fails." << 127u;
        QTest::newRow("negative code")
            << KY_FAKE_SETTINGS_PATH << -5
            << "ConfigInterface::ConfigInterface()#DllGetClassObject(ISettingInterfaceName) fails."
            << uint(-5);
        QTest::newRow("null object")
            << KY_FAKE_SETTINGS_PATH << 1
            << "ConfigInterface::ConfigInterface()#DllGetClassObject(ISettingInterfaceName) fails."
            << 0u;
    }
    void testConstructionFailures() {
        QFETCH(QString, path);
        QFETCH(int, classResult);
        QFETCH(QString, message);
        QFETCH(uint, errNum);
        // Maps the column onto the fake. The "negative code" row gives SetClassResult(-5, false),
        // the "null object" row gives SetClassResult(0, true), and the other rows give (0, false).
        fake_->SetClassResult(classResult < 0 ? classResult : 0, classResult == 1);
        try {
            ConfigInterface config(Text(path).c_str());
            QFAIL("constructed");
        } catch (const KY::SystemException& e) {
            QVERIFY2(Q(e.GetMessage()).startsWith(message), qPrintable(Q(e.GetMessage())));
            // The code is compared as unsigned, which is why the negative row expects uint(-5).
            QCOMPARE(uint(e.GetErrNum()), errNum);
        }
        // However construction failed, no object may be left alive in the fake.
        QCOMPARE(fake_->Objects(), 0);
    }

    // The fake's object lives exactly as long as the ConfigInterface: one object and one
    // class-object call while it exists, none once it leaves scope.
    void testObjectReleasedWithInterface() {
        {
            ConfigInterface config(FakePath());
            QCOMPARE(fake_->Objects(), 1);
            QCOMPARE(fake_->Calls(FAKE_CALL_GET_CLASS), 1);
        }
        QCOMPARE(fake_->Objects(), 0);
    }

    // Each identifier reaches the library under its number; identifiers the
    // tables lack go out as 13, which no library answers.
    void testIntNumbers_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("number");
        QTest::newRow("auto run 403") << int(ENUM_CONFIG_BASIC_AUTO_RUN) << 1403;
        QTest::newRow("scan page 0") << int(ENUM_CONFIG_SCAN_PAGE_SHOW) << 1000;
        QTest::newRow("file defend lock 13") << int(ENUM_CONFIG_OPT_FILE_DEFEND) << 1013;
        QTest::newRow("save device 221") << int(ENUM_CONFIG_PROTECT_SAVEDEVICE) << 1221;
        QTest::newRow("isolation 500") << int(ENUM_CONFIG_DEFEND_INFO_ISOLATION_STATE) << 1500;
        QTest::newRow("exit password") << int(ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_EXIT)
                                       << int(KY_SETTING_GET_DEFINED_NEED_PASSWORD);
        QTest::newRow("uuid password") << int(ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_UUID)
                                       << int(KY_SETTING_GET_DEFINED_NEED_PASSWORD);
        QTest::newRow("not in the table") << 9999 << 13;
        QTest::newRow("unnamed 1") << 1 << 13;
    }
    // For rows mapped to 13, both the get and the set fail, yet the fake still records each call
    // under 13. The lookup therefore sends the call on rather than stopping it, and the read
    // leaves `value` at -1 even though 77 is stored under 13.
    void testIntNumbers() {
        QFETCH(int, id);
        QFETCH(int, number);
        ConfigInterface config(FakePath());
        const auto e = static_cast<__ENUM_CONFIG_INFO_INT__>(id);
        fake_->SetInt(number, 77);
        int value = -1;
        QCOMPARE(config.GetConfigInfo(e, value), number != 13);
        QCOMPARE(fake_->LastNumber(FAKE_CALL_GET_INT), number);
        QCOMPARE(value, number != 13 ? 77 : -1);
        QCOMPARE(config.SetConfigInfo(e, 5), number != 13);
        QCOMPARE(fake_->LastNumber(FAKE_CALL_SET_VALUE), number);
    }

    void testTextNumbers() {
        ConfigInterface config(FakePath());
        // The server address is read under one number and written under others.
        fake_->SetText(KY_SETTING_BASIC_CLOUD_IP, u"10.0.0.9:443");
        AString address;
        QVERIFY(config.GetConfigInfo(ENUM_CONFIG_BASIC_CLOUD_IP, address));
        QCOMPARE(Q(address), QString("10.0.0.9:443"));
        QCOMPARE(fake_->LastNumber(FAKE_CALL_GET_STRING), int(KY_SETTING_BASIC_CLOUD_IP));
        // 22 and 20 have no enumerator here. Writing an address under them reaches the test-server
        // and switch-server numbers, while the address is read under the cloud IP number.
        QVERIFY(config.SetConfigInfo(static_cast<__ENUM_CONFIG_INFO_STRING__>(22), u"10.0.0.1:80"));
        QCOMPARE(fake_->LastNumber(FAKE_CALL_SET_VALUE), int(KY_SETTING_BASIC_TEST_SERVER));
        QVERIFY(config.SetConfigInfo(static_cast<__ENUM_CONFIG_INFO_STRING__>(20), u"10.0.0.1:80"));
        QCOMPARE(fake_->LastNumber(FAKE_CALL_SET_VALUE), int(KY_SETTING_BASIC_SWITCH_SERVER));
        int32_t value = -1;
        char16_t text[64];
        int32_t length = 0;
        // LastWrite returns 0 when the last write carried text, copying up to 64 characters and
        // their length. It returns -1 when the write carried no text, as the integer write below
        // shows.
        QCOMPARE(fake_->LastWrite(&value, text, 64, &length), 0);
        QCOMPARE(value, 0);  // text writes pass 0 as the integer
        QCOMPARE(Q(AString(text, length)), QString("10.0.0.1:80"));

        // Integer writes pass no text.
        QVERIFY(config.SetConfigInfo(ENUM_CONFIG_SCAN_UPLOAD, 1));
        QCOMPARE(fake_->LastWrite(&value, nullptr, 0, nullptr), -1);
        QCOMPARE(value, 1);

        // The number-and-text write carries both.
        QVERIFY(config.SetConfigInfo(ENUM_CONFIG_MEDIUM_AUTHORIZATION, 500, u"/media/a.sh"));
        QCOMPARE(fake_->LastNumber(FAKE_CALL_SET_VALUE), int(KY_SETTING_MEDIUM_AUTHORIZATION));
        QCOMPARE(fake_->LastWrite(&value, text, 64, &length), 0);
        QCOMPARE(value, 500);
        QCOMPARE(Q(AString(text, length)), QString("/media/a.sh"));

        AString unknown = u"kept?";
        // 99 goes out as 13 and the read fails, yet `unknown` ends up empty, not "kept?".
        QVERIFY(!config.GetConfigInfo(static_cast<__ENUM_CONFIG_INFO_STRING__>(99), unknown));
        QCOMPARE(fake_->LastNumber(FAKE_CALL_GET_STRING), 13);
        QCOMPARE(Q(unknown), QString());  // the buffer goes to the string in any case
    }

    void testTextBuffer() {
        ConfigInterface config(FakePath());
        // 255 non-ASCII characters is the longest text this test expects to come back whole. The
        // earlier contents of `value` must be replaced, not appended to.
        const AString longest(255, u'\u6587');
        fake_->SetText(KY_SETTING_BASIC_PRODUCT_NAME, longest.c_str());
        AString value = u"previous";
        QVERIFY(config.GetConfigInfo(ENUM_CONFIG_BASIC_PRODUCT_NAME, value));
        QVERIFY(value == longest);
    }

    // For keyed identifiers the string passed in is the key, and on success it is replaced by the
    // answer.
    void testKeyedReads() {
        ConfigInterface config(FakePath());
        fake_->SetKeyed(KY_SETTING_SYMBOL_TO_DISKID, u"sdb1", u"SanDisk_4C530001");
        AString key = u"sdb1";
        QVERIFY(config.GetConfigInfo(ENUM_CONFIG_SYMBOL_TO_DISKID, key));
        QCOMPARE(Q(key), QString("SanDisk_4C530001"));

        // Failure: the copied key is what comes back.
        key = u"sdc1";
        QVERIFY(!config.GetConfigInfo(ENUM_CONFIG_SYMBOL_TO_DISKID, key));
        QCOMPARE(Q(key), QString("sdc1"));

        // A key of 255 characters goes out whole; 256 is refused without a call.
        const int calls = fake_->Calls(FAKE_CALL_GET_STRING);
        AString longest(255, u'k');
        fake_->SetKeyed(KY_SETTING_DISKID_TO_SYMBOL, longest.c_str(), u"sdd");
        QVERIFY(config.GetConfigInfo(ENUM_CONFIG_DISKID_TO_SYMBOL, longest));
        QCOMPARE(Q(longest), QString("sdd"));
        AString tooLong(256, u'k');
        QVERIFY(!config.GetConfigInfo(ENUM_CONFIG_DISKID_TO_SYMBOL, tooLong));
        // Only the 255-character read reached the library; the 256-character key is refused before
        // any call and left unchanged.
        QCOMPARE(fake_->Calls(FAKE_CALL_GET_STRING), calls + 1);
        QCOMPARE(int(tooLong.size()), 256);

        // Plain reads ignore what the string held.
        fake_->SetText(KY_SETTING_BASIC_LOGO_PATH, u"");
        AString logo = u"sdb1";
        QVERIFY(config.GetConfigInfo(ENUM_CONFIG_BASIC_LOGO_PATH, logo));
        // An empty stored logo path comes back empty even though the string held "sdb1"
        // beforehand.
        QCOMPARE(Q(logo), QString());
    }

    void testPasswordKinds_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("number");
        QTest::newRow("exit") << 0 << int(KY_SETTING_CHECK_EXIT);
        QTest::newRow("settings") << 2 << int(KY_SETTING_CHECK_SETTING);
        // Kind 0 checks under the exit number and kind 2 under the settings number. Any other
        // kind, such as 7, is treated as 0.
        QTest::newRow("unknown counts as 0") << 7 << int(KY_SETTING_CHECK_EXIT);
    }
    void testPasswordKinds() {
        QFETCH(int, kind);
        QFETCH(int, number);
        ConfigInterface config(FakePath());
        const auto k = static_cast<__ENUM_CONFIG_PASSWD_TYPE__>(kind);
        // Before any password is set every check fails. After it is set, the comparison is
        // case-sensitive and an empty attempt fails.
        QVERIFY(!config.CheckPasswd(k, u"secret"));  // none set
        fake_->SetPassword(u"secret");
        QVERIFY(config.CheckPasswd(k, u"secret"));
        QCOMPARE(fake_->LastNumber(FAKE_CALL_CHECK), number);
        QVERIFY(!config.CheckPasswd(k, u"Secret"));
        QVERIFY(!config.CheckPasswd(k, u""));
    }

    // An injected failure of one call fails exactly that call and leaves the
    // caller's value alone.
    void testInjectedFailures() {
        ConfigInterface config(FakePath());
        fake_->SetInt(KY_SETTING_SCAN_UPLOAD, 1);
        fake_->SetPassword(u"pw");
        // Fails only the next integer read of SCAN_UPLOAD, once; the read after it succeeds.
        fake_->Fail(FAKE_CALL_GET_INT, KY_SETTING_SCAN_UPLOAD, 1);
        int value = 42;
        QVERIFY(!config.GetConfigInfo(ENUM_CONFIG_SCAN_UPLOAD, value));
        QCOMPARE(value, 42);
        QVERIFY(config.GetConfigInfo(ENUM_CONFIG_SCAN_UPLOAD, value));
        QCOMPARE(value, 1);

        // With -1 as the number, writes under two different numbers both fail, and the stored
        // integer keeps its earlier 1.
        fake_->Fail(FAKE_CALL_SET_VALUE, -1, -1);
        QVERIFY(!config.SetConfigInfo(ENUM_CONFIG_SCAN_UPLOAD, 0));
        QVERIFY(!config.SetConfigInfo(ENUM_CONFIG_BASIC_PRODUCT_NAME, u"x"));
        int stored = -1;
        QVERIFY(fake_->GetInt(KY_SETTING_SCAN_UPLOAD, &stored));
        QCOMPARE(stored, 1);

        fake_->Fail(FAKE_CALL_CHECK, -1, 1);
        QVERIFY(!config.CheckPasswd(ENUM_CONFIG_PASSWD_EXIT, u"pw"));
        QVERIFY(config.CheckPasswd(ENUM_CONFIG_PASSWD_EXIT, u"pw"));

        // The failure is armed before the text is stored; order does not matter, since only the
        // first read fails.
        fake_->Fail(FAKE_CALL_GET_STRING, KY_SETTING_OTHER_UUID, 1);
        fake_->SetText(KY_SETTING_OTHER_UUID, u"id");
        AString uuid;
        QVERIFY(!config.GetConfigInfo(ENUM_CONFIG_OTHER_UUID, uuid));
        QVERIFY(config.GetConfigInfo(ENUM_CONFIG_OTHER_UUID, uuid));
        QCOMPARE(Q(uuid), QString("id"));
    }

    // ConfigIdName gives null for an unnamed identifier. ConfigIdFromName fills `id` and returns
    // true only for a known name, e.g. UPDATE_TYPE gives 407.
    void testNames() {
        QCOMPARE(QString(ConfigIdName(ENUM_CONFIG_SCAN_UPLOAD)),
                 QString("ENUM_CONFIG_SCAN_UPLOAD"));
        QCOMPARE(QString(ConfigIdName(ENUM_CONFIG_BASIC_CLOUD_IP)),
                 QString("ENUM_CONFIG_BASIC_CLOUD_IP"));
        QVERIFY(!ConfigIdName(static_cast<__ENUM_CONFIG_INFO_INT__>(9999)));
        __ENUM_CONFIG_INFO_INT__ id{};
        QVERIFY(ConfigIdFromName("ENUM_CONFIG_BASIC_UPDATE_TYPE", id));
        QCOMPARE(int(id), 407);
        QVERIFY(!ConfigIdFromName("ENUM_CONFIG_NOPE", id));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestConfigInterface)
#include "test_config_interface.moc"
