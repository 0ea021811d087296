// The settings library through its C ABI, as the client loads it.
#include <dlfcn.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

#include "sdk/settings_interface.h"
#include "tests/product/settings/listener.h"

// Loads the settings library once for all test functions and calls it only through the exported
// entry points and each object's vtable, as a client would.
class TestSettingsLibrary : public QObject {
    Q_OBJECT

private:
    // Its data subfolder is handed to the library through KY_DATA_DIR, so the database checked in
    // testClassObject is created here and deleted with the folder.
    QTemporaryDir dir_;
    void* lib_ = nullptr;
    // Resolved in initTestCase; every test calls through these two pointers.
    PFN_DllGetClassObject get_ = nullptr;
    PFN_ReleaseObject release_ = nullptr;

    // Returns null for any result other than KY_SETTING_OK, so callers must QVERIFY the pointer
    // before using it.
    ISettingInterface* NewObject() {
        void* obj = nullptr;
        if (get_(KY_SETTING_INTERFACE_NAME, &obj) != KY_SETTING_OK)
            return nullptr;
        return static_cast<ISettingInterface*>(obj);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Set before the first object is made, so the library's data folder is the temporary one.
        qputenv("KY_DATA_DIR", (dir_.path() + "/data").toUtf8());
        // RTLD_NOW resolves every symbol at load, so a missing dependency fails here instead of
        // mid-test; RTLD_LOCAL keeps the library's symbols out of the global namespace.
        lib_ = dlopen(KY_SETTINGS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(lib_, dlerror());
        get_ = reinterpret_cast<PFN_DllGetClassObject>(dlsym(lib_, "DllGetClassObject"));
        release_ = reinterpret_cast<PFN_ReleaseObject>(dlsym(lib_, "ReleaseObject"));
        QVERIFY(get_ && release_);
    }
    void cleanupTestCase() {
        // Only closes a handle that was actually opened.
        if (lib_)
            dlclose(lib_);
    }

    void testClassObject() {
        // Starts non-null so the next check proves a failed call writes null into the out pointer.
        void* obj = reinterpret_cast<void*>(1);
        QCOMPARE(get_(u"ISettingInterface", &obj), int32_t(KY_SETTING_E_INTERFACE));
        QCOMPARE(obj, nullptr);
        // A null name and a null out pointer are both argument errors.
        QCOMPARE(get_(nullptr, &obj), int32_t(KY_SETTING_E_ARGUMENT));
        QCOMPARE(get_(KY_SETTING_INTERFACE_NAME, nullptr), int32_t(KY_SETTING_E_ARGUMENT));

        ISettingInterface* a = NewObject();
        ISettingInterface* b = NewObject();
        // Each call hands out a distinct object.
        QVERIFY(a && b && a != b);
        QVERIFY(QFileInfo::exists(dir_.path() + "/data/product.db"));
        // Two objects, one set of settings.
        QCOMPARE(a->vtbl->SetValue(a, KY_SETTING_SCAN_UPLOAD, 1, nullptr, 0), uint8_t(1));
        // A value set through a is read back through b, so the two objects share one set of
        // settings.
        int32_t v = 0;
        QCOMPARE(b->vtbl->GetIntValue(b, KY_SETTING_SCAN_UPLOAD, &v), uint8_t(1));
        QCOMPARE(v, 1);
        release_(a);
        release_(a);  // a second release is ignored
        // Releasing a must not tear down what b still uses.
        QCOMPARE(b->vtbl->GetIntValue(b, KY_SETTING_SCAN_UPLOAD, &v), uint8_t(1));
        release_(b);
        // A null release is accepted without effect.
        release_(nullptr);
    }

    void testTextBufferProtocol() {
        ISettingInterface* s = NewObject();
        QVERIFY(s);
        // Holds non-ASCII UTF-16 units, so the round trip shows the text is not narrowed to bytes.
        const std::u16string name = u"KyTray \u9632\u75c5\u6bd2";
        QCOMPARE(s->vtbl->SetValue(s, KY_SETTING_BASIC_PRODUCT_NAME, 0, name.data(),
                                   int32_t(name.size())),
                 uint8_t(1));
        char16_t buffer[KY_SETTING_TEXT_BUFFER];
        // Filling with '#' means the string built below only matches if the library wrote a
        // terminator after the value.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        int32_t length = KY_SETTING_TEXT_BUFFER;
        buffer[0] = 0;
        QCOMPARE(s->vtbl->GetStringValue(s, KY_SETTING_BASIC_PRODUCT_NAME, buffer, &length),
                 uint8_t(1));
        QCOMPARE(length, int32_t(name.size()));
        QVERIFY(std::u16string(buffer) == name);

        // A buffer too small for the value is refused, not overrun.
        char16_t small[4] = {0, u'#', u'#', u'#'};
        // Capacity 3 is smaller than the name, so the call fails and small[3] must stay untouched.
        length = 3;
        QCOMPARE(s->vtbl->GetStringValue(s, KY_SETTING_BASIC_PRODUCT_NAME, small, &length),
                 uint8_t(0));
        QCOMPARE(small[3], u'#');

        // Keyed reads take their key from the buffer; an unterminated key is refused.
        std::fill(std::begin(buffer), std::end(buffer), u'a');
        length = KY_SETTING_TEXT_BUFFER;
        QCOMPARE(s->vtbl->GetStringValue(s, KY_SETTING_SYMBOL_TO_DISKID, buffer, &length),
                 uint8_t(0));
        // Copies five units, terminator included, giving a terminated key with a parent-directory
        // segment; it is also refused.
        std::memcpy(buffer, u"../x", 5 * sizeof(char16_t));
        length = KY_SETTING_TEXT_BUFFER;
        QCOMPARE(s->vtbl->GetStringValue(s, KY_SETTING_SYMBOL_TO_DISKID, buffer, &length),
                 uint8_t(0));

        // 255 units are taken, 256 refused; the stored value stays.
        std::u16string longest(255, u'x'), tooLong(256, u'y');
        QCOMPARE(s->vtbl->SetValue(s, KY_SETTING_BASIC_LOGO_PATH, 0, longest.data(), 255),
                 uint8_t(1));
        QCOMPARE(s->vtbl->SetValue(s, KY_SETTING_BASIC_LOGO_PATH, 0, tooLong.data(), 256),
                 uint8_t(0));
        // Reading back gives the 255-unit value, so the refused 256-unit write left the stored
        // value unchanged.
        length = KY_SETTING_TEXT_BUFFER;
        QCOMPARE(s->vtbl->GetStringValue(s, KY_SETTING_BASIC_LOGO_PATH, buffer, &length),
                 uint8_t(1));
        QVERIFY(std::u16string(buffer) == longest);

        int32_t v = 0;
        // KY_SETTING_INVALID is rejected for both get and set.
        QCOMPARE(s->vtbl->GetIntValue(s, KY_SETTING_INVALID, &v), uint8_t(0));
        QCOMPARE(s->vtbl->SetValue(s, KY_SETTING_INVALID, 1, nullptr, 0), uint8_t(0));
        QCOMPARE(s->vtbl->CheckValue(s, KY_SETTING_CHECK_EXIT, 0, u"", 0), uint8_t(0));
        release_(s);
    }

    // The connection flag is read from memory while the probe hangs on an
    // address that never answers; letting go of the last object stops the probe.
    void testCloudFlagNeverWaits() {
        ISettingInterface* s = NewObject();
        QVERIFY(s);
        // An address in a block reserved for documentation, so no host answers it.
        const std::u16string blackhole = u"192.0.2.1";
        // A long connect timeout makes any read that waited on the probe show up in the timing
        // below.
        QCOMPARE(s->vtbl->SetValue(s, KY_SETTING_BASIC_CONNECT_TIMEOUT, 20000, nullptr, 0),
                 uint8_t(1));
        QCOMPARE(s->vtbl->SetValue(s, KY_SETTING_BASIC_PUBLIC_CLOUD_ADDR, 0, blackhole.data(),
                                   int32_t(blackhole.size())),
                 uint8_t(1));
        QTest::qWait(200);  // the probe is now waiting for an answer
        QElapsedTimer timer;
        timer.start();
        int32_t v = -1;
        for (int i = 0; i < 100; ++i)
            QCOMPARE(s->vtbl->GetIntValue(s, KY_SETTING_BASIC_ISCONNECTED_PUBLIC_CLOUD, &v),
                     uint8_t(1));
        // 100 reads in under 1000 ms means each averages under 10 ms, far below the connect
        // timeout.
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        // No answer came, so the flag cannot read as connected.
        QVERIFY(v != 1);
        timer.restart();
        release_(s);
        // Release returns within 2000 ms although the connect timeout is far longer, so the probe
        // is stopped, not waited out.
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));

        // With a server listening, a new object reports it connected.
        LoopbackListener open;
        s = NewObject();
        const std::u16string loopback = u"127.0.0.1";
        QCOMPARE(s->vtbl->SetValue(s, KY_SETTING_BASIC_PUBLIC_CLOUD_PORT, open.Port(), nullptr, 0),
                 uint8_t(1));
        QCOMPARE(s->vtbl->SetValue(s, KY_SETTING_BASIC_PUBLIC_CLOUD_ADDR, 0, loopback.data(),
                                   int32_t(loopback.size())),
                 uint8_t(1));
        // The probe runs in the background, so the flag is polled for up to 10000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(
            s->vtbl->GetIntValue(s, KY_SETTING_BASIC_ISCONNECTED_PUBLIC_CLOUD, &v) == 1 && v == 1,
            10000);
        release_(s);
    }
};

// Builds main on a QCoreApplication; the moc include below is needed because Q_OBJECT sits in a
// .cpp file.
QTEST_GUILESS_MAIN(TestSettingsLibrary)
#include "test_settings_library.moc"
